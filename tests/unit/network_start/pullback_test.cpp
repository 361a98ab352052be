// The pull-back after a commit: what the network manager gave the interface comes back into the record and
// its stored modules, VLAN and ARP replies included.
#include <gtest/gtest.h>

#include <cstring>

#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "network/lan_ip_config.h"
#include "platform/network_manager.h"

namespace {

template <size_t N>
void Put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

NetIfConfig Emptied() {
  NetIfConfig staged{};
  uint32_t size = sizeof staged;
  EXPECT_EQ(qorv_porlux_ifconfdatainit(&staged, &size), kNetMgrOk);
  return staged;
}

std::array<uint8_t, 5> StoredAddressModule() {
  std::array<uint8_t, 5> stored{};
  EXPECT_EQ(PSMgrRead(G_u8PSLANIPCfgID, au16LANIPCfgModuleOffsetTable[kModuleIPAddress], stored.size(), stored.data()),
            kPSOk);
  return stored;
}

TEST(PullBack, CommittedSettingsReachTheRecordAndTheStore) {
  NetIfConfig staged = Emptied();
  Put(staged.ipv4Address, "192.0.2.3");
  staged.vlanState = kNetStateOn;
  staged.vlanId = 100;
  staged.vlanPriority = 5;
  staged.arpReply = kNetArpReplyOff;
  ASSERT_EQ(qorv_porlux_ifconfset(1, &staged), kNetMgrOk);

  LANEventNetChangeCfg();
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[0];
  const uint8_t address[4] = {192, 0, 2, 3};
  EXPECT_EQ(std::memcmp(info.ipv4Address, address, 4), 0);
  EXPECT_EQ(std::memcmp(StoredAddressModule().data(), address, 4), 0);
  EXPECT_EQ(G_asNICInfo[0].currentIPv4.load(), 0xC0000203u);
  EXPECT_EQ(NetNICBlock(0)->ipv4Address.load(), 0xC0000203u);
  EXPECT_EQ(info.addressSource, kAddressSourceStatic);
  EXPECT_EQ(info.vlanIdLow, 100);
  EXPECT_EQ(info.vlanIdHigh, 0x80);
  EXPECT_EQ(info.vlanPriority, 5);
  EXPECT_EQ(info.arpControl & kArpReplies, 0);

  NetIfConfig back = Emptied();
  Put(back.ipv4Address, "192.0.2.2");
  back.vlanState = kNetStateOff;
  back.vlanId = 0;
  back.arpReply = kNetArpReplyOn;
  ASSERT_EQ(qorv_porlux_ifconfset(1, &back), kNetMgrOk);
  LANEventNetChangeCfg();
  EXPECT_EQ(G_asNICInfo[0].currentIPv4.load(), 0xC0000202u);
  EXPECT_EQ(G_asLANIPCfgInfo[0].vlanIdHigh & 0x80, 0);
  EXPECT_NE(G_asLANIPCfgInfo[0].arpControl & kArpReplies, 0);
}

}  // namespace

namespace {

// Switching to DHCP forgets the old addresses and takes the interface's from the manager.
TEST(PullBack, SwitchToDHCPTakesTheInterfaceAddresses) {
  const uint32_t stale[3] = {0x0A000001, 0xFF000000, 0x0A0000FE};
  DHCPStateChangeSetIP(0, stale);
  ASSERT_EQ(DHCPSwitchToDHCP(0), kNetOk);
  uint32_t dhcp[3] = {};
  DHCPGetIPConfigInfo(0, dhcp);
  EXPECT_EQ(dhcp[0], 0xC0000202u);
  EXPECT_EQ(dhcp[1], 0xFFFFFF00u);
  EXPECT_EQ(dhcp[2], 0xC0000201u);
  EXPECT_EQ(G_asNICInfo[0].currentIPv4.load(), 0xC0000202u);
  EXPECT_EQ(NetNICBlock(0)->gateway.load(), 0xC0000201u);
  EXPECT_EQ(DHCPSwitchToDHCP(9), kNetFailure);
}

}  // namespace
