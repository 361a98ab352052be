// LAN IPv6 parameters 50-79. Unlike the IPv4 settings they are committed to the network manager at once; the
// record's copy follows with the pull-back after the commit. The DHCPv6 DUID arrives in blocks of 16 bytes,
// gathered here until the last one the DUID needs.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/network.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"  // kNetAddressValid
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"

namespace {

constexpr uint8_t kParamSupport = 50;
constexpr uint8_t kParamAddressingEnables = 51;
constexpr uint8_t kParamTrafficClass = 52;
constexpr uint8_t kParamHopLimit = 53;
constexpr uint8_t kParamStatus = 55;
constexpr uint8_t kParamStaticAddress = 56;
constexpr uint8_t kParamDUIDStorageLength = 57;
constexpr uint8_t kParamDUID = 58;
constexpr uint8_t kParamDynamicAddress = 59;
constexpr uint8_t kParamDUIDStorageLengthAlso = 60;
constexpr uint8_t kParamDUIDAlso = 61;
constexpr uint8_t kParamDHCPv6Timing = 62;
constexpr uint8_t kParamRouterControl = 64;
constexpr uint8_t kParamRouter1Address = 65;
constexpr uint8_t kParamRouter2PrefixValue = 72;
constexpr uint8_t kParamDynamicRouterSets = 73;
constexpr uint8_t kParamDynamicRouterAddress = 74;
constexpr uint8_t kParamDynamicRouterMAC = 75;
constexpr uint8_t kParamDynamicRouterPrefixLength = 76;
constexpr uint8_t kParamDynamicRouterPrefixValue = 77;
constexpr uint8_t kParamNDTiming = 79;

constexpr uint8_t kParamsPerRouter = 4;
constexpr uint8_t kRouterFieldAddress = 0;
constexpr uint8_t kRouterFieldMAC = 1;
constexpr uint8_t kRouterFieldPrefixLength = 2;
constexpr uint8_t kRouterFieldPrefixValue = 3;

constexpr uint8_t kEnablesIPv4Only = 0;
constexpr uint8_t kEnablesIPv6Only = 1;
constexpr uint8_t kEnablesBoth = 2;

constexpr uint8_t kSupportBits = 0x07;  // IPv6 only, IPv4 and IPv6, IPv6 alert destinations
constexpr uint8_t kStaticAddressCount = 1;
constexpr uint8_t kDynamicAddressCount = 17;
constexpr uint8_t kDHCPv6AndSLAAC = 0x03;
constexpr uint8_t kDUIDStorageBlocks = 9;
constexpr uint8_t kDynamicRouterSets = 2;

constexpr uint8_t kAddressTypeEnable = 0x80;
constexpr uint8_t kAddressTypeReserved = 0x7F;
constexpr uint8_t kAddressTypeSLAAC = 1;
constexpr uint8_t kAddressTypeDHCPv6 = 2;
constexpr uint8_t kEntryStatic = 0;
constexpr uint8_t kEntryDHCPv6 = 1;
constexpr uint8_t kEntryFirstSLAAC = 2;
constexpr uint8_t kDynamicSelectorDHCPv6 = 18;
constexpr uint8_t kEntryKindWritten = 2;
constexpr uint8_t kRouterControlReserved = 0xFC;
constexpr uint8_t kRouterControlStatic = 0x01;
constexpr uint8_t kRouterControlDynamic = 0x02;
constexpr uint8_t kNoDynamicRouter = 0xFF;
constexpr uint16_t kIPv6PrefixBitsMax = 128;

// The DUID staging area: one for the module, shared by all devices.
constexpr uint8_t kDUIDBlockBytes = 16;
constexpr uint8_t kDUIDBlocks = 9;
constexpr uint8_t kDUIDLastBlock = kDUIDBlocks - 1;
constexpr uint8_t kDUIDFirstBlockBytes = kDUIDBlockBytes - 1;  // block 0 carries the length byte first
struct DUIDStaging {
  uint8_t buffer[kNetDUIDBufferBytes];  // byte 0 the length, then the DUID
  uint32_t received[kDUIDBlocks];
  uint8_t blocksNeeded;
};
DUIDStaging S_sDUIDStaging{};

bool InProgress() { return S_u8IPSettingInProgress != 0; }
uint8_t AbsIf(uint8_t devId) { return G_psLANAbsIfDescTable[devId].absIfId; }
LANIPCfgInfo& Record(uint8_t devId) { return G_asLANIPCfgInfo[devId]; }

// The refusals every immediate setter and interface read begins with.
uint8_t ImmediateRefusal(uint8_t devId) {
  if (InProgress()) return kCcBusy;
  if (AbsIf(devId) == kNoAbsIf) return kCcNotSupportedInPresentState;
  return kCcOk;
}

std::optional<NetIfConfig> FreshRecord() {
  NetIfConfig record{};
  uint32_t size = sizeof record;
  if (qorv_porlux_ifconfdatainit(&record, &size) != kNetMgrOk) return std::nullopt;
  return record;
}

uint8_t Commit(uint8_t devId, const NetIfConfig& record) {
  const int32_t status = qorv_porlux_ifconfset(AbsIf(devId), &record);
  if (status != kNetMgrOk) return PORLUXStatusToIPMICompCode(status);
  LANEnableRecoverProc(1);
  return kCcOk;
}

bool AddressToText(const uint8_t* address, char (&text)[kNetIPv6TextBytes]) {
  std::memset(text, 0, sizeof text);
  return inet_ntop(AF_INET6, address, text, sizeof text) != nullptr;
}

bool TextToAddress(const char (&text)[kNetIPv6TextBytes], uint8_t (&address)[kIPv6AddressBytes]) {
  char terminated[kNetIPv6TextBytes + 1] = {};
  std::memcpy(terminated, text, sizeof text);
  return inet_pton(AF_INET6, terminated, address) == 1;
}

// Reads the interface for a get; C0h when the manager cannot answer.
uint8_t ReadInterface(uint8_t devId, NetIfConfig& config) {
  if (qorv_porlux_ifconfget(AbsIf(devId), &config) == kNetMgrOk) return kCcOk;
  LOG_TRACE(kLogSyslog, kLogWarning, "qorv_porlux_ifconfget is failed, devID is %u, AbsIFID is %u ...\n ", devId,
            AbsIf(devId));
  return kCcBusy;
}

uint8_t PORLUX_OnLANSetIPv6IPv4AddressingEnables(uint8_t devId, const LANCfgAccessRequest& request) {
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  std::optional<NetIfConfig> record = FreshRecord();
  if (!record) return kCcUnspecified;
  struct EnablesRow {
    uint8_t value;
    uint8_t ipv4State;
    uint8_t ipv6State;
  };
  static constexpr EnablesRow kEnables[] = {
      {kEnablesIPv4Only, kNetStateOn, kNetStateOff},
      {kEnablesIPv6Only, kNetStateOff, kNetStateOn},
      {kEnablesBoth, kNetStateOn, kNetStateOn},
  };
  const EnablesRow* row = nullptr;
  for (const EnablesRow& candidate : kEnables) {
    if (candidate.value == request.data[0]) row = &candidate;
  }
  if (row == nullptr) return kCcInvalidDataField;
  if (!LANIPv6FitsMtu(devId, std::nullopt, row->ipv6State == kNetStateOn)) return kCcInvalidDataField;
  record->ipv4State = row->ipv4State;
  record->ipv6State = row->ipv6State;
  return Commit(devId, *record);
}

// Traffic class and hop limit have calls of their own; the record takes them at once.
uint8_t PORLUX_OnLANSetHeaderStaticParam_IPv6(uint8_t devId, const LANCfgAccessRequest& request) {
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  const uint8_t value = request.data[0];
  const int32_t status = request.parameter == kParamTrafficClass
                             ? qorv_porlux_ifconfv6_traffic_class_set(AbsIf(devId), value)
                             : qorv_porlux_ifconfv6_hop_limit_set(AbsIf(devId), value);
  if (status != kNetMgrOk) return kCcUnspecified;
  OnSetLANConfigIPRelativeParam_IPv6(devId, request.parameter, std::span<const uint8_t>(request.data, 1));
  return kCcOk;
}

// Data: set selector, address type, 16-byte address, prefix length, address status.
uint8_t PORLUX_OnLANSetStaticAddressConfig_IPv6(uint8_t devId, const LANCfgAccessRequest& request) {
  ByteReader in(request.data, sizeof request.data);
  const uint8_t selector = in.U8();
  const uint8_t type = in.U8();
  const std::span<const uint8_t> address = in.Bytes(kIPv6AddressBytes);
  const uint8_t prefixLength = in.U8();
  const uint8_t status = in.U8();
  if (selector != 0) return kCcParameterOutOfRange;
  if ((type & kAddressTypeReserved) != 0) return kCcInvalidDataField;
  // An enabled address the interface cannot own is refused here rather than by the kernel during the commit,
  // and so is the unspecified address, which the manager would keep without adding anything.
  const bool unspecified = std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; });
  const bool usable =
      NetIsIPAddrValid_IPv6(address.data()) != kNetAddressInvalid && !unspecified && prefixLength <= kIPv6PrefixBitsMax;
  if ((type & kAddressTypeEnable) != 0 && !usable) return kCcInvalidDataField;
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  std::optional<NetIfConfig> record = FreshRecord();
  if (!record) return kCcUnspecified;
  NetIfIPv6Entry& entry = record->ipv6Addresses[kEntryStatic];
  if (!AddressToText(address.data(), entry.address)) return kCcUnspecified;
  const bool enable = (type & kAddressTypeEnable) != 0;
  record->ipv6Flags = enable ? kNetIPv6FlagStatic : 0;
  record->ipv6FlagsMask |= kNetIPv6FlagStatic;
  entry.enable = enable ? kNetStateOn : kNetStateOff;
  entry.prefixLength = static_cast<uint16_t>(prefixLength | status << 8);
  entry.reserved = 0;
  entry.kind = kEntryKindWritten;
  return Commit(devId, *record);
}

