// The channel framework over the test table: maps and queries, the results of a send, and that every
// operation runs under its channel's lock and is skipped for absent or disabled channels.
#include "channel/framework.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "channel_fixture.h"

namespace {

class ChannelFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOperationLog(); }
};

TEST_F(ChannelFrameworkTest, ChannelNumbersMapToTheirRowsAndUnknownNumbersFailEveryExistenceTest) {
  struct Case {
    uint8_t number;
    uint8_t id;
  };
  constexpr Case kCases[] = {{0x00, kIpmbId},      {0x02, kSerialId},    {0x08, kKcsSmmId},   {0x0C, kMboxId},
                             {0x03, kIpcId},       {0x0F, kKcsHostId},   {0x0B, 11},          {0x05, kNoChannelId},
                             {0x06, kNoChannelId}, {0x10, kNoChannelId}, {0xFF, kNoChannelId}};
  for (const Case& c : kCases) {
    EXPECT_EQ(ChannelNumToChannelID(c.number), c.id) << "channel number " << int{c.number};
  }
  EXPECT_EQ(IsChannelExist(ChannelNumToChannelID(0x05)), 0);
  EXPECT_EQ(ChannelIDToChannelNum(kKcsHostId), 0x0F);
}

TEST_F(ChannelFrameworkTest, StartEnablesExactlyTheConfiguredRows) {
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    const uint8_t configured = id < kUndefinedId ? 1 : 0;
    EXPECT_EQ(IsChannelExist(id), configured) << "ID " << int{id};
    EXPECT_EQ(IsChannelEnable(id), configured) << "ID " << int{id};
  }
}

TEST_F(ChannelFrameworkTest, IdsAboveTheTableGiveTheOutOfRangeAnswers) {
  for (const uint8_t id : {uint8_t{16}, uint8_t{0xFF}}) {
    EXPECT_EQ(IsChannelExist(id), 0);
    EXPECT_EQ(IsChannelEnable(id), 0);
    EXPECT_EQ(ChannelIDToChannelNum(id), 0xFF);
    EXPECT_EQ(GetChannelProtocolType(id), 0xFF);
    EXPECT_EQ(GetChannelMediumType(id), 0xFF);
    EXPECT_EQ(GetChannelSessionSupport(id), 0);
    EXPECT_EQ(GetInterfaceName(id), nullptr);
    EXPECT_EQ(IsSystemChannel(id), 0);
    EXPECT_EQ(IsRS485Channel(id), 0);
    EXPECT_EQ(Is2ndLanChannel(id), 0);
    uint8_t entries = 0xAA;
    EXPECT_EQ(GetChannelMsgTrackingInfo(id, &entries, nullptr, nullptr), kChannelInfoNone);
    EXPECT_EQ(entries, 0xAA) << "nothing is written for an ID out of range";
    EnableChannel(id);  // ignored, and must not write past the flags
    EXPECT_EQ(IsChannelEnable(id), 0);
  }
}

TEST_F(ChannelFrameworkTest, RowQueriesReadTheRow) {
  uint8_t entries = 0;
  uint8_t retries = 0;
  uint32_t timeoutMs = 0;
  EXPECT_EQ(GetChannelMsgTrackingInfo(kLan01Id, &entries, &retries, &timeoutMs), kChannelInfoRead);
  EXPECT_EQ(entries, 16);
  EXPECT_EQ(retries, 5);
  EXPECT_EQ(timeoutMs, 2000u);
  EXPECT_EQ(GetChannelMsgTrackingInfo(kIpmbId, nullptr, &retries, nullptr), kChannelInfoRead);
  EXPECT_EQ(retries, 0);
  EXPECT_STREQ(GetInterfaceName(kKcsHostId), "KCS-HOST");
  EXPECT_EQ(GetChannelProtocolType(kKcsSmmId), kProtocolKcs);
  EXPECT_EQ(GetChannelSessionSupport(kLan01Id), kMultiSession);
  EXPECT_EQ(IsSystemChannel(kMboxId), 1);
  EXPECT_EQ(IsSystemChannel(kLan01Id), 0);
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    EXPECT_EQ(Is2ndLanChannel(id), id == 9 || id == 11 ? 1 : 0) << "ID " << int{id};
  }
}

