// The stored LAN IP configuration: its byte layout, loading with defaults, and the module writers.
#include "network/lan_ip_config.h"

#include <array>
#include <cstring>

#include "ipmistack/storage.h"
#include "lan_config_fixture.h"
#include "user/user_lockout.h"

namespace {

// Checks how the LAN IP configuration travels between G_asLANIPCfgInfo and the NVRAM, where a
// device's record is split into modules that each end in a checksum byte. StoreModule plants a
// module, sound or damaged, Reload plays the next start, and StoredModule reads the raw bytes
// back. Loading is not a pure read: a module with a bad checksum is replaced by defaults and
// written out again. The write counter and the failWrites setting of g_nvram show which writes
// were made, skipped or failed.
constexpr uint8_t kDevice = 1;

// The devices' records lie one after another, so the offset is the device's record start plus the
// module's place in it. It is relative to the record data, as the storage calls expect;
// StoredModule adds LANRecordOffset because it reads the NVRAM bytes directly.
uint16_t ModuleOffset(uint8_t devId, uint8_t module) {
  return static_cast<uint16_t>(devId * kLANIPCfgPSRecordBytes + au16LANIPCfgModuleOffsetTable[module]);
}

// The module's data and checksum as the NVRAM holds them.
std::vector<uint8_t> StoredModule(uint8_t devId, uint8_t module) {
  const auto begin = g_nvram.bytes.begin() + LANRecordOffset() + ModuleOffset(devId, module);
  // One byte more than the module's size takes in the checksum behind the data.
  return {begin, begin + au8LANIPCfgModuleSizeTable[module] + 1};
}

// Writes through the storage manager and leaves G_asLANIPCfgInfo alone, so a test sees the effect
// after Reload. The size check keeps a short list from putting the checksum in the wrong place.
void StoreModule(uint8_t devId, uint8_t module, std::vector<uint8_t> data, bool goodChecksum = true) {
  ASSERT_EQ(data.size(), au8LANIPCfgModuleSizeTable[module]);
  const uint8_t checksum = CalcChecksum(static_cast<uint16_t>(data.size()), data.data());
  // A sum that is off by one is enough to make the module count as damaged while its data stays
  // readable.
  data.push_back(goodChecksum ? checksum : static_cast<uint8_t>(checksum + 1));
  ASSERT_EQ(PSMgrWrite(G_u8PSLANIPCfgID, ModuleOffset(devId, module), static_cast<uint16_t>(data.size()), data.data()),
            kPSOk);
}

using LanIPConfigRecordTest = LanConfigTest;

TEST_F(LanIPConfigRecordTest, WholeDeviceIsWrittenAsFiveChecksummedModules) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[kDevice];
  info = LANIPCfgInfo{};
  info.ipv4Address[0] = 10, info.ipv4Address[3] = 5;
  info.mac[0] = 0x02, info.mac[5] = 0x66;
  info.addressSource = kAddressSourceStatic, info.ttl = 0x40, info.subnetMask[0] = 255;
  info.arpControl = 3, info.gratuitousInterval = 7, info.vlanIdLow = 100, info.vlanIdHigh = 0x80, info.vlanPriority = 5;
  info.gatewayAddress[0] = 10, info.gatewayMAC[5] = 1, info.backupGatewayAddress[0] = 11;
  ASSERT_EQ(LANIPCfgUpdateAllPS(kDevice), kLANIPCfgOk);

