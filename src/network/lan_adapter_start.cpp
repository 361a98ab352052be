// The network start of the LAN configuration adapter: memory planning, interface names, the control socket,
// the per-NIC blocks and their link notifications, the ICMP echo switches, and filling each LAN device's
// record from what the network manager holds for its interface.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/deferred.h"
#include "core/log.h"
#include "ipmistack/network.h"
#include "network/lan_adapter.h"
#include "network/net_layer.h"
#include "platform/platform_hal.h"

namespace {

constexpr uint8_t kMaxNICs = kNICNameCount;
constexpr uint32_t kNameWorkBytes = 256;
constexpr uint8_t kStartTTL = 0x40;
constexpr uint8_t kStartHeaderFlags = 0x40;
constexpr uint8_t kStartPrecedence = 0x10;
constexpr GPEventEntry kLinkUpEvent{kGPEventPersistent, NetNICLinkUpNotify};
constexpr GPEventEntry kLinkDownEvent{kGPEventPersistent, NetNICLinkDownNotify};

uint8_t S_u8NICNum = 0;
NICInfoTableEntry* S_psNICInfoTable = nullptr;

// Host order; 0 for a text that is no dotted address.
uint32_t HostOrderOf(const char* text) {
  in_addr address{};
  if (inet_aton(text, &address) == 0) return 0;
  return ntohl(address.s_addr);
}

uint32_t HostOrderOf(const uint8_t (&bytes)[kIPv4Bytes]) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void CopyName(char (&into)[kNICNameBytes], const char* from) {
  std::memset(into, 0, sizeof into);
  std::memcpy(into, from, strnlen(from, sizeof into - 1));
}

void StoreStaticAddresses(LANIPCfgInfo& info, const NetIfConfig& config) {
  ConvertIPAddrDataToAu8MSB(HostOrderOf(config.ipv4Address), info.ipv4Address);
  ConvertIPAddrDataToAu8MSB(HostOrderOf(config.ipv4Mask), info.subnetMask);
  ConvertIPAddrDataToAu8MSB(HostOrderOf(config.ipv4Gateway), info.gatewayAddress);
}

void FillAddresses(uint8_t devId, LANIPCfgInfo& info, const NetIfConfig& config) {
  if ((config.addrFlags & kNetAddrFlagDHCP) == 0) {
    info.addressSource = kAddressSourceStatic;
    StoreStaticAddresses(info, config);
    return;
  }
  info.addressSource = (config.addrFlags & kNetAddrFlagOtherProtocol) != 0 ? kAddressSourceOther : kAddressSourceDHCP;
  const uint32_t dhcp[3] = {HostOrderOf(config.ipv4Address), HostOrderOf(config.ipv4Mask),
                            HostOrderOf(config.ipv4Gateway)};
  DHCPStateChangeSetIP(devId, dhcp);
}

void FillVLANAndEnables(uint8_t devId, LANIPCfgInfo& info, const NetIfConfig& config) {
  constexpr uint8_t kVLANEnabledBit = 0x80;
  info.vlanIdLow = static_cast<uint8_t>(config.vlanId & 0xFF);
  info.vlanIdHigh = static_cast<uint8_t>(config.vlanId >> 8);
  if (config.vlanState == kNetStateOn) info.vlanIdHigh |= kVLANEnabledBit;
  info.vlanPriority = config.vlanPriority;
  G_pu16CurrentMTU[devId] = config.mtu;

  constexpr uint8_t kIPv4Only = 0;
  constexpr uint8_t kIPv6Only = 1;
  constexpr uint8_t kBoth = 2;
  if (config.ipv6State == kNetStateOff) {
    info.addressingEnables = kIPv4Only;
    if (config.ipv4State == kNetStateOff) {
      LOG_TRACE(kLogSyslog, kLogWarning, "Neither IPv4 addressing nor IPv6 addressing is enabled.\n");
    }
  } else {
    info.addressingEnables = config.ipv4State == kNetStateOff ? kIPv6Only : kBoth;
  }
}

void FillIPv6Header(uint8_t absIf, LANIPCfgInfo& info) {
  // The manager answers both in one byte, so neither can be out of range.
  uint8_t trafficClass = 0;
  if (qorv_porlux_ifconfv6_traffic_class_get(absIf, &trafficClass) == kNetMgrOk) info.ipv6TrafficClass = trafficClass;
  uint8_t hopLimit = 0;
  if (qorv_porlux_ifconfv6_hop_limit_get(absIf, &hopLimit) == kNetMgrOk) info.ipv6HopLimit = hopLimit;
  info.dhcpv6TimingSupport = 0;
}

// The stored IPv4 header stays; only a TTL of 0, which the kernel refuses and which would leave the RMCP
// sockets without their options, gives way to the start values.
void ApplyIPv4Header(uint8_t devId, LANIPCfgInfo& info) {
  if (info.ttl == 0) {
    info.ttl = kStartTTL;
    info.headerFlags = kStartHeaderFlags;
    info.typeOfService = kStartPrecedence;
  }
  NetSetIPV4Header(devId, info.ttl, info.headerFlags, info.typeOfService);
}

void WriteICMPSwitch(const char* path, const char* value) {
  FILE* file = std::fopen(path, "w+");
  if (file == nullptr) return;
  std::fputs(value, file);
  std::fflush(file);
  fsync(fileno(file));
  std::fclose(file);
}

void SetICMPSwitches(const char* ignoreAll) {
  WriteICMPSwitch("/proc/sys/net/ipv4/icmp_echo_ignore_all", ignoreAll);
  WriteICMPSwitch("/proc/sys/net/ipv4/icmp_echo_ignore_broadcasts", "1");
}

void StartNIC(uint8_t nic, uint32_t options) {
  NICInfoTableEntry& block = S_psNICInfoTable[nic];
  block.valid = 0;
  LANIPCfgInfo info{};
  if (LANIPCfgGetData(nic, kLANItemWhole, &info) != kLANIPCfgOk || LANCfgAssign(nic, &info) != kNetOk) return;
  block.linkUpEvent = static_cast<uint32_t>(RegisterGPEvent(&kLinkUpEvent, kGPEventGroupHiSpeed));
  block.linkDownEvent = static_cast<uint32_t>(RegisterGPEvent(&kLinkDownEvent, kGPEventGroupHiSpeed));
  if ((options & kNetOptionICMPEcho) != 0) {
    NetSetICMPEnabled();
  } else {
    NetSetICMPDisabled();
  }
  block.valid = 1;
}

}  // namespace

