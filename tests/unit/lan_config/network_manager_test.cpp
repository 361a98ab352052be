// The board's network manager: emptied records, what it reports, merging a staged record, applying it to the
// kernel, keeping it, and announcing commits.
#include "platform/network_manager.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lan_config_fixture.h"
#include "platform/config_framework.h"
#include "services/network_manager_internal.h"

namespace {

constexpr uint8_t kInterface1 = 1;

NetIfConfig Emptied() {
  NetIfConfig config;
  std::memset(&config, 0x5A, sizeof config);
  uint32_t size = sizeof config;
  EXPECT_EQ(qorv_porlux_ifconfdatainit(&config, &size), kNetMgrOk);
  return config;
}

NetIfConfig Current(uint8_t absIf) {
  NetIfConfig config{};
  EXPECT_EQ(qorv_porlux_ifconfget(absIf, &config), kNetMgrOk);
  return config;
}

template <size_t N>
void Put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// The IPv4 address the kernel has on the link, as text.
std::string KernelAddress(const char* link) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", link);
  std::string text;
  if (ioctl(fd, SIOCGIFADDR, &request) == 0) {
    sockaddr_in address{};
    std::memcpy(&address, &request.ifr_addr, sizeof address);
    text = inet_ntoa(address.sin_addr);
  }
  close(fd);
  return text;
}

std::string StoredSettings() {
  std::ifstream file("/flash/data0/network-manager");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(NetworkManagerTest, EmptiedRecordHoldsMarkersNoRealValueTakes) {
  const NetIfConfig config = Emptied();
  EXPECT_EQ(config.mac[0], kNetUnchangedMACFirstByte);
  EXPECT_EQ(config.ifState, 0);
  EXPECT_EQ(config.vlanPriority, kNetUnchangedPriority) << "priority 0 is a real priority";
  EXPECT_EQ(config.vlanId, kNetUnchangedVLANId);
  EXPECT_EQ(config.addrFlagsMask, 0);
  EXPECT_EQ(config.ipv4Address[0], '\0');
  EXPECT_EQ(config.ipSource, kNetUnchangedU8) << "the whole record is emptied";
  EXPECT_EQ(config.spare148[0], 0);

  uint32_t wrongSize = sizeof(NetIfConfig) - 1;
  NetIfConfig other{};
  EXPECT_NE(qorv_porlux_ifconfdatainit(&other, &wrongSize), kNetMgrOk);
}

TEST(NetworkManagerTest, ReportsTheBoardInterfaceAndRefusesUnknownOnes) {
  const NetIfConfig config = Current(kInterface1);
  EXPECT_NE(config.ifState, kNetStateOff);
  EXPECT_STREQ(config.ifName, "eth0");
  EXPECT_EQ(config.addrFlags & kNetAddrFlagDHCP, 0);
  EXPECT_STRNE(config.ipv4Address, "0.0.0.0");
  EXPECT_EQ(config.arpReply, kNetArpReplyOn);
  EXPECT_STREQ(config.ipv6Addresses[5].address, "::") << "unused IPv6 texts";
  EXPECT_STREQ(config.staticRouters[1].address, "::");
  EXPECT_EQ(KernelAddress("eth0"), config.ipv4Address) << "the kept address is on the link";

  uint8_t passes = 0, count = 0;
  uint32_t mode = 0;
  ASSERT_EQ(qorv_porlux_netmgetmode(&mode), kNetMgrOk);
  ASSERT_EQ(porlux_netmode_get_netmode_descriptor(mode, &passes, &count), kNetMgrOk);
  EXPECT_GE(passes, 1);
  EXPECT_EQ(count, 2);

  for (uint8_t absIf : {0, 3, 255}) {
    NetIfConfig unknown{};
    const int32_t result = qorv_porlux_ifconfget(absIf, &unknown);
    EXPECT_NE(result, kNetMgrOk) << int(absIf);
    EXPECT_NE(result, 0x40001) << int(absIf);
  }
}

TEST(NetworkManagerTest, CommitMergesOnlyStagedFieldsAndAppliesAndKeepsThem) {
  const NetIfConfig before = Current(kInterface1);
  NetIfConfig staged = Emptied();
  Put(staged.ipv4Address, "192.0.2.50");
  ASSERT_EQ(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk);

  const NetIfConfig after = Current(kInterface1);
  EXPECT_STREQ(after.ipv4Address, "192.0.2.50");
  EXPECT_STREQ(after.ipv4Mask, before.ipv4Mask);
  EXPECT_STREQ(after.ipv4Gateway, before.ipv4Gateway);
  EXPECT_EQ(after.vlanPriority, before.vlanPriority);
  EXPECT_EQ(after.ifState, before.ifState);
  EXPECT_EQ(KernelAddress("eth0"), "192.0.2.50");
  EXPECT_NE(StoredSettings().find("if1.ipv4.address 192.0.2.50\n"), std::string::npos);

  // Flags change only under their mask.
  staged = Emptied();
  staged.addrFlags = kNetAddrFlagDHCP | kNetAddrFlagOtherProtocol;
  staged.addrFlagsMask = kNetAddrFlagOtherProtocol;
  ASSERT_EQ(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk);
  EXPECT_EQ(Current(kInterface1).addrFlags, before.addrFlags | kNetAddrFlagOtherProtocol);
  staged.addrFlags = 0;
  ASSERT_EQ(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk);
  EXPECT_EQ(Current(kInterface1).addrFlags, before.addrFlags);
}

TEST(NetworkManagerTest, RefusedCommitChangesNothing) {
  const NetIfConfig before = Current(kInterface1);
  struct Case {
    const char* what;
    void (*stage)(NetIfConfig&);
  };
  const Case kCases[] = {
      {"address text", [](NetIfConfig& c) { Put(c.ipv4Address, "192.0.2.300"); }},
      {"VLAN ID", [](NetIfConfig& c) { c.vlanId = 4096; }},
      {"VLAN priority", [](NetIfConfig& c) { c.vlanPriority = 8; }},
      {"IPv6 text", [](NetIfConfig& c) { Put(c.ipv6Addresses[0].address, "fe80::zz"); }},
  };
  for (const Case& c : kCases) {
    NetIfConfig staged = Emptied();
    Put(staged.ipv4Mask, "255.255.0.0");
    c.stage(staged);
    EXPECT_NE(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk) << c.what;
    EXPECT_STREQ(Current(kInterface1).ipv4Mask, before.ipv4Mask) << c.what;
    EXPECT_EQ(KernelAddress("eth0"), before.ipv4Address) << c.what;
  }
}

// The default route's gateway in the kernel's table, as text; empty when there is none.
std::string KernelDefaultGateway() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);
  std::string link, destination, gateway;
  while (routes >> link >> destination >> gateway && std::getline(routes, line)) {
    if (destination != "00000000") continue;
    in_addr address{};
    address.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
    return inet_ntoa(address);
  }
  return "";
}