  // The checksum is the two's complement of the byte sum: 10 + 5 is 0Fh, and 100h - 0Fh is F1h.
  EXPECT_EQ(StoredModule(kDevice, kModuleIPAddress), (std::vector<uint8_t>{10, 0, 0, 5, 0xF1}));
  const std::vector<uint8_t> misc = StoredModule(kDevice, kModuleMisc);
  // The 13 miscellaneous bytes are address source, TTL, header flags, type of service, four mask
  // bytes, ARP control, gratuitous interval, VLAN ID low and high, and VLAN priority.
  EXPECT_EQ(misc, (std::vector<uint8_t>{1, 0x40, 0, 0, 255, 0, 0, 0, 3, 7, 100, 0x80, 5,
                                        CalcChecksum(kMiscModuleBytes, misc.data())}));
  // Device 0's MAC was defaulted (zeros) at load and stored: a zero module carries AAh.
  EXPECT_EQ(StoredModule(0, kModuleMAC), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xAA}));
  for (uint8_t module = 0; module < kLANIPCfgModules; ++module) {
    const std::vector<uint8_t> bytes = StoredModule(kDevice, module);
    EXPECT_EQ(bytes.back(), CalcChecksum(static_cast<uint16_t>(bytes.size() - 1), bytes.data())) << int(module);
  }

  // The record is cleared first, so the values checked below can have come from the NVRAM alone.
  G_asLANIPCfgInfo[kDevice] = LANIPCfgInfo{};
  LANIPCfgInitData(kDevice);
  EXPECT_EQ(G_asLANIPCfgInfo[kDevice].vlanPriority, 5);
  EXPECT_EQ(G_asLANIPCfgInfo[kDevice].gatewayMAC[5], 1);
  EXPECT_EQ(G_asLANIPCfgInfo[kDevice].ipv4Address[3], 5);
}

TEST_F(LanIPConfigRecordTest, DamagedModuleTakesDefaultsAndTheOthersKeepTheirValues) {
  StoreModule(0, kModuleIPAddress, {192, 0, 2, 77});
  // These bytes differ from the defaults on purpose. The mask has 0 in its third byte where the
  // default /24 has 255, the TTL is 1 and not 40h, and the interval is 9 and not 3, so a value
  // taken from the damaged module would show.
  StoreModule(0, kModuleMisc, {2, 1, 2, 3, 255, 255, 0, 0, 1, 9, 0, 0, 0}, /*goodChecksum=*/false);
  StoreModule(0, kModuleGateway, {192, 0, 2, 254, 1, 2, 3, 4, 5, 6});
  Reload();

  const LANIPCfgInfo& info = G_asLANIPCfgInfo[0];
  // The modules before and after the damaged one keep what was stored, because each is judged by
  // its own checksum.
  EXPECT_EQ(info.ipv4Address[3], 77);
  EXPECT_EQ(info.gatewayAddress[3], 254);
  // The board's defaults of device 0: static source, /24; and the presets.
  EXPECT_EQ(info.addressSource, kAddressSourceStatic);
  EXPECT_EQ(info.subnetMask[2], 255);
  EXPECT_EQ(info.ttl, 0x40);
  EXPECT_EQ(info.headerFlags, 0x40);
  EXPECT_EQ(info.typeOfService, 0x10);
  EXPECT_EQ(info.arpControl, kArpReplies);
  EXPECT_EQ(info.gratuitousInterval, 3);
}

// The lockout policy goes back to its defaults with a defaulted miscellaneous module, and only then: a sound
// record, as every start after the first finds it, leaves the policy that was set.
TEST_F(LanIPConfigRecordTest, LockoutPolicyIsResetOnlyWithADefaultedMiscModule) {
  struct Case {
    const char* name;
    bool goodChecksum;
    bool policyKept;
  };
  constexpr Case kCases[] = {{"damaged", false, false}, {"sound", true, true}};
  constexpr UserLockoutInfo kSet{1, 0xEE, 1234, 5678};
  for (const Case& c : kCases) {
    StoreModule(0, kModuleMisc, {1, 0x40, 0x40, 0x10, 255, 255, 255, 0, 2, 3, 0, 0, 0}, c.goodChecksum);
    // Set after the module is stored and right before Reload, so that this load alone decides
    // whether the policy survives.
    G_sUserLANLockoutInfo = kSet;
    Reload();
    EXPECT_EQ(G_sUserLANLockoutInfo.maxFailures == kSet.maxFailures, c.policyKept) << c.name;
    EXPECT_EQ(G_sUserLANLockoutInfo.lockTime == kSet.lockTime, c.policyKept) << c.name;
  }
}

