// What one network start leaves: the records filled from the network manager, the stored IPv4 header kept,
// the descriptors of enabled interfaces, the ICMP echo switch, the run-time addresses, the LAN parameter
// handler in its chain, and what a reset to default changes afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/lan_adapter.h"
#include "network/lan_cfg_access.h"
#include "network/lan_ip_config.h"
#include "network/net_layer.h"
#include "network_start_fixture.h"

namespace {

constexpr uint8_t kFirstLANChannel = 3;

std::array<uint8_t, kMiscModuleBytes + 1> StoredMisc(uint8_t devId) {
  std::array<uint8_t, kMiscModuleBytes + 1> stored{};
  const auto offset =
      static_cast<uint16_t>(devId * kLANIPCfgPSRecordBytes + au16LANIPCfgModuleOffsetTable[kModuleMisc]);
  EXPECT_EQ(PSMgrRead(G_u8PSLANIPCfgID, offset, static_cast<uint16_t>(stored.size()), stored.data()), kPSOk);
  return stored;
}

TEST(NetworkStart, RecordTakesTheInterfaceSettingsAndKeepsTheStoredHeader) {
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[0];
  const uint8_t address[4] = {192, 0, 2, 2};
  const uint8_t mask[4] = {255, 255, 255, 0};
  const uint8_t gateway[4] = {192, 0, 2, 1};
  EXPECT_EQ(std::memcmp(info.ipv4Address, address, 4), 0);
  EXPECT_EQ(std::memcmp(info.subnetMask, mask, 4), 0);
  EXPECT_EQ(std::memcmp(info.gatewayAddress, gateway, 4), 0);
  EXPECT_EQ(info.addressSource, kAddressSourceStatic);
  EXPECT_EQ(info.ttl, kStoredTTL);
  EXPECT_EQ(info.headerFlags, kStoredHeaderFlags);
  EXPECT_EQ(info.typeOfService, kStoredPrecedence);

  // The whole device was stored at the start, the kept header with it.
  const auto stored = StoredMisc(0);
  EXPECT_EQ(stored[1], kStoredTTL);
  EXPECT_EQ(stored[kMiscModuleBytes], CalcChecksum(kMiscModuleBytes, stored.data()));
}

TEST(NetworkStart, StoredTTLZeroGivesWayToTheStartHeader) {
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[1];
  EXPECT_EQ(info.ttl, 0x40);
  EXPECT_EQ(info.headerFlags, 0x40);
  EXPECT_EQ(info.typeOfService, 0x10);
  EXPECT_EQ(StoredMisc(1)[1], 0x40);
}

TEST(NetworkStart, FactoryMACOfTheInterfaceAndItsName) {
  uint8_t mac[kLANMACBytes] = {};
  ASSERT_EQ(qorv_porlux_getdefmac(1, mac), kNetMgrOk);
  EXPECT_EQ(std::memcmp(G_asLANIPCfgInfo[0].mac, mac, sizeof mac), 0);
  EXPECT_NE(mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5], 0);
  EXPECT_STREQ(G_apu8IFName[0], "eth0");
  EXPECT_STREQ(G_apu8IFName[1], "eth1");
  EXPECT_EQ(G_psLANAbsIfDescTable[0].absIfId, 1);
  EXPECT_EQ(G_psLANAbsIfDescTable[1].absIfId, 2);
}

TEST(NetworkStart, RunTimeRecordsHoldTheCurrentAddressAndARPControl) {
  EXPECT_EQ(G_asNICInfo[0].currentIPv4.load(), 0xC0000202u);
  EXPECT_EQ(G_asNICInfo[0].currentGateway.load(), 0xC0000201u);
  EXPECT_EQ(G_asNICInfo[0].arpControl, kArpGratuitous | kArpReplies);
  const NICInfoTableEntry* block = NetNICBlock(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->valid, 1);
  EXPECT_EQ(block->ipv4Address.load(), 0xC0000202u);
  EXPECT_EQ(block->ttl, kStoredTTL);
  EXPECT_NE(block->linkUpEvent, block->linkDownEvent);
  EXPECT_EQ(NetNICBlock(2), nullptr);
}

TEST(NetworkStart, ICMPEchoAnsweredByDefault) {
  const auto read = [](const char* path) {
    char value = '?';
    if (FILE* file = std::fopen(path, "r")) {
      value = static_cast<char>(std::fgetc(file));
      std::fclose(file);
    }
    return value;
  };
  EXPECT_NE(kICMPBeforeStart, '0');
  EXPECT_EQ(read("/proc/sys/net/ipv4/icmp_echo_ignore_all"), '0');
  EXPECT_EQ(read("/proc/sys/net/ipv4/icmp_echo_ignore_broadcasts"), '1');
}

// The LAN parameter handler answers in the LAN configuration chain once the start registered it.
TEST(NetworkStart, ParameterHandlerIsInTheChain) {
  EnableChannel(kFirstLANChannel);
  LANCfgAccessRequest request{};
  request.channelId = kFirstLANChannel;
  request.parameter = 3;  // IP address
  LANCfgAccessResponse response{};
  ASSERT_EQ(ChannelDataAccess(kFirstLANChannel, kDaGetLanConfigParam, &request, &response, 1), kDataAccessHandled);
  EXPECT_EQ(response.completionCode, 0);
  const uint8_t address[4] = {192, 0, 2, 2};
  EXPECT_EQ(std::memcmp(response.data, address, sizeof address), 0);
}

TEST(NetworkStart, FactoryMACTableOfTheHost) {
  struct Case {
    uint8_t nic;
    uint32_t result;
    uint8_t last;
  };
  constexpr Case kCases[] = {{0, kLANIPCfgOk, 0x01}, {1, kLANIPCfgOk, 0x02}, {3, kLANIPCfgFailed, 0}};
  for (const Case& c : kCases) {
    uint8_t mac[kLANMACBytes] = {};
    EXPECT_EQ(GetDefaultMAC(c.nic, mac), c.result) << "NIC " << int(c.nic);
    if (c.result == kLANIPCfgOk) {
      EXPECT_EQ(mac[0], 0x02);
      EXPECT_EQ(mac[5], c.last);
    }
  }
}

// Runs after the tests above: it rewrites every device.
TEST(NetworkStartZReset, ResetKeepsTheMACAndStoresTheDefaults) {
  uint8_t mac[kLANMACBytes];
  std::memcpy(mac, G_asLANIPCfgInfo[0].mac, sizeof mac);
  G_asLANIPCfgInfo[0].ttl = 0x7F;
  ASSERT_EQ(ResetLANIPCfgToDefault(), kLxSuccess);  // the handlers' semaphore given back
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[0];
  EXPECT_EQ(std::memcmp(info.mac, mac, sizeof mac), 0);
  EXPECT_EQ(info.ttl, 0x40);  // the preset: the board has no default for the header
  EXPECT_EQ(info.arpControl, kArpReplies);
  EXPECT_EQ(G_asNICInfo[0].arpControl, kArpReplies);  // the gratuitous ARP stopped with the reset
  EXPECT_EQ(StoredMisc(0)[1], 0x40);
}

}  // namespace
