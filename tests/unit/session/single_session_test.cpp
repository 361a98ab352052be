// Serial single sessions seen from the LAN session code: with no record published a channel behaves as one
// without serial sessions; with a record its open session can be found, counted and closed from LAN commands.
#include "serial/single_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "channel/framework.h"
#include "session/session_access.h"
#include "unit/session/lan_world.h"

namespace {

constexpr uint8_t kSerialId = 5;  // the serial row: no LAN session table
constexpr uint8_t kInstance = 0x42;
constexpr uint8_t kSerialHandle = kSerialId << 4;
constexpr uint8_t kInvalidSessionId = 0x87;
constexpr uint8_t kInvalidSessionHandle = 0x88;

class SingleSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLanWorld();
    ASSERT_EQ(SessionTableOf(kSerialId), nullptr);
    record_.state = kSingleSessStateActive;
    std::fill_n(record_.userName, 5, 'o');
    std::fill_n(record_.password, sizeof record_.password, 0x5A);
    record_.instance = kInstance;
    OpenId();
    record_.userIndex = 3;
    record_.currentPrivilege = 2;
    record_.authTypeEnable = [](uint8_t, uint8_t privilege, uint8_t* enables) {
      *enables = privilege == 4 ? 0x06 : 0x10;
    };
  }
  void OpenId() {
    const uint8_t id[4] = {0xFF, 0xFF, kInstance, kSerialId};
    std::copy_n(id, 4, record_.sessionId);
  }
  void TearDown() override { G_asSinSessTables[kSerialId].store(nullptr); }
  void Publish() { G_asSinSessTables[kSerialId].store(&record_); }

  static uint8_t Close(const SessCloseRequest& request) {
    SessCloseRequest in = request;
    SessCloseResponse out{0xEE};
    IPMISessionCtrlCmdCloseSession(kSerialId, &in, &out);
    return out.completionCode;
  }
  static SessInfoResponse Info(uint8_t index, uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
    SessInfoRequest in{index, {b0, b1, b2, b3}};
    SessInfoResponse out{};
    IPMISessionCtrlGetSessionInfo(kSerialId, &in, &out);
    return out;
  }
  SingleSessRecord record_{};
};

TEST_F(SingleSessions, WithoutRecordTheChannelHasNoSerialSession) {
  const SessInfoResponse baseline = Info(kSessInfoByHandle, kSerialHandle);
  EXPECT_EQ(baseline.found, 0);
  EXPECT_EQ(Close({0, 4, {0, 0xFF, kInstance, kSerialId}, 0}), kInvalidSessionId);
  EXPECT_EQ(Close({0, 4, {0, 0, 0, 0}, kSerialHandle}), kInvalidSessionHandle);
  EXPECT_EQ(SingleSessIsValidSessionID(kSerialId, std::array<uint8_t, 4>{0, 0xFF, kInstance, kSerialId}.data()), 0u);
  EXPECT_EQ(SingleSessIsValidSessionHandle(kSerialId, kSerialHandle), 0u);
  uint8_t data[8] = {};
  uint8_t length = 0xEE;
  EXPECT_EQ(GetSSChnlAuthCapImp(1, 4, kSerialId, &length, data), 0xCC);
  EXPECT_EQ(length, 0);

  // Publishing a record adds the channel to the counts.
  Publish();
  const SessInfoResponse with = Info(kSessInfoByHandle, kSerialHandle);
  EXPECT_EQ(with.possibleSessions, baseline.possibleSessions + 1);
  EXPECT_EQ(with.activeSessions, baseline.activeSessions + 1);
}

TEST_F(SingleSessions, OpenSessionIsFoundByHandleIdAndIndex) {
  Publish();
  const uint8_t lanActive = Info(kSessInfoByHandle, 0).activeSessions - 1;
  const SessInfoResponse cases[] = {Info(kSessInfoByHandle, kSerialHandle), Info(kSessInfoOwnSession, kSerialHandle),
                                    Info(kSessInfoById, 0xFF, 0xFF, kInstance, kSerialId),
                                    Info(static_cast<uint8_t>(lanActive + 1), 0)};
  for (const SessInfoResponse& info : cases) {
    EXPECT_EQ(info.found, 1);
    EXPECT_EQ(info.sessionHandle, kSerialHandle);
    EXPECT_EQ(info.channelByte, ChannelIDToChannelNum(kSerialId));
    EXPECT_EQ(info.userId, 4);
    EXPECT_EQ(info.privilege, 2);
    EXPECT_EQ(info.sessionDataLength, 6);
  }
  // By ID the whole session ID must match; by handle the slot must be 0.
  EXPECT_EQ(Info(kSessInfoById, 0, 0xFF, kInstance, kSerialId).found, 0);
  EXPECT_EQ(Info(kSessInfoById, 0xFF, 0xFF, kInstance + 1, kSerialId).found, 0);
  EXPECT_EQ(Info(kSessInfoByHandle, kSerialHandle | 1).found, 0);
  EXPECT_EQ(Info(kSessInfoOwnSession, kSerialHandle | 1).found, 1);
  record_.state = 1;
  EXPECT_EQ(Info(kSessInfoByHandle, kSerialHandle).found, 0);
}

TEST_F(SingleSessions, CloseEndsTheSessionAndWipesItsSecrets) {
  Publish();
  EXPECT_EQ(Close({0, 4, {0, 0xFF, kInstance + 1, kSerialId}, 0}), kInvalidSessionId);
  EXPECT_EQ(record_.state, kSingleSessStateActive);
  EXPECT_EQ(Close({0, 4, {0, 0xFF, kInstance, kSerialId}, 0}), 0);
  EXPECT_NE(record_.state, kSingleSessStateActive);
  EXPECT_TRUE(std::all_of(std::begin(record_.password), std::end(record_.password), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(std::begin(record_.userName), std::end(record_.userName), [](uint8_t b) { return b == 0; }));
  // Nothing is left to close, by ID or by handle.
  EXPECT_EQ(Close({0, 4, {0, 0xFF, kInstance, kSerialId}, 0}), kInvalidSessionId);
  EXPECT_EQ(Close({0, 4, {0, 0, 0, 0}, kSerialHandle}), kInvalidSessionHandle);
  record_.state = kSingleSessStateActive;
  OpenId();
  EXPECT_EQ(Close({0, 4, {0, 0, 0, 0}, kSerialHandle}), 0);
}

TEST_F(SingleSessions, AuthCapabilitiesComeFromTheRecord) {
  Publish();
  uint8_t data[8] = {};
  uint8_t length = 0;
  ASSERT_EQ(GetSSChnlAuthCapImp(1, 4, kSerialId, &length, data), 0);
  ASSERT_EQ(length, 8);
  EXPECT_EQ(data[0], ChannelIDToChannelNum(kSerialId));
  EXPECT_EQ(data[1], 0x06);  // the enables of the asked privilege
  EXPECT_EQ(data[2] & 0x18, 0x18);
  EXPECT_EQ(data[3], 0x01);  // IPMI v1.5 in the extended data
  ASSERT_EQ(GetSSChnlAuthCapImp(0, 2, kSerialId, &length, data), 0);
  EXPECT_EQ(data[1], 0x10);
  EXPECT_EQ(data[3], 0x00);
}

}  // namespace