uint8_t PORLUX_OnLANSetRouterAddressConfigureControl_IPv6(uint8_t devId, const LANCfgAccessRequest& request) {
  const uint8_t value = request.data[0];
  if ((value & kRouterControlReserved) != 0) return kCcInvalidDataField;
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  std::optional<NetIfConfig> record = FreshRecord();
  if (!record) return kCcUnspecified;
  record->routerConfig = static_cast<uint8_t>(((value & kRouterControlStatic) != 0 ? kNetRouterStatic : 0) |
                                              ((value & kRouterControlDynamic) != 0 ? kNetRouterDynamic : 0));
  return Commit(devId, *record);
}

uint8_t RouterField(uint8_t parameter) { return (parameter - kParamRouter1Address) % kParamsPerRouter; }
uint8_t RouterIndex(uint8_t parameter) { return (parameter - kParamRouter1Address) / kParamsPerRouter; }

size_t RouterValueBytes(uint8_t field) {
  if (field == kRouterFieldMAC) return kLANMACBytes;
  if (field == kRouterFieldPrefixLength) return sizeof(uint16_t);
  return kIPv6AddressBytes;
}

// A router address the record would refuse, a group MAC or a prefix longer than an address would be kept by
// the manager and never read back: they are refused before the commit.
bool UsableRouterValue(uint8_t field, std::span<const uint8_t> value) {
  switch (field) {
    case kRouterFieldAddress:
      return NetIsIPAddrValid_IPv6(value.data()) != kNetAddressInvalid;
    case kRouterFieldMAC:
      return !IsGroupMAC(value.data());
    case kRouterFieldPrefixLength:
      return ByteReader(value).U16Le() <= kIPv6PrefixBitsMax;
    default:
      return true;
  }
}

