// The pull-back after the network manager committed a change: every device's record and stored modules are
// brought in line with what its interface really got, so that they show the applied state and not the one
// requested.
#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "core/log.h"
#include "ipmistack/network.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"

namespace {

constexpr const char* szInvalidIPv4Addr = "0.0.0.0";  // the network manager's text for no address
constexpr int kAddressRetries = 3;
constexpr std::chrono::seconds kAddressWait{1};
constexpr std::chrono::milliseconds kApplyPoll{10};
constexpr uint8_t kVLANEnabledBit = 0x80;
constexpr uint8_t kPriorityLimit = 8;
constexpr uint8_t kParamAddress = 3;
constexpr uint8_t kParamMask = 6;
constexpr uint8_t kParamGateway = 12;
constexpr uint8_t kParamEnables = 51;
constexpr uint8_t kParamTrafficClass = 52;
constexpr uint8_t kParamHopLimit = 53;
constexpr uint8_t kParamRouterFirst = 65;  // address, MAC, prefix length, prefix value; the second router at 69
constexpr uint8_t kRouterParams = 4;
constexpr uint8_t kIPv4Only = 0;
constexpr uint8_t kIPv6Only = 1;
constexpr uint8_t kBothFamilies = 2;

bool ReadCurrent(uint8_t devId, uint8_t absIf, NetIfConfig& current) {
  if (qorv_porlux_ifconfget(absIf, &current) != kNetMgrOk) {
    LOG_TRACE(kLogSyslog, kLogWarning, "%s-lan channel-%d get PORLUXIFConfig fail, return\n", "LANEventNetChangeCfg",
              devId);
    return false;
  }
  // A DHCP interface may still be waiting for its lease: give it a few seconds.
  for (int retry = 0; retry < kAddressRetries; ++retry) {
    if (current.ifState == kNetStateOff || std::strcmp(current.ipv4Address, szInvalidIPv4Addr) != 0) break;
    std::this_thread::sleep_for(kAddressWait);
    if (qorv_porlux_ifconfget(absIf, &current) != kNetMgrOk) return false;
  }
  return true;
}

void PullVLAN(uint8_t devId, const NetIfConfig& current) {
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  if (current.vlanState != 0 || current.vlanId != 0) {
    uint8_t low = info.vlanIdLow;
    uint8_t high = static_cast<uint8_t>(info.vlanIdHigh & ~kVLANEnabledBit);
    if (current.vlanId != 0) {
      low = static_cast<uint8_t>(current.vlanId & 0xFF);
      high = static_cast<uint8_t>((current.vlanId >> 8) & ~kVLANEnabledBit);
    }
    const bool stateKnown = current.vlanState == kNetStateOn || current.vlanState == kNetStateOff;
    const bool enabled = current.vlanState == kNetStateOn || (!stateKnown && (info.vlanIdHigh & kVLANEnabledBit) != 0);
    LANIPCfgSetVLANID(devId, low, static_cast<uint8_t>(high | (enabled ? kVLANEnabledBit : 0)));
  }
  if (current.vlanPriority < kPriorityLimit) LANIPCfgSetVLANPriority(devId, current.vlanPriority);
}

// Host order, 0 for an empty or unparsable text.
uint32_t HostOrderOf(const char* text) {
  in_addr address{};
  if (text[0] == '\0' || inet_aton(text, &address) == 0) return 0;
  return ntohl(address.s_addr);
}

void StoreDotted(uint8_t devId, uint8_t parameter, const char* text) {
  in_addr address{};
  if (text[0] == '\0' || inet_aton(text, &address) == 0) return;
  uint8_t bytes[kIPv4Bytes];
  std::memcpy(bytes, &address.s_addr, sizeof bytes);
  LANIPCfgSetIPRelativeParam(devId, parameter, bytes);
}

// The source the interface runs on; static sources wait for the comparison with the stored one.
uint8_t PullAddresses(uint8_t devId, const NetIfConfig& current) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  const uint16_t flags = current.addrFlags;
  const bool otherOnStatic = (flags & kNetAddrFlagOtherProtocol) != 0 && (flags & kNetAddrFlagOtherOnStatic) != 0;
  const uint32_t address = HostOrderOf(current.ipv4Address);
  const uint32_t mask = HostOrderOf(current.ipv4Mask);
  const uint32_t gateway = HostOrderOf(current.ipv4Gateway);
  if ((flags & kNetAddrFlagDHCP) == 0 || otherOnStatic) {
    uint8_t source = kAddressSourceStatic;
    if ((flags & kNetAddrFlagOtherOnStatic) != 0) {
      source = kAddressSourceOther;
      info.addressSource = source;
      info.sourceDetail |= 0x01;
    } else {
      info.sourceDetail &= static_cast<uint8_t>(~0x01);
    }
    StoreDotted(devId, kParamMask, current.ipv4Mask);
    StoreDotted(devId, kParamGateway, current.ipv4Gateway);
    StoreDotted(devId, kParamAddress, current.ipv4Address);
    UpdateNicInfo(devId);
    PORLUX_UpdateNICInfoTable(devId, address, mask, gateway);
    return source;
  }
  info.addressSource = (flags & kNetAddrFlagOtherProtocol) != 0 ? kAddressSourceOther : kAddressSourceDHCP;
  info.sourceDetail &= static_cast<uint8_t>(~0x01);
  const uint32_t values[3] = {address, mask, gateway};
  DHCPStateChangeSetIP(devId, values);
  PORLUX_UpdateNICInfoTable(devId, address, mask, gateway);
  return info.addressSource;
}

