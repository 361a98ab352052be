// The start of the LAN IP configuration and of the network, the reset of every device to its defaults, the
// DHCP switches offered to the host, and the factory MAC table.
#include <array>
#include <cstring>
#include <new>
#include <span>

#include "channel/data_access.h"
#include "core/byte_io.h"
#include "core/deferred.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "ipmistack/hal.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "platform/host_application.h"

namespace {

constexpr uint8_t kDefaultClassLAN = 1;
constexpr uint8_t kDefaultICMPEcho = 128;
constexpr uint8_t kICMPEchoOn = 1;
constexpr uint32_t kGratuitousTicksPerStep = 50;  // 500 ms
constexpr uint32_t kGratuitousMsPerStep = 500;
constexpr uint32_t kSemaphoreTryTicks = 1;

ChannelDataAccessNode sLANIPCfgDataAccessFunc{LANIPConfigDataAccess, nullptr};
uint8_t S_u8NetworkMemoryId = 0;

// The factory MAC table's tag lies in the factory data with each of its four 4-byte words reversed.
constexpr std::array<uint8_t, 16> StoredTag(const char (&text)[17]) {
  std::array<uint8_t, 16> tag{};
  for (size_t word = 0; word < 4; ++word) {
    for (size_t i = 0; i < 4; ++i) tag[word * 4 + i] = static_cast<uint8_t>(text[word * 4 + 3 - i]);
  }
  return tag;
}
constexpr std::array<uint8_t, 16> G_au8MACTableTag = StoredTag("MAC Address Slot");

uint8_t DeviceCount() { return static_cast<uint8_t>(LANGetChannelInstNum()); }

uint32_t RoundUp4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

uint32_t ICMPOptions() {
  uint8_t echo[1] = {kICMPEchoOn};
  RawGetDefault(0, kDefaultClassLAN, kDefaultICMPEcho, sizeof echo, echo);
  return echo[0] == kICMPEchoOn ? kNetOptionICMPEcho : 0;
}

uint32_t GratuitousTicks(uint8_t interval) { return (static_cast<uint32_t>(interval) + 1) * kGratuitousTicksPerStep; }

bool StartGratuitousARP(uint8_t devId) {
  static constexpr GPEventEntry kGratuitousEvent{kGPEventPersistent, ARPGratuitousEventHandler};
  NICInfo& nic = G_asNICInfo[devId];
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  const int32_t bit = RegisterGPEvent(&kGratuitousEvent, kGPEventGroupHiSpeed);
  if (bit == kGPEventRegisterFailed) {
    LOG_TRACE(kLogBoth, kLogError, "Invalid Value, including invalid Channel ID\n");
    return false;
  }
  nic.gratuitousARPEvent = static_cast<uint32_t>(bit);
  const uint32_t ticks = GratuitousTicks(info.gratuitousInterval);
  const bool made = _lx_TimerCreate(&nic.gratuitousARPTimer, "NetTimer1", NetTimerFunc, nic.gratuitousARPEvent, ticks,
                                    ticks, 0) == kLxSuccess;
  if (!made) LOG_TRACE(kLogBoth, kLogError, "Something worng about Timer,including create/get/set Timer\n");
  nic.arpControl = info.arpControl;
  if (made && (nic.arpControl & kArpGratuitous) != 0) _lx_TimerActivate(&nic.gratuitousARPTimer);
  UpdateNicInfo(devId);
  return true;
}

// What the record mirrors of the interface rather than keeps: the MAC and the IPv6 copy (memory only).
void KeepMirroredFields(const LANIPCfgInfo& kept, LANIPCfgInfo& info) {
  std::memcpy(info.mac, kept.mac, sizeof info.mac);
  std::memcpy(info.ipv6Address, kept.ipv6Address, sizeof info.ipv6Address);
  info.ipv6PrefixLength = kept.ipv6PrefixLength;
  info.addressingEnables = kept.addressingEnables;
  info.ipv6TrafficClass = kept.ipv6TrafficClass;
  info.ipv6HopLimit = kept.ipv6HopLimit;
  std::memcpy(info.routers, kept.routers, sizeof info.routers);
}

// The defaults are stored and then staged for the network manager, so that what reads back is what the
// interface runs once the delayed apply has been. The IPv6 copy has no defaults of its own: it mirrors the
// interface and is kept, as the MAC is, until the pull-back after the apply refreshes it.
void ResetDevice(uint8_t devId) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  const LANIPCfgInfo kept = info;
  info = LANIPCfgInfo{};
  for (uint8_t module = 0; module < kLANIPCfgModules; ++module) GenerateDefaultLANIPCfg(devId, module);
  KeepMirroredFields(kept, info);
  if (LANIPCfgUpdateAllPS(devId) != kLANIPCfgOk) LOG_TRACE(kLogBoth, kLogError, "Status is not OK\n");
  if (ARPSetBMCARPControl(devId, info.arpControl) != kDelayedApplyOk)
    LOG_TRACE(kLogBoth, kLogError, "Status is not OK\n");
  ARPSetGratuitousInterval(devId, (static_cast<uint32_t>(info.gratuitousInterval) + 1) * kGratuitousMsPerStep);
  LANIPCfgStageRecord(devId);
}

}  // namespace