// Parameters 65-72: address, MAC, prefix length and prefix value of static router 1, then of router 2.
uint8_t PORLUX_OnLANSetStaticRouterConfig_IPv6(uint8_t devId, const LANCfgAccessRequest& request) {
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  std::optional<NetIfConfig> record = FreshRecord();
  if (!record) return kCcUnspecified;
  const uint8_t field = RouterField(request.parameter);
  NetIfRouter& router = record->staticRouters[RouterIndex(request.parameter)];
  const std::span<const uint8_t> value(request.data, RouterValueBytes(field));
  if (!UsableRouterValue(field, value)) return kCcInvalidDataField;
  switch (field) {
    case kRouterFieldAddress:
      if (!AddressToText(value.data(), router.address)) return kCcUnspecified;
      break;
    case kRouterFieldMAC:
      std::memcpy(router.mac, value.data(), kLANMACBytes);
      break;
    case kRouterFieldPrefixLength:
      router.prefixLength = ByteReader(value).U16Le();
      break;
    default:
      if (!AddressToText(value.data(), router.prefix)) return kCcUnspecified;
      break;
  }
  const uint8_t cc = Commit(devId, *record);
  if (cc != kCcOk) return cc;
  // The manager holds the value now; the pull-back brings the record in line should this store refuse it.
  OnSetLANConfigIPRelativeParam_IPv6(devId, request.parameter, value);
  return kCcOk;
}