// Address and gateway arrive one command at a time: a gateway the address does not reach yet is kept and its
// route waits for the address that reaches it; the address never waits for the gateway.
TEST(NetworkManagerTest, AGatewayOffTheLinkIsKeptAndRoutedOnceTheAddressReachesIt) {
  const NetIfConfig before = Current(kInterface1);
  NetIfConfig staged = Emptied();
  Put(staged.ipv4Gateway, "203.0.113.1");
  ASSERT_EQ(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk);
  EXPECT_STREQ(Current(kInterface1).ipv4Gateway, "203.0.113.1");
  EXPECT_EQ(KernelDefaultGateway(), "");

  staged = Emptied();
  Put(staged.ipv4Address, "203.0.113.5");
  ASSERT_EQ(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk);
  EXPECT_EQ(KernelAddress("eth0"), "203.0.113.5");
  EXPECT_EQ(KernelDefaultGateway(), "203.0.113.1");

  staged = Emptied();
  Put(staged.ipv4Address, before.ipv4Address);
  Put(staged.ipv4Gateway, before.ipv4Gateway);
  ASSERT_EQ(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk);
  EXPECT_EQ(KernelDefaultGateway(), before.ipv4Gateway);
}

std::atomic<int> g_netChanges{0};
uint32_t CountNetChange(uint32_t, const char* name, uint32_t, void*) {
  if (std::strcmp(name, kNetChangeEventName) == 0) ++g_netChanges;
  return 0;
}

