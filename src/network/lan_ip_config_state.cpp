// Reading the LAN IP configuration and the run-time state around it: items of the record, the current and
// DHCP addresses of each device, and the descriptors that tie a device to its network-manager interface.
#include <atomic>
#include <cstring>

#include "core/log.h"
#include "ipmistack/network.h"
#include "network/interface_map.h"
#include "network/lan_ip_config.h"

namespace {

struct ItemRow {
  uint8_t item;
  size_t offset;
  size_t size;
};

constexpr ItemRow kItems[] = {
    {kLANItemWhole, 0, sizeof(LANIPCfgInfo)},
    {kLANItemIPv4Address, offsetof(LANIPCfgInfo, ipv4Address), kIPv4Bytes},
    {kLANItemAddressSource, offsetof(LANIPCfgInfo, addressSource), 1},
    {kLANItemMAC, offsetof(LANIPCfgInfo, mac), kLANMACBytes},
    {kLANItemArpControl, offsetof(LANIPCfgInfo, arpControl), 1},
    {kLANItemGratuitousInterval, offsetof(LANIPCfgInfo, gratuitousInterval), 1},
    {kLANItemGateway, offsetof(LANIPCfgInfo, gatewayAddress), kIPv4Bytes},
    {kLANItemIPv6Address, offsetof(LANIPCfgInfo, ipv6Address), kIPv6AddressBytes},
    {kLANItemIPv6PrefixLength, offsetof(LANIPCfgInfo, ipv6PrefixLength), sizeof(uint16_t)},
};

constexpr uint32_t kDefaultMode = 1;
constexpr uint8_t kDefaultPasses = 2;
constexpr const char* kUpdateAbsIfs = "LANChannelUpdateAbsIfs";

bool IsDevice(uint8_t devId) { return devId < LANGetChannelInstNum(); }

uint32_t HostOrder(const uint8_t (&address)[kIPv4Bytes]) {
  return static_cast<uint32_t>(address[0]) << 24 | static_cast<uint32_t>(address[1]) << 16 |
         static_cast<uint32_t>(address[2]) << 8 | address[3];
}

// Reads the mapped interface; 0 and 40001h both count as read.
bool ReadInterface(uint8_t absIf, NetIfConfig& config, int32_t* result) {
  constexpr int32_t kReadWithNotice = 0x40001;
  *result = qorv_porlux_ifconfget(absIf, &config);
  return *result == kNetMgrOk || *result == kReadWithNotice;
}

// The interface a device is served on now, kNoAbsIf when there is none; sets the IPv6 flag of a usable one.
uint8_t UsableInterface(uint8_t devId, uint32_t& ipv6Enabled) {
  uint8_t absIf = 0;
  if (LanGetPORLUXAbsIfMap(devId, &absIf) != kMapOk) {
    LOG_TRACE(kLogSyslog, kLogWarning, "%s LanGetPORLUXAbsIfMap fail, please check channel index!\n", kUpdateAbsIfs);
  }
  NetIfConfig config{};
  int32_t result = 0;
  if (!ReadInterface(absIf, config, &result)) {
    LOG_TRACE(kLogSyslog, kLogWarning, "%s call qorv_porlux_ifconfget fail, ret = %x, u8PORLUXMappedAbsIf = %d!\n",
              kUpdateAbsIfs, static_cast<unsigned>(result), absIf);
    return kNoAbsIf;
  }
  if (config.ifState == kNetStateOff) {
    LOG_TRACE(kLogSyslog, kLogInfo, "%s if is not enabled, u8PORLUXMappedAbsIf = %d!\n", kUpdateAbsIfs, absIf);
    return kNoAbsIf;
  }
  ipv6Enabled = config.ipv6State == kNetStateOn ? 1 : 0;
  return absIf;
}

// Commands and receive threads read the identifier while a network commit refreshes it: it changes in one
// store, so that none of them sees a served device without its interface while the interface is asked.
void RefreshDescriptor(uint8_t devId) {
  LANAbsIfDesc& desc = G_psLANAbsIfDescTable[devId];
  const uint8_t absIf = UsableInterface(devId, desc.ipv6Enabled);
  desc.absIfSpare = 0;
  std::atomic_ref<uint8_t>(desc.absIfId).store(absIf);
}

}  // namespace