void ClearDUIDStaging() { S_sDUIDStaging = DUIDStaging{}; }

size_t DUIDBlockOffset(uint8_t block) { return block * size_t{kDUIDBlockBytes} - 1; }

// The DUID bytes of a block that lie within the DUID's length.
size_t DUIDBlockBytes(uint8_t block, size_t length) {
  if (block == 0) return std::min<size_t>(length, kDUIDFirstBlockBytes);
  const size_t offset = DUIDBlockOffset(block);
  return offset >= length ? 0 : std::min<size_t>(kDUIDBlockBytes, length - offset);
}

bool DUIDComplete() {
  // Without block 0 the length is not known: nothing can be committed yet.
  if (S_sDUIDStaging.blocksNeeded == 0) return false;
  for (uint8_t block = 0; block < S_sDUIDStaging.blocksNeeded; ++block) {
    if (S_sDUIDStaging.received[block] == 0) return false;
  }
  return true;
}

// Gathers one block; C9h for a refused length.
uint8_t StageDUIDBlock(uint8_t block, ByteReader& in) {
  uint8_t* const duid = S_sDUIDStaging.buffer + 1;
  if (block == 0) {
    ClearDUIDStaging();
    const uint8_t length = in.U8();
    if (length == 0 || length > kNetDUIDMaxBytes) return kCcParameterOutOfRange;
    S_sDUIDStaging.buffer[0] = length;
    S_sDUIDStaging.blocksNeeded = static_cast<uint8_t>((length + 1 + kDUIDBlockBytes - 1) / kDUIDBlockBytes);
    const std::span<const uint8_t> bytes = in.Bytes(DUIDBlockBytes(0, length));
    std::memcpy(duid, bytes.data(), bytes.size());
  } else {
    const std::span<const uint8_t> bytes = in.Bytes(DUIDBlockBytes(block, S_sDUIDStaging.buffer[0]));
    if (!bytes.empty()) std::memcpy(duid + DUIDBlockOffset(block), bytes.data(), bytes.size());
  }
  S_sDUIDStaging.received[block] = 1;
  return kCcOk;
}

// Parameters 58 and 61 both address the one DUID the manager keeps per interface.
uint8_t PORLUX_OnLANSetDHCPv6DUIDs_IPv6(uint8_t devId, const LANCfgAccessRequest& request) {
  if (request.parameter != kParamDUID && request.parameter != kParamDUIDAlso) return kCcNotSupportedInPresentState;
  ByteReader in(request.data, sizeof request.data);
  const uint8_t selector = in.U8();
  const uint8_t block = in.U8();
  if (selector != 0 || block > kDUIDLastBlock) return kCcParameterOutOfRange;
  if (InProgress()) return kCcBusy;
  if (AbsIf(devId) == kNoAbsIf) {
    ClearDUIDStaging();
    return kCcNotSupportedInPresentState;
  }
  if (const uint8_t cc = StageDUIDBlock(block, in); cc != kCcOk) return cc;
  if (!DUIDComplete()) return kCcOk;  // more blocks are expected
  const int32_t status = qorv_porlux_ifconfv6_duid_set(AbsIf(devId), 0, S_sDUIDStaging.buffer);
  ClearDUIDStaging();
  if (status != kNetMgrOk) return PORLUXStatusToIPMICompCode(status);
  LANEnableRecoverProc(1);
  return kCcOk;
}

}  // namespace