// Defaults that were not stored would be generated (with their side effects) at every start.
TEST_F(LanIPConfigRecordTest, DefaultedModulesAreStoredSoTheNextStartLoadsThem) {
  const uint32_t before = g_nvram.writes;
  StoreModule(1, kModuleMisc, {2, 1, 2, 3, 255, 255, 0, 0, 1, 9, 0, 0, 0}, /*goodChecksum=*/false);
  Reload();
  // Planting the damaged module accounts for one write; anything beyond that is the load storing
  // its defaults.
  EXPECT_GT(g_nvram.writes, before + 1);
  const std::vector<uint8_t> misc = StoredModule(1, kModuleMisc);
  EXPECT_EQ(misc.back(), CalcChecksum(kMiscModuleBytes, misc.data()));
  EXPECT_EQ(misc[1], 0x40) << "the preset TTL is what was stored";

  const uint32_t afterFirstStart = g_nvram.writes;
  Reload();
  // The check is for no writes at all, on either device: a load that rewrote sound modules would
  // wear the NVRAM at each start.
  EXPECT_EQ(g_nvram.writes, afterFirstStart) << "a second start finds every module sound";
}

TEST_F(LanIPConfigRecordTest, InvalidStoredAddressesLoadAsUnset) {
  struct Case {
    std::array<uint8_t, 4> address;
    bool kept;
  };
  constexpr Case kCases[] = {
      {{0, 0, 0, 0}, true},    {{10, 1, 2, 3}, true},         {{127, 0, 0, 1}, false},
      {{224, 0, 0, 1}, false}, {{255, 255, 255, 255}, false},
  };
  for (const Case& c : kCases) {
    // The gateway module is four address bytes followed by six MAC bytes. Its checksum is good, so
    // an address is dropped for its value and not for damage: loopback, multicast and broadcast
    // load as 0.0.0.0.
    StoreModule(0, kModuleGateway, {c.address[0], c.address[1], c.address[2], c.address[3], 0, 0, 0, 0, 0, 0});
    Reload();
    const std::array<uint8_t, 4> expected = c.kept ? c.address : std::array<uint8_t, 4>{};
    EXPECT_EQ(0, std::memcmp(G_asLANIPCfgInfo[0].gatewayAddress, expected.data(), 4)) << int(c.address[0]);
  }
}

// A write that failed must not count as stored: the same value written again reaches the NVRAM.
TEST_F(LanIPConfigRecordTest, ModuleWriteAfterFailureIsWrittenNotSkipped) {
  const uint8_t address[4] = {198, 51, 100, 9};
  const uint16_t offset = ModuleOffset(1, kModuleIPAddress);
  // Three failures are used up by the first call, as the second one succeeds without a reset; a
  // single module write therefore tries more than once before it reports failure.
  g_nvram.failWrites = 3;
  EXPECT_EQ(LANIPCfgUpdatePS(offset, 4, address), kLANIPCfgFailed);
  // Writing skips bytes it believes are stored already. Had the failed call remembered this
  // address, the retry would answer OK without touching the NVRAM.
  EXPECT_EQ(LANIPCfgUpdatePS(offset, 4, address), kLANIPCfgOk);
  EXPECT_EQ(StoredModule(1, kModuleIPAddress), (std::vector<uint8_t>{198, 51, 100, 9, CalcChecksum(4, address)}));

  const uint32_t writes = g_nvram.writes;
  EXPECT_EQ(LANIPCfgUpdatePS(offset, 4, address), kLANIPCfgOk);
  EXPECT_EQ(g_nvram.writes, writes) << "the same bytes again are skipped";
}