uint32_t LANIPCfgGetData(uint8_t devId, uint8_t item, void* out) {
  if (!IsDevice(devId) || G_asLANIPCfgInfo == nullptr || out == nullptr) return kLANIPCfgFailed;
  for (const ItemRow& row : kItems) {
    if (row.item != item) continue;
    const auto* record = reinterpret_cast<const uint8_t*>(&G_asLANIPCfgInfo[devId]);
    std::memcpy(out, record + row.offset, row.size);
    return kLANIPCfgOk;
  }
  return kLANIPCfgFailed;
}

uint32_t SwichEndianU32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void UpdateNicInfo(uint8_t devId) {
  if (!IsDevice(devId) || G_asNICInfo == nullptr || G_asLANIPCfgInfo == nullptr) return;
  G_asNICInfo[devId].currentIPv4 = HostOrder(G_asLANIPCfgInfo[devId].ipv4Address);
  G_asNICInfo[devId].currentGateway = HostOrder(G_asLANIPCfgInfo[devId].gatewayAddress);
}

void UpdateNicInfo_IPv6(uint8_t devId) {
  if (!IsDevice(devId) || G_asNICInfo == nullptr || G_asLANIPCfgInfo == nullptr) return;
  std::memcpy(G_asNICInfo[devId].ipv6Address, G_asLANIPCfgInfo[devId].ipv6Address, kIPv6AddressBytes);
  G_asNICInfo[devId].ipv6PrefixLength = G_asLANIPCfgInfo[devId].ipv6PrefixLength;
}

void DHCPGetIPConfigInfo(uint8_t devId, uint32_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (!IsDevice(devId) || G_asNICInfo == nullptr) return;
  const NICInfo& nic = G_asNICInfo[devId];
  if (nic.dhcpAddress == 0) return;
  out[0] = nic.dhcpAddress;
  out[1] = nic.dhcpMask;
  out[2] = nic.dhcpGateway;
}

void DHCPStateChangeSetIP(uint8_t devId, const uint32_t values[3]) {
  if (!IsDevice(devId) || G_asNICInfo == nullptr) return;
  NICInfo& nic = G_asNICInfo[devId];
  nic.dhcpAddress = values[0];
  nic.dhcpMask = values[1];
  nic.dhcpGateway = values[2];
  nic.currentIPv4 = values[0];
  nic.currentGateway = values[2];
}

uint32_t LANChannelUpdateAbsIfs(void) {
  G_u8LANAbsIfNum = 0;
  if (G_psLANAbsIfDescTable == nullptr) return 0;
  uint32_t mode = 0;
  if (qorv_porlux_netmgetmode(&mode) != kNetMgrOk) {
    mode = kDefaultMode;
    LOG_TRACE(kLogSyslog, kLogWarning, "%s qorv_porlux_netmgetmode fail, please check porlux state\n", kUpdateAbsIfs);
  }
  uint8_t passes = 0;
  if (porlux_netmode_get_netmode_descriptor(mode, &passes, &G_u8LANAbsIfNum) != kNetMgrOk) {
    passes = kDefaultPasses;
    G_u8LANAbsIfNum = kDefaultPasses;
    LOG_TRACE(kLogSyslog, kLogWarning, "%s porlux_netmode_get_netmode_descriptor fail, please check config file\n",
              kUpdateAbsIfs);
  }
  const uint8_t n = static_cast<uint8_t>(LANGetChannelInstNum());
  for (uint8_t d = 0; d < n; ++d) RefreshDescriptor(d);
  for (uint8_t pass = 0; pass < passes; ++pass) {
    for (uint8_t d = 0; d < n; ++d) {
      LANAbsIfDesc& desc = G_psLANAbsIfDescTable[d];
      NetIfConfig config{};
      if (desc.absIfId == kNoAbsIf || qorv_porlux_ifconfget(desc.absIfId, &config) != kNetMgrOk) continue;
      std::memset(desc.ifName, 0, sizeof desc.ifName);
      std::memcpy(desc.ifName, config.ifName, strnlen(config.ifName, sizeof desc.ifName - 1));
    }
  }
  return 0;
}