namespace {

uint8_t GetConstant(uint8_t value, ByteWriter& out) {
  out.U8(value);
  return kCcOk;
}

uint8_t GetSupport(uint8_t, const LANCfgAccessRequest&, ByteWriter& out) { return GetConstant(kSupportBits, out); }
uint8_t GetDUIDStorageLength(uint8_t, const LANCfgAccessRequest&, ByteWriter& out) {
  return GetConstant(kDUIDStorageBlocks, out);
}
uint8_t GetNDTiming(uint8_t, const LANCfgAccessRequest&, ByteWriter& out) { return GetConstant(0, out); }
uint8_t GetDHCPv6Timing(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  return GetConstant(Record(devId).dhcpv6TimingSupport, out);
}

uint8_t GetHeaderByte(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out) {
  const LANIPCfgInfo& info = Record(devId);
  if (request.parameter == kParamAddressingEnables) return GetConstant(info.addressingEnables, out);
  if (request.parameter == kParamTrafficClass) return GetConstant(info.ipv6TrafficClass, out);
  return GetConstant(info.ipv6HopLimit, out);
}

uint8_t GetStatus(uint8_t, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U8(kStaticAddressCount).U8(kDynamicAddressCount).U8(kDHCPv6AndSLAAC);
  return kCcOk;
}

// An address entry on the wire: the 16 address bytes, the prefix length's low byte, the status.
uint8_t PutEntry(const NetIfIPv6Entry& entry, ByteWriter& out) {
  uint8_t address[kIPv6AddressBytes] = {};
  if (!TextToAddress(entry.address, address)) return kCcUnspecified;
  out.Bytes(address).U8(static_cast<uint8_t>(entry.prefixLength)).U8(entry.status);
  return kCcOk;
}

uint8_t PORLUX_OnLANGetStaticAddressConfig_IPv6(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out) {
  if (request.setSelector != 0) return kCcParameterOutOfRange;
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  NetIfConfig config{};
  if (const uint8_t cc = ReadInterface(devId, config); cc != kCcOk) return cc;
  out.U8(0).U8((config.ipv6Flags & kNetIPv6FlagStatic) != 0 ? kAddressTypeEnable : 0);
  return PutEntry(config.ipv6Addresses[kEntryStatic], out);
}

// Selectors 0-17 are the SLAAC addresses, 18 the DHCPv6 address.
uint8_t PORLUX_OnLANGetDynamicDHCPSLAACAddress_IPv6(uint8_t devId, const LANCfgAccessRequest& request,
                                                    ByteWriter& out) {
  const uint8_t selector = request.setSelector;
  if (selector > kDynamicSelectorDHCPv6) return kCcParameterOutOfRange;
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  NetIfConfig config{};
  if (const uint8_t cc = ReadInterface(devId, config); cc != kCcOk) return cc;
  if (config.ipv6State != kNetStateOn) return kCcNotSupportedInPresentState;
  const bool dhcp = selector == kDynamicSelectorDHCPv6;
  out.U8(selector).U8(dhcp ? kAddressTypeDHCPv6 : kAddressTypeSLAAC);
  return PutEntry(config.ipv6Addresses[dhcp ? kEntryDHCPv6 : kEntryFirstSLAAC + selector], out);
}

uint8_t PORLUX_OnLANGetRouterAddressConfigureControl_IPv6(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  NetIfConfig config{};
  if (const uint8_t cc = ReadInterface(devId, config); cc != kCcOk) return cc;
  const uint8_t value =
      static_cast<uint8_t>(((config.routerConfig & kNetRouterStatic) != 0 ? kRouterControlStatic : 0) |
                           ((config.routerConfig & kNetRouterDynamic) != 0 ? kRouterControlDynamic : 0));
  return GetConstant(value, out);
}

uint8_t GetStaticRouter(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out) {
  const LANIPv6StaticRouter& router = Record(devId).routers[RouterIndex(request.parameter)];
  switch (RouterField(request.parameter)) {
    case kRouterFieldAddress:
      out.Bytes(router.address);
      break;
    case kRouterFieldMAC:
      out.Bytes(router.mac);
      break;
    case kRouterFieldPrefixLength:
      out.U16Le(router.prefixLength);
      break;
    default:
      out.Bytes(router.prefixValue);
      break;
  }
  return kCcOk;
}

uint8_t GetDynamicRouterSets(uint8_t, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U8(0).U8(kDynamicRouterSets);
  return kCcOk;
}

// An address text of a dynamic router entry; all zeros when the entry holds no router.
uint8_t PutRouterAddress(const char (&text)[kNetIPv6TextBytes], bool none, ByteWriter& out) {
  uint8_t address[kIPv6AddressBytes] = {};
  if (!TextToAddress(text, address)) return kCcUnspecified;
  if (none) std::memset(address, 0, sizeof address);
  out.Bytes(address);
  return kCcOk;
}

uint8_t PORLUX_OnLANGetDynamicRouterConfig_IPv6(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out) {
  const uint8_t selector = request.setSelector;
  if (selector >= kDynamicRouterSets) return kCcParameterOutOfRange;
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  NetIfConfig config{};
  if (const uint8_t cc = ReadInterface(devId, config); cc != kCcOk) return cc;
  if (config.ipv6State != kNetStateOn) return kCcNotSupportedInPresentState;
  const NetIfRouter& router = config.dynamicRouters[selector];
  const bool none = static_cast<uint8_t>(router.prefixLength) == kNoDynamicRouter;
  out.U8(selector);
  switch (request.parameter) {
    case kParamDynamicRouterAddress:
      return PutRouterAddress(router.address, none, out);
    case kParamDynamicRouterMAC:
      none ? out.Fill(kLANMACBytes, 0) : out.Bytes(router.mac);
      return kCcOk;
    case kParamDynamicRouterPrefixLength:
      out.U16Le(router.prefixLength);
      return kCcOk;
    case kParamDynamicRouterPrefixValue:
      return PutRouterAddress(router.prefix, none, out);
    default:
      return kCcInvalidDataField;
  }
}

// 18 bytes: the selectors, then block 0 the length and the first 15 DUID bytes, block n 16 bytes from 16n - 1,
// as far as the DUID reaches.
uint8_t PORLUX_OnLANGetDHCPv6DUIDs_IPv6(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out) {
  const uint8_t selector = request.setSelector;
  const uint8_t block = request.data[0];
  if (request.parameter != kParamDUID && request.parameter != kParamDUIDAlso) return kCcNotSupportedInPresentState;
  if (selector != 0 || block > kDUIDLastBlock) return kCcParameterOutOfRange;
  if (const uint8_t refusal = ImmediateRefusal(devId); refusal != kCcOk) return refusal;
  uint8_t buffer[kNetDUIDBufferBytes] = {};
  if (qorv_porlux_ifconfv6_duid_get(AbsIf(devId), 0, buffer) != kNetMgrOk) {
    LOG_TRACE(kLogSyslog, kLogWarning, "qorv_porlux_ifconfv6_duid_get is failed, devID is %u, AbsIFID is %u ...\n ",
              devId, AbsIf(devId));
    return kCcBusy;
  }
  constexpr size_t kDUIDAnswerBytes = 18;
  uint8_t answer[kDUIDAnswerBytes] = {};
  ByteWriter data(answer, sizeof answer);
  data.U8(selector).U8(block);
  const size_t length = std::min<size_t>(buffer[0], kNetDUIDMaxBytes);
  const size_t count = DUIDBlockBytes(block, length);
  const size_t offset = block == 0 ? 0 : DUIDBlockOffset(block);
  if (block == 0) data.U8(buffer[0]);
  data.Bytes(std::span<const uint8_t>(buffer + 1 + offset, count));
  out.Bytes(answer);
  return kCcOk;
}

struct IPv6Row {
  uint8_t first;
  uint8_t last;
  LANSetFn set;
  LANGetFn get;
};
constexpr IPv6Row kIPv6Parameters[] = {
    {kParamSupport, kParamSupport, nullptr, GetSupport},
    {kParamAddressingEnables, kParamAddressingEnables, PORLUX_OnLANSetIPv6IPv4AddressingEnables, GetHeaderByte},
    {kParamTrafficClass, kParamHopLimit, PORLUX_OnLANSetHeaderStaticParam_IPv6, GetHeaderByte},
    {kParamStatus, kParamStatus, nullptr, GetStatus},
    {kParamStaticAddress, kParamStaticAddress, PORLUX_OnLANSetStaticAddressConfig_IPv6,
     PORLUX_OnLANGetStaticAddressConfig_IPv6},
    {kParamDUIDStorageLength, kParamDUIDStorageLength, nullptr, GetDUIDStorageLength},
    {kParamDUID, kParamDUID, PORLUX_OnLANSetDHCPv6DUIDs_IPv6, PORLUX_OnLANGetDHCPv6DUIDs_IPv6},
    {kParamDynamicAddress, kParamDynamicAddress, nullptr, PORLUX_OnLANGetDynamicDHCPSLAACAddress_IPv6},
    {kParamDUIDStorageLengthAlso, kParamDUIDStorageLengthAlso, nullptr, GetDUIDStorageLength},
    {kParamDUIDAlso, kParamDUIDAlso, PORLUX_OnLANSetDHCPv6DUIDs_IPv6, PORLUX_OnLANGetDHCPv6DUIDs_IPv6},
    {kParamDHCPv6Timing, kParamDHCPv6Timing, nullptr, GetDHCPv6Timing},
    {kParamRouterControl, kParamRouterControl, PORLUX_OnLANSetRouterAddressConfigureControl_IPv6,
     PORLUX_OnLANGetRouterAddressConfigureControl_IPv6},
    {kParamRouter1Address, kParamRouter2PrefixValue, PORLUX_OnLANSetStaticRouterConfig_IPv6, GetStaticRouter},
    {kParamDynamicRouterSets, kParamDynamicRouterSets, nullptr, GetDynamicRouterSets},
    {kParamDynamicRouterAddress, kParamDynamicRouterPrefixValue, nullptr, PORLUX_OnLANGetDynamicRouterConfig_IPv6},
    {kParamNDTiming, kParamNDTiming, nullptr, GetNDTiming},
};

const IPv6Row* IPv6Parameter(uint8_t parameter) {
  for (const IPv6Row& row : kIPv6Parameters) {
    if (parameter >= row.first && parameter <= row.last) return &row;
  }
  return nullptr;
}

// One value of the record's IPv6 copy; false when the value is refused.
bool StoreAddress(uint8_t (&into)[kIPv6AddressBytes], std::span<const uint8_t> value, bool validate) {
  if (value.size() < kIPv6AddressBytes) return false;
  if (validate && NetIsIPAddrValid_IPv6(value.data()) == kNetAddressInvalid) {
    const uint8_t* a = value.data();
    LOG_TRACE(kLogSyslog, kLogWarning,
              "[RMCP]: %s : invalid IPv6 address, "
              "[%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x%02x%02x:%02x%02x:%02x%02x]\n",
              "OnSetLANConfigIPRelativeParam_IPv6", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
              a[11], a[12], a[13], a[14], a[15]);
    return false;
  }
  std::memcpy(into, value.data(), kIPv6AddressBytes);
  return true;
}

bool StoreRouter(LANIPv6StaticRouter& router, uint8_t field, std::span<const uint8_t> value) {
  ByteReader in(value);
  switch (field) {
    case kRouterFieldAddress:
      return StoreAddress(router.address, value, true);
    case kRouterFieldMAC:
      return in.CopyTo(router.mac);
    case kRouterFieldPrefixLength:
      router.prefixLength = in.U16Le();
      return in.Ok();
    default:
      return StoreAddress(router.prefixValue, value, false);
  }
}

}  // namespace

