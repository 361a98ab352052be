// The session service over a real UDP socket on loopback: which datagrams reach which layer, the channel
// settings that gate them, and the capabilities answer.
#include <gtest/gtest.h>

#include <cstring>

#include "session/session_table.h"
#include "unit/session/datagrams.h"
#include "unit/session/lan_world.h"

namespace {

constexpr uint8_t kAccessAlways = 0x02;
constexpr uint8_t kLimitAdmin = 0x04;
const uint16_t kPort = kPortOf[0];

class SessionReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLanWorld();
    LayerLog::Instance().Clear();
  }
  void TearDown() override {
    IPMISessionCtrlSetChannelTraffic(kChannelMain, 1);
    IPMISessionCtrlSetChannelAccess(kChannelMain, kAccessAlways, kLimitAdmin);
  }
  // Sends the datagram, then a barrier; what the layers got in between.
  std::vector<LayerCall> Deliver(const std::vector<uint8_t>& datagram) {
    LayerLog::Instance().Clear();
    console_.SendTo(kPort, datagram);
    EXPECT_TRUE(Barrier(console_, kPort));
    return LayerLog::Instance().Calls();
  }
  Console console_;
};

struct AuthTypeCase {
  uint8_t authType;
  char layer;  // 0: dropped
};

constexpr AuthTypeCase kAuthTypes[] = {{0, '5'}, {1, '5'}, {2, '5'}, {3, 0}, {4, '5'},
                                       {5, 0},   {6, '2'}, {7, 0},   {0x16, 0}};

class AuthTypeRouting : public SessionReceive, public ::testing::WithParamInterface<AuthTypeCase> {};

TEST_P(AuthTypeRouting, GoesToItsLayerOrNowhere) {
  const AuthTypeCase& c = GetParam();
  const std::vector<LayerCall> calls = Deliver(RmcpDatagram(0xFF, 0x07, {c.authType, 1, 2, 3, 4, 5}));
  if (c.layer == 0) {
    EXPECT_TRUE(calls.empty()) << "authentication type " << int{c.authType};
    return;
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].layer, c.layer);
  EXPECT_EQ(calls[0].channelId, kChannelMain);
  EXPECT_EQ(calls[0].bytes, (std::vector<uint8_t>{c.authType, 1, 2, 3, 4, 5}));
  EXPECT_EQ(calls[0].peer.family, kPeerFamilyIPv4);
  EXPECT_EQ(UDPPeerIPv4(calls[0].peer), kLoopbackIPv4);
  EXPECT_EQ(calls[0].peer.port, console_.Port());
}

INSTANTIATE_TEST_SUITE_P(Types, AuthTypeRouting, ::testing::ValuesIn(kAuthTypes));

TEST_F(SessionReceive, TrafficOffDropsEverything) {
  ASSERT_EQ(IPMISessionCtrlSetChannelTraffic(kChannelMain, 0), 0u);
  EXPECT_TRUE(Deliver(RmcpDatagram(0xFF, 0x07, {0, 1, 2})).empty());
  uint8_t access = 0;
  uint8_t limit = 0;
  ASSERT_EQ(IPMISessionCtrlGetChannelAccess(kChannelMain, &access, &limit), 0u);
  EXPECT_EQ(access & 0x07, 0) << "a channel without traffic reads as disabled";
  ASSERT_EQ(IPMISessionCtrlSetChannelTraffic(kChannelMain, 1), 0u);
  EXPECT_EQ(Deliver(RmcpDatagram(0xFF, 0x07, {0, 1, 2})).size(), 1u);
}

TEST_F(SessionReceive, DisabledAccessModeDropsEverything) {
  ASSERT_EQ(IPMISessionCtrlSetChannelAccess(kChannelMain, 0x00, kLimitAdmin), 0u);
  EXPECT_TRUE(Deliver(RmcpDatagram(0xFF, 0x07, {6, 0, 0, 0})).empty());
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
  // and the login status bits; Kg unset leaves bit 5 clear; v1.5 and v2.0.
  EXPECT_EQ((std::vector<uint8_t>(data, data + 8)), (std::vector<uint8_t>{0x01, 0x96, 0x16, 0x03, 0, 0, 0, 0}));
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