uint32_t QueryNetProtStackMemSize(uint32_t /*ignored*/) {
  const uint32_t count = LANGetChannelInstNum();
  S_u8NICNum = static_cast<uint8_t>(count);
  if (count > kMaxNICs) return kNetMemoryTooMany;
  return kNICBlockBytes * count;
}

uint32_t QuerySocketInfoMemSize(void) { return kSocketInfoBytes; }

void NetShiftMemPtr(uint32_t /*ignored*/, uintptr_t* address) {
  if (address != nullptr) *address += kNICBlockBytes;
}

NICInfoTableEntry* NetNICBlock(uint8_t nic) {
  if (S_psNICInfoTable == nullptr || nic >= S_u8NICNum) return nullptr;
  return &S_psNICInfoTable[nic];
}

uint32_t NetGetNICName(void) {
  char work[kNameWorkBytes];
  for (uint8_t k = 1; k <= S_u8NICNum && k <= kMaxNICs; ++k) {
    std::memset(work, 0, sizeof work);
    char section[16];
    std::snprintf(section, sizeof section, "NIC%d", k);
    constexpr char kKey[] = "name";
    uint32_t length = sizeof work - 1;  // the work buffer stays terminated
    HWGetConfigureValue(section, static_cast<uint32_t>(std::strlen(section)), kKey, sizeof kKey - 1, work, &length);
    CopyName(G_apu8IFName[k - 1], work);
  }
  return 0;
}

void NetUpdateNICName(uint8_t nic, const char* name) {
  if (nic >= kMaxNICs || name == nullptr) return;
  CopyName(G_apu8IFName[nic], name);
}

uint32_t LANCfgAssign(uint8_t nic, const LANIPCfgInfo* info) {
  if (nic >= S_u8NICNum || info == nullptr || S_psNICInfoTable == nullptr) return kNetFailure;
  NICInfoTableEntry& block = S_psNICInfoTable[nic];
  block.ipv4Address = HostOrderOf(info->ipv4Address);
  block.subnetMask = HostOrderOf(info->subnetMask);
  block.gateway = HostOrderOf(info->gatewayAddress);
  std::memcpy(block.mac, info->mac, kLANMACBytes);
  block.addressSource = info->addressSource;
  block.ttl = info->ttl;
  block.headerFlags = info->headerFlags;
  block.precedence = info->typeOfService;
  return kNetOk;
}