bool LANIPv6FitsMtu(uint8_t devId, std::optional<uint16_t> mtu, std::optional<bool> ipv6On) {
  NetIfConfig current{};
  // An interface the manager cannot read is refused by the setter's own call to it.
  if (devId >= LANGetChannelInstNum() || qorv_porlux_ifconfget(AbsIf(devId), &current) != kNetMgrOk) return true;
  NetIfConfig staged = current;
  if (G_network_config != nullptr) {
    const std::lock_guard staging(G_LANIPCfgStagingLock);
    staged = G_network_config[devId].ifConfig;
  }
  const uint16_t mtuAfter = mtu.value_or(staged.mtu != 0 ? staged.mtu : current.mtu);
  const uint8_t stateAfter = staged.ipv6State != kNetUnchangedU8 ? staged.ipv6State : current.ipv6State;
  return !ipv6On.value_or(stateAfter == kNetStateOn) || mtuAfter >= kIPv6MinimumMtu;
}

LANSetFn LANIPv6Setter(uint8_t parameter) {
  const IPv6Row* row = IPv6Parameter(parameter);
  return row != nullptr ? row->set : nullptr;
}

LANGetFn LANIPv6Getter(uint8_t parameter) {
  const IPv6Row* row = IPv6Parameter(parameter);
  return row != nullptr ? row->get : nullptr;
}