void StoreIPv6Text(uint8_t devId, uint8_t parameter, const char* text, bool logInvalid) {
  uint8_t address[kIPv6AddressBytes];
  if (inet_pton(AF_INET6, text, address) != 1) {
    if (logInvalid) LOG_TRACE(kLogSyslog, kLogWarning, "%s - invalid IPv6 LLA [%s]\n", "LANEventNetChangeCfg", text);
    return;
  }
  OnSetLANConfigIPRelativeParam_IPv6(devId, parameter, address);
}

void StoreU16(uint8_t devId, uint8_t parameter, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  OnSetLANConfigIPRelativeParam_IPv6(devId, parameter, bytes);
}

void PullIPv6(uint8_t devId, const NetIfConfig& current) {
  if (current.ipv6State != kNetStateOn) return;
  StoreIPv6Text(devId, kLANParamIPv6Address, current.ipv6LinkLocal, true);
  StoreU16(devId, kLANParamIPv6PrefixLength, current.ipv6PrefixLength);
  for (uint8_t r = 0; r < kNetRouters; ++r) {
    const NetIfRouter& router = current.staticRouters[r];
    const auto first = static_cast<uint8_t>(kParamRouterFirst + r * kRouterParams);
    StoreIPv6Text(devId, first, router.address, false);
    OnSetLANConfigIPRelativeParam_IPv6(devId, static_cast<uint8_t>(first + 1), router.mac);
    StoreU16(devId, static_cast<uint8_t>(first + 2), router.prefixLength);
    StoreIPv6Text(devId, static_cast<uint8_t>(first + 3), router.prefix, false);
  }
  UpdateNicInfo_IPv6(devId);
}

void PullEnables(uint8_t devId, uint8_t absIf, const NetIfConfig& current) {
  uint8_t enables = kBothFamilies;
  if (current.ipv6State == kNetStateOff) {
    enables = kIPv4Only;
    if (current.ipv4State == kNetStateOff) {
      LOG_TRACE(kLogSyslog, kLogWarning, "Neither IPv4 addressing nor IPv6 addressing is enabled.\n");
    }
  } else if (current.ipv4State == kNetStateOff) {
    enables = kIPv6Only;
  }
  const uint8_t enableByte[1] = {enables};
  OnSetLANConfigIPRelativeParam_IPv6(devId, kParamEnables, enableByte);
  uint8_t value[1] = {0};
  if (qorv_porlux_ifconfv6_traffic_class_get(absIf, &value[0]) == kNetMgrOk) {
    OnSetLANConfigIPRelativeParam_IPv6(devId, kParamTrafficClass, value);
  }
  if (qorv_porlux_ifconfv6_hop_limit_get(absIf, &value[0]) == kNetMgrOk) {
    OnSetLANConfigIPRelativeParam_IPv6(devId, kParamHopLimit, value);
  }
}

void StoreStaticSource(uint8_t devId, uint8_t source) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  if (source == info.addressSource || G_asDelayApplySM[devId].state == kDelayApplyApplying) return;
  uint8_t misc[kMiscModuleBytes];
  LANIPCfgPackMiscData(devId, misc);
  misc[0] = source;
  const uint16_t offset =
      static_cast<uint16_t>(devId * kLANIPCfgPSRecordBytes + au16LANIPCfgModuleOffsetTable[kModuleMisc]);
  if (LANIPCfgUpdatePS(offset, kMiscModuleBytes, misc) == kLANIPCfgOk) info.addressSource = source;
}

void PullDevice(uint8_t devId, uint8_t absIf, const NetIfConfig& current) {
  while (G_asDelayApplySM[devId].state == kDelayApplyApplying) std::this_thread::sleep_for(kApplyPoll);
  if (current.mtu != 0) G_pu16CurrentMTU[devId] = current.mtu;
  NetUpdateNICName(devId, G_psLANAbsIfDescTable[devId].ifName);
  PullVLAN(devId, current);
  const uint8_t source = PullAddresses(devId, current);
  PullIPv6(devId, current);
  PullEnables(devId, absIf, current);
  LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  std::memcpy(info.mac, current.mac, kLANMACBytes);
  StoreStaticSource(devId, source);
  if (current.arpReply == kNetArpReplyOn) {
    info.arpControl |= kArpReplies;
  } else {
    info.arpControl &= static_cast<uint8_t>(~kArpReplies);
  }
}

}  // namespace

void LANEventNetChangeCfg(void) {
  if (G_asLANIPCfgInfo == nullptr || G_psLANAbsIfDescTable == nullptr || G_asDelayApplySM == nullptr) return;
  const uint8_t n = static_cast<uint8_t>(LANGetChannelInstNum());
  for (uint8_t d = 0; d < n; ++d) {
    const uint8_t absIf = G_psLANAbsIfDescTable[d].absIfId;
    if (absIf == kNoAbsIf) continue;
    NetIfConfig current{};
    if (!ReadCurrent(d, absIf, current)) return;
    PullDevice(d, absIf, current);
  }
  S_u8IPSettingInProgress = 0;
}