TEST_F(LanIPConfigRecordTest, WholeDeviceWriteFailureLeavesModuleWritesEffective) {
  // The change is made in memory alone, so the stored backup gateway still lacks 203 when the
  // whole write fails.
  G_asLANIPCfgInfo[0].backupGatewayAddress[0] = 203;
  g_nvram.failWrites = 3;
  EXPECT_EQ(LANIPCfgUpdateAllPS(0), kLANIPCfgFailed);
  uint8_t module[10] = {203};
  // The module write must not be taken for a repeat of the failed whole write; the stored byte
  // shows that it went through.
  EXPECT_EQ(LANIPCfgUpdatePS(ModuleOffset(0, kModuleBackupGateway), 10, module), kLANIPCfgOk);
  EXPECT_EQ(StoredModule(0, kModuleBackupGateway)[0], 203);

  // After a whole write, a module write of the same bytes is skipped.
  ASSERT_EQ(LANIPCfgUpdateAllPS(0), kLANIPCfgOk);
  const uint32_t writes = g_nvram.writes;
  uint8_t misc[kMiscModuleBytes];
  // Packs the miscellaneous module from the same record the whole write used, which makes the
  // bytes identical and the write superfluous.
  LANIPCfgPackMiscData(0, misc);
  EXPECT_EQ(LANIPCfgUpdatePS(ModuleOffset(0, kModuleMisc), kMiscModuleBytes, misc), kLANIPCfgOk);
  EXPECT_EQ(g_nvram.writes, writes);
}

TEST_F(LanIPConfigRecordTest, ModuleWriteRefusesSizesOutsideAModule) {
  // The buffer is larger than the largest size tried, so a call that wrongly accepted 15 bytes
  // would still read inside it.
  const uint8_t data[16] = {};
  EXPECT_EQ(LANIPCfgUpdatePS(0, 0, data), kLANIPCfgFailed);
  EXPECT_EQ(LANIPCfgUpdatePS(0, 15, data), kLANIPCfgFailed);
  // The size is fine here, but the offset lies far beyond the 4 KiB NVRAM of this fixture.
  EXPECT_EQ(LANIPCfgUpdatePS(16380, 4, data), kLANIPCfgFailed);
}

TEST_F(LanIPConfigRecordTest, GetDataServesItsItemsOnly) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[0];
  info.ipv4Address[3] = 44, info.mac[5] = 0x55, info.gatewayAddress[0] = 9, info.ipv6PrefixLength = 64;
  struct Case {
    uint8_t item;
    uint32_t result;
    size_t size;
  };
  // The size column is the number of bytes an item may write. For the refused items it is 0, so
  // even the first byte of the caller's buffer has to stay as it was.
  constexpr Case kCases[] = {{kLANItemWhole, kLANIPCfgOk, sizeof(LANIPCfgInfo)},
                             {kLANItemIPv4Address, kLANIPCfgOk, 4},
                             {kLANItemMAC, kLANIPCfgOk, 6},
                             {kLANItemGateway, kLANIPCfgOk, 4},
                             {kLANItemIPv6PrefixLength, kLANIPCfgOk, 2},
                             {1, kLANIPCfgFailed, 0},
                             {6, kLANIPCfgFailed, 0},
                             {9, kLANIPCfgFailed, 0},
                             {15, kLANIPCfgFailed, 0}};
  for (const Case& c : kCases) {
    // One byte longer than the whole structure, so that the guard byte after the largest item also
    // lies inside the array.
    std::array<uint8_t, sizeof(LANIPCfgInfo) + 1> out;
    out.fill(0xEE);
    EXPECT_EQ(LANIPCfgGetData(0, c.item, out.data()), c.result) << int(c.item);
    EXPECT_EQ(out[c.size], 0xEE) << "nothing beyond the item, item " << int(c.item);
  }
  uint8_t address[4] = {};
  LANIPCfgGetData(0, kLANItemIPv4Address, address);
  EXPECT_EQ(address[3], 44);
  // The prefix length is copied out as two bytes, so the destination must be a uint16_t; a single
  // byte would be overrun.
  uint16_t prefix = 0;
  LANIPCfgGetData(0, kLANItemIPv6PrefixLength, &prefix);
  EXPECT_EQ(prefix, 64);
  EXPECT_EQ(LANIPCfgGetData(2, kLANItemIPv4Address, address), kLANIPCfgFailed) << "no device 2";
}

}  // namespace