uint8_t OnSetLANConfigIPRelativeParam_IPv6(uint8_t devId, uint8_t parameter, std::span<const uint8_t> value) {
  if (devId >= LANGetChannelInstNum() || G_asLANIPCfgInfo == nullptr) return kCcInvalidDataField;
  if (G_asDelayApplySM[devId].state == kDelayApplyApplying) {
    LOG_TRACE(kLogSyslog, kLogWarning, "[RMCP]: %s : busy state, could not update LAN data\n",
              "OnSetLANConfigIPRelativeParam_IPv6");
    return kCcBusy;
  }
  LANIPCfgInfo& info = Record(devId);
  ByteReader in(value);
  bool ok = true;
  switch (parameter) {
    case kLANParamIPv6Address:
      ok = StoreAddress(info.ipv6Address, value, true);
      break;
    case kLANParamIPv6PrefixLength:
      info.ipv6PrefixLength = in.U16Le();
      ok = in.Ok();
      break;
    case kParamAddressingEnables:
      info.addressingEnables = in.U8();
      ok = in.Ok();
      break;
    case kParamTrafficClass:
      info.ipv6TrafficClass = in.U8();
      ok = in.Ok();
      break;
    case kParamHopLimit:
      info.ipv6HopLimit = in.U8();
      ok = in.Ok();
      break;
    default:
      if (parameter < kParamRouter1Address || parameter > kParamRouter2PrefixValue) return kCcInvalidDataField;
      ok = StoreRouter(info.routers[RouterIndex(parameter)], RouterField(parameter), value);
      break;
  }
  return ok ? kCcOk : kCcInvalidDataField;
}