uint32_t PORLUX_UpdateNICInfoTable(uint8_t nic, uint32_t address, uint32_t /*mask*/, uint32_t gateway) {
  NICInfoTableEntry* block = NetNICBlock(nic);
  if (block == nullptr) return 0;
  block->ipv4Address = address;
  block->gateway = gateway;
  return 0;
}

uint32_t PORLUX_LANCfgInit(void) {
  LANChannelUpdateAbsIfs();
  const uint8_t n = static_cast<uint8_t>(LANGetChannelInstNum());
  for (uint8_t d = 0; d < n && G_asLANIPCfgInfo != nullptr; ++d) {
    const LANAbsIfDesc& desc = G_psLANAbsIfDescTable[d];
    NetIfConfig config{};
    if (qorv_porlux_ifconfget(desc.absIfId, &config) != kNetMgrOk) {
      if (desc.absIfId != kNoAbsIf) {
        LOG_TRACE(kLogSyslog, kLogWarning, "qorv_porlux_ifconfget is failed, devID is %u, AbsIFID is %u ...\n ", d,
                  desc.absIfId);
      }
      continue;
    }
    LANIPCfgInfo& info = G_asLANIPCfgInfo[d];
    if (d < kMaxNICs) CopyName(G_apu8IFName[d], desc.ifName);
    qorv_porlux_getdefmac(desc.absIfId, info.mac);
    FillAddresses(d, info, config);
    FillVLANAndEnables(d, info, config);
    FillIPv6Header(desc.absIfId, info);
    ApplyIPv4Header(d, info);
    if (LANIPCfgUpdateAllPS(d) != kLANIPCfgOk) {
      LAN_DEBUG_MSG(kLanDebugError, "PORLUX_LANCfgInit()-NIC%d Fail!\n", d);
      return kNetFailure;
    }
  }
  return kNetOk;
}

uint32_t LANCfgInit(void) {
  for (uint8_t nic = 0; nic < S_u8NICNum && G_asLANIPCfgInfo != nullptr; ++nic) {
    LANIPCfgInfo& info = G_asLANIPCfgInfo[nic];
    ConvertIPAddrDataToAu8MSB(NetGetIPAddress(nic), info.ipv4Address);
    NetGetMACAddress(nic, info.mac);
    ConvertIPAddrDataToAu8MSB(NetGetNetMask(nic), info.subnetMask);
    ConvertIPAddrDataToAu8MSB(static_cast<uint32_t>(NetGetGateWayAddress(nic)), info.gatewayAddress);
    ARPPacketSend(nic, info.gatewayMAC, info.gatewayAddress);
    info.addressSource = kAddressSourceStatic;
    NetSetIPV4Header(nic, kStartTTL, kStartHeaderFlags, kStartPrecedence);
    info.ttl = kStartTTL;
    info.headerFlags = kStartHeaderFlags;
    info.typeOfService = kStartPrecedence;
    if (LANIPCfgUpdateAllPS(nic) != kLANIPCfgOk) {
      std::printf("LANCfgInit()-%d Fail!\n", nic);
      return kNetFailure;
    }
  }
  return kNetOk;
}

uint32_t NetProtocolInit(uint32_t options, void* nicBlocks) {
  NetGetNICName();
  if (G_Socket < 0) G_Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  PORLUX_LANCfgInit();
  S_psNICInfoTable = static_cast<NICInfoTableEntry*>(nicBlocks);
  for (uint8_t nic = 0; nic < S_u8NICNum && S_psNICInfoTable != nullptr; ++nic) {
    new (&S_psNICInfoTable[nic]) NICInfoTableEntry{};
  }
  NetGetRouteTable();
  for (uint8_t nic = 0; nic < S_u8NICNum && S_psNICInfoTable != nullptr; ++nic) StartNIC(nic, options);
  return 0;
}

uint32_t NetSetICMPEnabled(void) {
  SetICMPSwitches("0");
  return 0;
}

uint32_t NetSetICMPDisabled(void) {
  SetICMPSwitches("1");
  return 0;
}
