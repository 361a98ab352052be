// The session service over a real UDP socket on loopback: which datagrams reach which layer, the channel
// settings that gate them, and the capabilities answer.
#include <gtest/gtest.h>

#include <cstring>

#include "session/session_table.h"
#include "unit/session/datagrams.h"
#include "unit/session/lan_world.h"
#include "user/user_info.h"

namespace {

constexpr uint8_t kAccessAlways = 0x02;
constexpr uint8_t kLimitAdmin = 0x04;
const uint16_t kPort = kPortOf[0];

class SessionReceive : public ::testing::Test {
 protected:
  void SetUp() override { StartLanWorld(); }
  void TearDown() override {
    IPMISessionCtrlSetChannelTraffic(kChannelMain, 1);
    IPMISessionCtrlSetChannelAccess(kChannelMain, kAccessAlways, kLimitAdmin);
  }
  // Sends the datagram, then a barrier; the replies in between.
  std::vector<std::vector<uint8_t>> Deliver(const std::vector<uint8_t>& datagram) {
    return console_.RepliesTo(kPort, datagram);
  }
  // True when exactly one reply came and it is the layer's answer in the given format.
  bool Answered(const std::vector<uint8_t>& datagram, uint8_t format) {
    const auto replies = Deliver(datagram);
    return replies.size() == 1 && IsAuthCapAnswer(replies[0], format);
  }
  Console console_;
};

// Authentication types the service does not know are dropped before any layer sees them, even in a message the
// v1.5 layer would otherwise answer.
class UnknownAuthType : public SessionReceive, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(UnknownAuthType, IsDropped) {
  EXPECT_TRUE(Deliver(RmcpDatagram(0xFF, 0x07, V15Sessionless(GetParam(), GetAuthCapMessage()))).empty());
}

INSTANTIATE_TEST_SUITE_P(Types, UnknownAuthType, ::testing::Values(3, 5, 7, 0x16));

TEST_F(SessionReceive, EachSessionFormatReachesItsLayer) {
  EXPECT_TRUE(Answered(RmcpDatagram(0xFF, 0x07, V15Sessionless(0x00, GetAuthCapMessage())), 0x00));
  EXPECT_TRUE(Answered(RmcpDatagram(0xFF, 0x07, RmcpPlusSessionless(GetAuthCapMessage())), 0x06));
}

TEST_F(SessionReceive, TrafficOffDropsEverything) {
  const auto request = RmcpDatagram(0xFF, 0x07, V15Sessionless(0x00, GetAuthCapMessage()));
  ASSERT_EQ(IPMISessionCtrlSetChannelTraffic(kChannelMain, 0), 0u);
  EXPECT_TRUE(Deliver(request).empty());
  uint8_t access = 0;
  uint8_t limit = 0;
  ASSERT_EQ(IPMISessionCtrlGetChannelAccess(kChannelMain, &access, &limit), 0u);
  EXPECT_EQ(access & 0x07, 0) << "a channel without traffic reads as disabled";
  ASSERT_EQ(IPMISessionCtrlSetChannelTraffic(kChannelMain, 1), 0u);
  EXPECT_TRUE(Answered(request, 0x00));
}

TEST_F(SessionReceive, DisabledAccessModeDropsEverything) {
  ASSERT_EQ(IPMISessionCtrlSetChannelAccess(kChannelMain, 0x00, kLimitAdmin), 0u);
  EXPECT_TRUE(Deliver(RmcpDatagram(0xFF, 0x07, RmcpPlusSessionless(GetAuthCapMessage()))).empty());
}

TEST_F(SessionReceive, SettingsReadBack) {
  const uint8_t enables[5] = {0x01, 0x04, 0x14, 0x16, 0x00};
  ASSERT_EQ(IPMISessionCtrlSetAuthTypeEnables(kChannelMain, enables), 0u);
  uint8_t got[5] = {};
  ASSERT_EQ(IPMISessionCtrlGetAuthTypeEnables(kChannelMain, got), 0u);
  EXPECT_EQ(std::memcmp(got, enables, sizeof got), 0);
  EXPECT_EQ(IPMISessionCtrlSetAuthTypeEnables(9, enables), kSessionNoTable);
  uint8_t access = 0;
  EXPECT_EQ(IPMISessionCtrlGetChannelAccess(16, &access, &access), kSessionNoTable);
}

class AuthCapabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLanWorld();
    const uint8_t enables[5] = {0x00, 0x04, 0x04, 0x16, 0x00};
    IPMISessionCtrlSetAuthTypeEnables(kChannelMain, enables);
    const uint8_t zero[20] = {};
    IPMISessionCtrlSetSecurityKey(kChannelMain, nullptr, zero);
    IPMISessionCtrlSetChannelAccess(kChannelMain, kAccessAlways | 0x10, kLimitAdmin);
  }
  void TearDown() override {
    const uint8_t zero[20] = {};
    IPMISessionCtrlSetSecurityKey(kChannelMain, nullptr, zero);
    IPMISessionCtrlSetChannelAccess(kChannelMain, kAccessAlways, kLimitAdmin);
  }
};

TEST_F(AuthCapabilities, ReportsEnablesStatusAndVersions) {
  uint8_t data[8] = {};
  uint8_t length = 0;
  ASSERT_EQ(GetMSChnlAuthCapImp(1, 4, kChannelMain, &length, data), 0);
  ASSERT_EQ(length, 8);
  // Channel number 1; administrator enables 16h with the v2.0 bit; per-message authentication off (bit 4)
  // and the user table's login status bits; Kg unset leaves bit 5 clear; v1.5 and v2.0.
  const uint8_t status = static_cast<uint8_t>(0x10 | UserInfoGetAnonymousLoginStatus(kChannelMain));
  EXPECT_EQ((std::vector<uint8_t>(data, data + 8)), (std::vector<uint8_t>{0x01, 0x96, status, 0x03, 0, 0, 0, 0}));
  ASSERT_EQ(GetMSChnlAuthCapImp(0, 2, kChannelMain, &length, data), 0);
  EXPECT_EQ(data[1], 0x04);
  EXPECT_EQ(data[3], 0x00);
}

TEST_F(AuthCapabilities, KgSetsBitFiveOnlyForV20) {
  uint8_t kg[20] = {};
  kg[19] = 1;
  IPMISessionCtrlSetSecurityKey(kChannelMain, nullptr, kg);
  uint8_t data[8] = {};
  uint8_t length = 0;
  GetMSChnlAuthCapImp(1, 4, kChannelMain, &length, data);
  EXPECT_EQ(data[2] & 0x20, 0x20);
  GetMSChnlAuthCapImp(0, 4, kChannelMain, &length, data);
  EXPECT_EQ(data[2] & 0x20, 0);
}

TEST_F(AuthCapabilities, ChannelWithoutTableIsInvalid) {
  uint8_t data[8] = {};
  uint8_t length = 9;
  EXPECT_EQ(GetMSChnlAuthCapImp(1, 4, 6, &length, data), 0xCC);
  EXPECT_EQ(length, 0);
}

}  // namespace