uint32_t NetIsIPAddrValid_IPv6(const uint8_t address[16]) {
  constexpr uint8_t kMulticastFirstByte = 0xFF;
  static constexpr uint8_t kLoopback[kIPv6AddressBytes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (address[0] == kMulticastFirstByte) return kNetAddressInvalid;
  return std::memcmp(address, kLoopback, kIPv6AddressBytes) == 0 ? kNetAddressInvalid : kNetAddressValid;
}

uint8_t PORLUXStatusToIPMICompCode(int32_t status) {
  struct StatusRow {
    int32_t first;
    int32_t last;
    uint8_t cc;
  };
  static constexpr StatusRow kStatuses[] = {
      {0, 0, kCcOk},
      {0x1000, 0x1000, kCcBusy},
      {0x10001, 0x10001, kCcOutOfSpace},
      {0x40001, 0x40001, kCcInvalidDataField},
      {0x50000, 0x5FFFF, kCcInvalidDataField},
      {0xA0003, 0xA0003, kCcTimeout},
  };
  for (const StatusRow& row : kStatuses) {
    if (status >= row.first && status <= row.last) return row.cc;
  }
  return kCcUnspecified;
}

// The hook that follows every successful IPv6 commit; nothing needs recovering on this system.
uint32_t LANEnableRecoverProc(uint32_t value) { return value; }