TEST_F(ChannelFrameworkTest, ChannelNumbersByMediumFollowTableOrder) {
  uint8_t out[kChannelNumInfoBytes];
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(GetChannelNumInfoByMediumType(kMediumLan, out), kChannelNumInfoOk);
  const uint8_t lan[kChannelNumInfoBytes] = {5, 0x01, 0x09, 0x07, 0x0A, 0x0B};
  EXPECT_EQ(std::memcmp(out, lan, sizeof out), 0);

  ASSERT_EQ(GetChannelNumInfoByMediumType(kMediumSystemInterface, out), kChannelNumInfoOk);
  const uint8_t system[kChannelNumInfoBytes] = {5, 0x08, 0x0C, 0x03, 0x0F, 0x04};
  EXPECT_EQ(std::memcmp(out, system, sizeof out), 0);

  ASSERT_EQ(GetChannelNumInfoByMediumType(kMediumRs485, out), kChannelNumInfoOk);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(GetChannelNumInfoByMediumType(kMediumLan, nullptr), kChannelNumInfoNoBuffer);
}

TEST_F(ChannelFrameworkTest, SendResultsForBadHandlesAbsentAndDisabledChannels) {
  IPMIMsg msg = MakeRequest(0x06, 0x01, {});
  EXPECT_EQ(ChannelSendMsg(kInvalidChannelHandle, &msg), kChannelInvalidHandle);
  EXPECT_EQ(ChannelSendMsg(MakeSessionLessChannelHandle(kUndefinedId), &msg), kChannelNotExist);
  EXPECT_EQ(ChannelSendMsg(0xF0, &msg), kChannelNotExist);
  DisableChannel(kIpmbId);
  EXPECT_EQ(ChannelSendMsg(MakeSessionLessChannelHandle(kIpmbId), &msg), kChannelDisabled);
  EnableChannel(kIpmbId);
  EXPECT_TRUE(g_ops.sends.empty());
}

TEST_F(ChannelFrameworkTest, SendReachesTheRowWithTheSessionSlotUnderTheLockAndPassesItsResultOn) {
  IPMIMsg msg = MakeRequest(0x06, 0x01, {});
  g_ops.sendResult = kChannelNakOnWrite;
  EXPECT_EQ(ChannelSendMsg(0x32, &msg), kChannelNakOnWrite);
  ASSERT_EQ(g_ops.sends.size(), 1u);
  EXPECT_EQ(g_ops.sends[0].channelId, kLan01Id);
  EXPECT_EQ(g_ops.sends[0].slot, 2);
  EXPECT_TRUE(g_ops.sends[0].lockHeld);
  // The lock is given back afterwards.
  ASSERT_EQ(LockChannel(kLan01Id, 0), kChannelLocked);
  UnlockChannel(kLan01Id);
}

TEST_F(ChannelFrameworkTest, SendGivesUpWhenTheChannelStaysLocked) {
  IPMIMsg msg = MakeRequest(0x06, 0x01, {});
  ASSERT_EQ(LockChannel(kIpmbId, 1), kChannelLocked);
  EXPECT_EQ(ChannelSendMsg(MakeSessionLessChannelHandle(kIpmbId), &msg), kChannelFailure);
  UnlockChannel(kIpmbId);
  EXPECT_TRUE(g_ops.sends.empty());
}

TEST_F(ChannelFrameworkTest, TimerExpiryOnABusyChannelIsDroppedAtOnce) {
  ASSERT_EQ(LockChannel(kIpmbId, 1), kChannelLocked);
  ChannelTimerExpiry(kIpmbId, kChannelTimerBufferedOutput);
  UnlockChannel(kIpmbId);
  EXPECT_TRUE(g_ops.expiries.empty());

  ChannelTimerExpiry(kIpmbId, kChannelTimerBufferedOutput);
  ASSERT_EQ(g_ops.expiries.size(), 1u);
  EXPECT_EQ(g_ops.expiries[0], std::make_pair(kIpmbId, kChannelTimerBufferedOutput));
}

