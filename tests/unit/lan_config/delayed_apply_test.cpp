// The delayed apply reaches the interface the map gives each device, with every change staged before it;
// and the descriptors that tie devices to interfaces.
#include "network/delayed_apply.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "lan_config_fixture.h"
#include "network/interface_map.h"
#include "network/lan_ip_config.h"
#include "platform/network_manager.h"

namespace {

// Stages changes in G_network_config, lets the delayed apply run in real time and reads the
// outcome back from the network manager. A change is written to the record first and announced
// with LANIPCfgSetDirtyFlag second; the slot then goes from idle to armed and, after the apply,
// back to idle with its record emptied. Further tests refresh the interface descriptors, once
// under a concurrent reader. The last one calls the comparison of a staged record with a running
// interface on local records, without any timer.
template <size_t N>
void Put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// Asks the network manager and not the staged record, so it shows what was really applied.
std::string AddressOf(uint8_t absIf) {
  NetIfConfig config{};
  EXPECT_EQ(qorv_porlux_ifconfget(absIf, &config), kNetMgrOk);
  return config.ipv4Address;
}

// Polls every 50 ms and gives up after 20 seconds, so an apply that never finishes fails the test
// instead of hanging it.
bool WaitIdle(uint8_t devId) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (G_asDelayApplySM[devId].state.load() != kDelayApplyIdle) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Exchanges the interfaces of devices 0 and 1 for one scope. The destructor restores the map even
// when an ASSERT leaves the test early; copying is deleted because a copy would restore it a
// second time.
class MapSwap {
 public:
  MapSwap() : first_(S_asLANAbsIfMap[0].mappedAbsIf), second_(S_asLANAbsIfMap[1].mappedAbsIf) {
    S_asLANAbsIfMap[0].mappedAbsIf = second_;
    S_asLANAbsIfMap[1].mappedAbsIf = first_;
  }
  ~MapSwap() {
    S_asLANAbsIfMap[0].mappedAbsIf = first_;
    S_asLANAbsIfMap[1].mappedAbsIf = second_;
  }
  MapSwap(const MapSwap&) = delete;
  MapSwap& operator=(const MapSwap&) = delete;

 private:
  uint8_t first_;
  uint8_t second_;
};

using DelayedApplyTest = LanConfigTest;

// Device d is served on the interface the map gives it, not on d + 1.
TEST_F(DelayedApplyTest, StagedChangesReachTheMappedInterfaceTogether) {
  const MapSwap swapped;  // device 0 on interface 2, device 1 on interface 1
  // These refer to the live staged records, so writing through them is the staging itself and the
  // emptying after the apply is visible through them.
  NetIfConfig& first = G_network_config[0].ifConfig;
  NetIfConfig& second = G_network_config[1].ifConfig;
  Put(first.ipv4Address, "198.51.100.7");
  Put(second.ipv4Address, "192.0.2.61");
  ASSERT_EQ(LANIPCfgSetDirtyFlag(0, kDirtyInterface), kDelayedApplyOk);
  ASSERT_EQ(LANIPCfgSetDirtyFlag(1, kDirtyInterface), kDelayedApplyOk);
  // The slot of device 1 is already armed when the mask is added. Both changes must go out in the
  // one apply that follows.
  Put(second.ipv4Mask, "255.255.255.128");
  ASSERT_EQ(LANIPCfgSetDirtyFlag(1, kDirtyInterface), kDelayedApplyOk);
  EXPECT_EQ(G_asDelayApplySM[1].state.load(), kDelayApplyArmed);
  // Under the swapped map interface 1 belongs to device 1, so this is where its new address would
  // show up too early.
  EXPECT_NE(AddressOf(1), "192.0.2.61") << "nothing is applied before the delay";

  ASSERT_TRUE(WaitIdle(0));
  ASSERT_TRUE(WaitIdle(1));
  EXPECT_EQ(AddressOf(2), "198.51.100.7");
  EXPECT_EQ(AddressOf(1), "192.0.2.61");
  NetIfConfig config{};
  ASSERT_EQ(qorv_porlux_ifconfget(1, &config), kNetMgrOk);
  EXPECT_STREQ(config.ipv4Mask, "255.255.255.128") << "the change staged after arming went with it";
  EXPECT_EQ(G_asDelayApplySM[1].dirtyBits.load(), 0);
  EXPECT_EQ(first.ipv4Address[0], '\0') << "the staged record is emptied after the apply";
  // An emptied record is not all zeros: the first MAC byte goes back to its unchanged mark.
  EXPECT_EQ(second.mac[0], kNetUnchangedMACFirstByte);
}

// A network commit refreshes the descriptors while commands and receive threads read them.
TEST_F(DelayedApplyTest, ARefreshNeverShowsAServedDeviceWithoutItsInterface) {
  // One refresh up front makes sure the entry is valid, so a kNoAbsIf seen later can come from
  // nothing but a refresh that cleared it on the way.
  ASSERT_EQ(LANChannelUpdateAbsIfs(), 0u);
  ASSERT_NE(G_psLANAbsIfDescTable[0].absIfId, kNoAbsIf);
  std::atomic<bool> refreshing{true};
  std::atomic<bool> reading{false};
  uint32_t reads = 0;
  uint32_t missing = 0;
  std::thread reader([&] {
    // Tells the main thread that reading has begun; otherwise the 200 refreshes could be over
    // before the first read.
    reading = true;
    while (refreshing.load()) {
      ++reads;
      // The descriptor field is a plain byte, so atomic_ref gives the reader an atomic load
      // without changing the table's type.
      if (std::atomic_ref<uint8_t>(G_psLANAbsIfDescTable[0].absIfId).load() == kNoAbsIf) ++missing;
    }
  });
  while (!reading.load()) std::this_thread::yield();
  constexpr int kRefreshes = 200;
  for (int i = 0; i < kRefreshes; ++i) LANChannelUpdateAbsIfs();
  // The reader loops until this flag falls, so it must be cleared before the join. The counters
  // are plain integers and may be read once the join has returned.
  refreshing = false;
  reader.join();
  EXPECT_EQ(missing, 0u) << "of " << reads << " reads during " << kRefreshes << " refreshes";
}

TEST_F(DelayedApplyTest, DescriptorsNameEnabledInterfacesOnly) {
  ASSERT_EQ(LANChannelUpdateAbsIfs(), 0u);
  // The count stays at 2 although one interface is disabled; a reader must check absIfId for
  // kNoAbsIf as well as the count.
  EXPECT_EQ(G_u8LANAbsIfNum, 2);
  const LANAbsIfDesc& enabled = G_psLANAbsIfDescTable[0];
  EXPECT_EQ(enabled.absIfId, 1);
  EXPECT_STREQ(enabled.ifName, "eth0");
  EXPECT_EQ(enabled.ipv6Enabled, 1u);
  EXPECT_EQ(G_psLANAbsIfDescTable[1].absIfId, kNoAbsIf) << "interface 2 is disabled";
}

}  // namespace