bool WaitForChanges(int atLeast) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_netChanges.load() < atLeast) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(NetworkManagerTest, AnnouncesOnceTheFirmwareIsReadyAndAfterEveryCommit) {
  const char* names[] = {kNetChangeEventName};
  ASSERT_EQ(yvo_event_callback_register(1, names, CountNetChange), 0);
  Current(kInterface1);  // the manager runs, its announcer waits for the firmware
  netmgr::FirmwareUp();
  ASSERT_TRUE(WaitForChanges(1)) << "no announcement after the start";

  const int seen = g_netChanges.load();
  NetIfConfig staged = Emptied();
  Put(staged.ipv4Gateway, "192.0.2.100");  // on the link under /24 and /25
  ASSERT_EQ(qorv_porlux_ifconfset(kInterface1, &staged), kNetMgrOk);
  EXPECT_TRUE(WaitForChanges(seen + 1)) << "no announcement after the commit";
}

// The kept settings are a line per field: a host name must not be able to add lines of its own.
TEST(NetworkManagerTest, HostNameWithControlCharactersIsRefusedAndNotKept) {
  Current(kInterface1);  // the manager runs and has kept its settings
  const std::string before = StoredSettings();
  for (const char* name : {"bmc\nif1.ipv4.address 10.9.9.9", "bmc\r", "bmc\x7f"}) {
    NetGlobalConfig staged{};
    uint32_t size = sizeof staged;
    ASSERT_EQ(qorv_porlux_glbconfdatainit(&staged, &size), kNetMgrOk);
    Put(staged.hostName, name);
    EXPECT_NE(qorv_porlux_glbconfset(&staged), kNetMgrOk) << "accepted a host name with a control character";
  }
  EXPECT_EQ(StoredSettings(), before);
}

}  // namespace

namespace {

// A restart of the manager reads back what it kept: every kept field, the texts of unused addresses included.
TEST(NetworkManagerStoreTest, KeptSettingsReadBackWhole) {
  const std::string live = StoredSettings();
  netmgr::Settings kept = netmgr::FactorySettings();
  NetIfConfig& second = kept.interfaces[1];
  Put(second.ipv4Address, "198.51.100.9");
  second.addrFlags = kNetAddrFlagDHCP;
  second.vlanState = kNetStateOn;
  second.vlanId = 100;
  second.vlanPriority = 0;
  second.arpReply = kNetArpReplyOff;
  Put(second.ipv6Addresses[0].address, "2001:db8::5");
  second.ipv6Addresses[0].prefixLength = 64;
  second.ipv6Addresses[0].enable = kNetStateOn;
  Put(second.staticRouters[0].address, "2001:db8::1");
  second.staticRouters[0].mac[5] = 0x42;
  second.staticRouters[0].prefixLength = 48;
  Put(kept.global.hostName, "bmc-7");
  ASSERT_TRUE(netmgr::StoreSettings(kept));

  netmgr::Settings loaded = netmgr::FactorySettings();
  netmgr::LoadSettings(loaded);
  const NetIfConfig& back = loaded.interfaces[1];
  EXPECT_STREQ(back.ipv4Address, "198.51.100.9");
  EXPECT_EQ(back.addrFlags, kNetAddrFlagDHCP);
  EXPECT_EQ(back.vlanState, kNetStateOn);
  EXPECT_EQ(back.vlanId, 100);
  EXPECT_EQ(back.vlanPriority, 0);
  EXPECT_EQ(back.arpReply, kNetArpReplyOff);
  EXPECT_STREQ(back.ipv6Addresses[0].address, "2001:db8::5");
  EXPECT_EQ(back.ipv6Addresses[0].enable, kNetStateOn);
  EXPECT_STREQ(back.staticRouters[0].address, "2001:db8::1");
  EXPECT_STREQ(back.staticRouters[0].prefix, "::");
  EXPECT_EQ(back.staticRouters[0].mac[5], 0x42);
  EXPECT_EQ(back.staticRouters[0].prefixLength, 48);
  EXPECT_STREQ(loaded.global.hostName, "bmc-7");
  EXPECT_STREQ(loaded.interfaces[0].ipv4Address, "192.0.2.2");

  std::ofstream("/flash/data0/network-manager") << live;
}

}  // namespace