TEST_F(ChannelFrameworkTest, ReceiveReportAndTimerReachOnlyEnabledRowsThatHaveTheOperation) {
  DisableChannel(kIpmbId);
  ChannelReciveMsg(kIpmbId);
  ChannelAsynchronousTransmitReport(kIpmbId, 1);
  ChannelTimerExpiry(kIpmbId, 1);
  EnableChannel(kIpmbId);
  for (const uint8_t id : {kUndefinedId, uint8_t{16}}) {
    ChannelReciveMsg(id);
    ChannelAsynchronousTransmitReport(id, 0);
    ChannelTimerExpiry(id, 1);
  }
  ChannelReciveMsg(kLan01Id);  // LAN rows have no receive operation
  ChannelAsynchronousTransmitReport(kKcsSmmId, 0);
  EXPECT_TRUE(g_ops.receives.empty());
  EXPECT_TRUE(g_ops.reports.empty());
  EXPECT_TRUE(g_ops.expiries.empty());

  ChannelReciveMsg(kKcsHostId);
  ChannelAsynchronousTransmitReport(kIpmbId, 1);
  EXPECT_EQ(g_ops.receives, std::vector<uint8_t>{kKcsHostId});
  ASSERT_EQ(g_ops.reports.size(), 1u);
  EXPECT_EQ(g_ops.reports[0], std::make_pair(kIpmbId, uint8_t{1}));
}

TEST_F(ChannelFrameworkTest, LockOfAnAbsentChannelIsNeverHeld) {
  EXPECT_EQ(LockChannel(kUndefinedId, 1), kChannelNotLocked);
  EXPECT_EQ(LockChannel(16, 0), kChannelNotLocked);
  UnlockChannel(kUndefinedId);
  ASSERT_EQ(LockChannel(kMboxId, 0), kChannelLocked);
  EXPECT_EQ(LockChannel(kMboxId, 0), kChannelNotLocked) << "the lock is not recursive";
  UnlockChannel(kMboxId);
}

TEST_F(ChannelFrameworkTest, RequesterNamesByMediumAndSendOperation) {
  struct Case {
    uint8_t handle;
    uint32_t result;
    const char* text;
  };
  const Case kCases[] = {
      {0x00, kChannelUserIdOk, "IPMIIPMB"}, {0x20, kChannelUserIdOk, "IPMIKCS"},  {0x70, kChannelUserIdOk, "IPMIKCS"},
      {0x40, kChannelUserIdOk, "IPMIMBOX"}, {0x60, kChannelUserIdOk, "IPMIVKCS"}, {0xC0, kChannelUserIdFailed, ""},
      {0xF0, kChannelUserIdFailed, ""},
  };
  for (const Case& c : kCases) {
    char out[kChannelUserIdBytes];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GetChannelUserID(c.handle, out), c.result) << "handle " << int{c.handle};
    EXPECT_STREQ(out, c.text);
    const std::string rest(out + std::strlen(c.text), out + sizeof out);
    EXPECT_EQ(rest, std::string(sizeof out - std::strlen(c.text), '\0')) << "the whole buffer is cleared";
  }
}

TEST(ChannelEventBitsTest, OnlyTheFirstEightChannelsCanBeSignalled) {
  EXPECT_EQ(ChannelEventBits(0, kChannelEventReceived), 0x1u);
  EXPECT_EQ(ChannelEventBits(3, kChannelEventTransmitDone), 0x2000u);
  EXPECT_EQ(ChannelEventBits(7, kChannelEventTransmitFailed), 0x40000000u);
  EXPECT_EQ(ChannelEventBits(8, kChannelEventReceived), 0u);
  EXPECT_EQ(ChannelEventBits(15, kChannelEventReceived), 0u);
  EXPECT_EQ(ChannelEventsOf(0x40002001u, 3), kChannelEventTransmitDone);
  EXPECT_EQ(ChannelEventsOf(0x40002001u, 7), kChannelEventTransmitFailed);
  EXPECT_EQ(ChannelEventsOf(0xFFFFFFFFu, 8), 0u);
}

}  // namespace