namespace {

// A record in which nothing is staged. A zeroed one would not do, since 0 is a real value for
// fields such as the VLAN priority.
NetIfConfig EmptiedRecord() {
  NetIfConfig config{};
  uint32_t size = sizeof config;
  EXPECT_EQ(qorv_porlux_ifconfdatainit(&config, &size), kNetMgrOk);
  return config;
}

// The baseline of the cases: interface, IPv4 and IPv6 on, a static address with no DHCP flag, and
// the VLAN off at priority 0.
NetIfConfig RunningInterface() {
  NetIfConfig c{};
  c.ifState = kNetStateOn;
  c.mac[0] = 0x02;
  c.vlanState = kNetStateOff;
  c.vlanPriority = 0;
  c.ipv4State = kNetStateOn;
  c.ipv6State = kNetStateOn;
  Put(c.ipv4Address, "10.0.0.5");
  Put(c.ipv4Mask, "255.255.255.0");
  Put(c.ipv4Gateway, "10.0.0.1");
  return c;
}

TEST(StagedChangeTest, OnlyRealChangesAreCommitted) {
  struct Case {
    const char* what;
    void (*stage)(NetIfConfig& staged, NetIfConfig& current);
    bool changesNothing;
  };
  const Case kCases[] = {
      {"nothing staged", [](NetIfConfig&, NetIfConfig&) {}, true},
      {"the current address", [](NetIfConfig& s, NetIfConfig&) { Put(s.ipv4Address, "10.0.0.5"); }, true},
      {"a longer address", [](NetIfConfig& s, NetIfConfig&) { Put(s.ipv4Address, "10.0.0.51"); }, false},
      {"the current address while DHCP runs",
       [](NetIfConfig& s, NetIfConfig& c) {
         // The address matches, but it came from DHCP; staging it as fixed is still a change.
         Put(s.ipv4Address, "10.0.0.5");
         c.addrFlags = kNetAddrFlagDHCP;
       },
       false},
      {"flags that are already so",
       [](NetIfConfig& s, NetIfConfig&) {
         // The mask says which flag bits are staged. Flags 0 under the DHCP mask mean "DHCP off",
         // which is already the case here.
         s.addrFlags = 0;
         s.addrFlagsMask = kNetAddrFlagDHCP;
       },
       true},
      {"DHCP on",
       [](NetIfConfig& s, NetIfConfig&) {
         s.addrFlags = kNetAddrFlagDHCP;
         s.addrFlagsMask = kNetAddrFlagDHCP;
       },
       false},
      {"a MAC", [](NetIfConfig& s, NetIfConfig&) { s.mac[0] = 0x02; }, false},
      {"the current state", [](NetIfConfig& s, NetIfConfig&) { s.ifState = kNetStateOn; }, true},
      {"priority 0 while the VLAN is off", [](NetIfConfig& s, NetIfConfig&) { s.vlanPriority = 0; }, false},
      {"priority 0 while the VLAN is on at 0",
       [](NetIfConfig& s, NetIfConfig& c) {
         s.vlanPriority = 0;
         c.vlanState = kNetStateOn;
       },
       true},
      {"VLAN 100 while it runs on 100",
       [](NetIfConfig& s, NetIfConfig& c) {
         s.vlanId = 100;
         s.vlanState = kNetStateOn;
         c.vlanId = 100;
         c.vlanState = kNetStateOn;
       },
       true},
      {"VLAN 100 while it is off", [](NetIfConfig& s, NetIfConfig&) { s.vlanId = 100; }, false},
  };
  // The comparison takes this record as its reference for what an unstaged field looks like.
  const NetIfConfig fresh = EmptiedRecord();
  for (const Case& c : kCases) {
    // Each case starts from new records because its stage function may edit both.
    NetIfConfig staged = EmptiedRecord();
    NetIfConfig current = RunningInterface();
    c.stage(staged, current);
    EXPECT_EQ(LANIPCfgStagedChangesNothing(staged, fresh, current), c.changesNothing) << c.what;
  }
}

}  // namespace