uint32_t CalcNetworkMemFunc(uint8_t memoryId) {
  S_u8NetworkMemoryId = memoryId;
  const uint32_t n = DeviceCount();
  if (n == 0) return 0;
  const uint32_t stack = QueryNetProtStackMemSize(0);
  if (stack == kNetMemoryTooMany) return kNetMemoryTooMany;
  const uint32_t tables = static_cast<uint32_t>(sizeof(uint16_t) + sizeof(LANAbsIfDesc)) * n;
  return stack + static_cast<uint32_t>(sizeof(NICInfo)) * n + RoundUp4(tables);
}

uint32_t LANIPConfigInit(void) {
  if (DeviceCount() == 0) return kLANIPCfgOk;
  if (LANIPCfgCreateRecords() != kLANIPCfgOk) return kLANIPCfgFailed;
  RegisterChannelDataAccessHandler(kDaSetLanConfigParam, &sLANIPCfgDataAccessFunc);
  return _lx_SemaphoreCreate(&G_txLANIPCfgSemaphore, "txLANIPCfgSemaphore", 1) == kLxSuccess ? kLANIPCfgOk
                                                                                             : kLANIPCfgFailed;
}

uint32_t NetworkInit(void) {
  const uint8_t n = DeviceCount();
  if (n == 0) return kLANIPCfgOk;
  G_asNICInfo = static_cast<NICInfo*>(MemAlloc(S_u8NetworkMemoryId, static_cast<uint32_t>(sizeof(NICInfo) * n)));
  if (G_asNICInfo == nullptr) {
    LOG_TRACE(kLogBoth, kLogError, "Something worng about Memory Allocation\n");
    return kLANIPCfgFailed;
  }
  for (uint8_t d = 0; d < n; ++d) new (&G_asNICInfo[d]) NICInfo{};
  const uint32_t options = ICMPOptions();
  const uint32_t stackBytes = QueryNetProtStackMemSize(0);
  void* const stack = stackBytes == kNetMemoryTooMany ? nullptr : MemAlloc(S_u8NetworkMemoryId, stackBytes);
  if (stack == nullptr) {
    LOG_TRACE(kLogBoth, kLogError, "Something worng about Memory Allocation\n");
    return kLANIPCfgFailed;
  }
  NetProtocolInit(options, stack);
  for (uint8_t d = 0; d < n; ++d) {
    if (!StartGratuitousARP(d)) return kLANIPCfgFailed;
  }
  return kLANIPCfgOk;
}

uint32_t ResetLANIPCfgToDefault(void) {
  const uint8_t n = DeviceCount();
  if (n == 0 || G_asLANIPCfgInfo == nullptr) return 0;
  while (_lx_SemaphoreGet(&G_txLANIPCfgSemaphore, kSemaphoreTryTicks) != kLxSuccess) _lx_ThreadRelinquish();
  for (uint8_t d = 0; d < n; ++d) {
    ResetDevice(d);
    _lx_ThreadRelinquish();
  }
  return _lx_SemaphorePut(&G_txLANIPCfgSemaphore);
}

uint32_t DHCPSwitchToDHCP(uint8_t devId) {
  if (devId >= DeviceCount() || G_asNICInfo == nullptr) return kNetFailure;
  NICInfo& nic = G_asNICInfo[devId];
  nic.dhcpAddress = nic.dhcpMask = nic.dhcpGateway = 0;
  nic.currentIPv4 = 0;
  nic.currentGateway = 0;
  return PORLUX_NetDHCPStart(devId);
}

uint32_t DHCPSwitchToStaticIP(uint8_t devId, const uint32_t values[3]) {
  if (devId >= DeviceCount() || G_asNICInfo == nullptr || values == nullptr) return kNetFailure;
  NetDHCPStop(devId);
  const uint32_t result = NetIPConfigSet(devId, values[0], values[1], values[2]);
  G_asNICInfo[devId].currentIPv4 = values[0];
  G_asNICInfo[devId].currentGateway = values[2];
  return result;
}

uint32_t DHCPSetHostName(uint8_t devId, const char* name) { return NetDHCPSetName(devId, name); }

uint32_t GetDefaultMAC(uint8_t nicIndex, uint8_t* mac) {
  constexpr size_t kTagBytes = G_au8MACTableTag.size();
  constexpr size_t kEntryBytes = 8;
  constexpr size_t kEntries = 8;
  constexpr size_t kStep = 16;
  const void* info = nullptr;
  uint8_t infoBytes = 0;
  ipmiMgtCtlrGetFWInfo(&info, &infoBytes);
  if (info == nullptr || mac == nullptr) return kLANIPCfgFailed;
  const std::span<const uint8_t> area(G_pu8FactoryDataArea, G_u32FactoryDataAreaBytes);
  for (size_t at = 0; at + kTagBytes + kEntryBytes * kEntries <= area.size(); at += kStep) {
    if (std::memcmp(area.data() + at, G_au8MACTableTag.data(), kTagBytes) != 0) continue;
    // The last entry of a NIC wins: entries are examined from the last to the first.
    for (size_t e = kEntries; e-- > 0;) {
      ByteReader entry(area.subspan(at + kTagBytes + e * kEntryBytes, kEntryBytes));
      const uint8_t index = entry.U8();
      uint8_t found[kLANMACBytes];
      entry.CopyTo(found);
      const uint8_t checksum = entry.U8();
      const uint8_t* const raw = area.data() + at + kTagBytes + e * kEntryBytes;
      if (index != nicIndex || checksum != CalcChecksum(kEntryBytes - 1, raw)) continue;
      std::memcpy(mac, found, sizeof found);
      return kLANIPCfgOk;
    }
    return kLANIPCfgFailed;
  }
  return kLANIPCfgFailed;
}
