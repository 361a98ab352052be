// LAN IPv4 parameters: the entry of the LAN configuration data-access codes (set, get, suspend ARPs), the IPv4
// and VLAN setters and getters. What the network manager owns (address, mask, gateway, MAC, source, VLAN) is
// staged for the delayed apply; what this system applies itself is stored at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/network.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "network/lan_channels.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "os/guards.h"
#include "watchdog/watchdog.h"

SuspendARPsRequest G_sSuspendARPsReq{};
std::mutex G_LANIPCfgStagingLock;

namespace {

constexpr uint8_t kParamIPAddress = 3;
constexpr uint8_t kParamAddressSource = 4;
constexpr uint8_t kParamMAC = 5;
constexpr uint8_t kParamSubnetMask = 6;
constexpr uint8_t kParamIPv4Header = 7;
constexpr uint8_t kParamArpControl = 10;
constexpr uint8_t kParamGratuitousInterval = 11;
constexpr uint8_t kParamGateway = 12;
constexpr uint8_t kParamGatewayMAC = 13;
constexpr uint8_t kParamBackupGateway = 14;
constexpr uint8_t kParamBackupGatewayMAC = 15;
constexpr uint8_t kParamVLANId = 20;
constexpr uint8_t kParamVLANPriority = 21;
constexpr uint8_t kParamDestinationVLANTags = 25;

// Offsets within the miscellaneous module.
constexpr size_t kMiscHeaderAt = 1;
constexpr size_t kMiscMaskAt = 4;
constexpr size_t kMiscArpControlAt = 8;
constexpr size_t kMiscIntervalAt = 9;
constexpr size_t kMiscVLANIdAt = 10;
constexpr size_t kMiscVLANPriorityAt = 12;

constexpr uint8_t kVLANEnable = 0x80;
constexpr uint8_t kVLANIdHighBits = 0x7F;
constexpr uint16_t kVLANIdMax = 4095;
constexpr uint8_t kVLANPriorityMax = 7;
constexpr uint8_t kSourceMax = 4;
constexpr uint16_t kSourceFlags = kNetAddrFlagDHCP | kNetAddrFlagOtherProtocol;
constexpr uint8_t kSourceDetailOnStatic = 0x01;
constexpr uint8_t kHeaderFlagsReserved = 0x1F;
constexpr uint8_t kTypeOfServiceReserved = 0x01;
constexpr uint8_t kArpControlReserved = 0xFC;
constexpr uint32_t kIntervalUnitMs = 500;
constexpr uint8_t kSuspendChannelReserved = 0xF0;
constexpr uint8_t kSuspendBitsMax = 3;
constexpr std::chrono::milliseconds kApplyPoll{10};
// Destination VLAN tags: 16 selectors on the wire, 8 destinations here.
constexpr uint8_t kDestinationSelectorLimit = 15;
constexpr uint8_t kDestinationCount = 8;
constexpr uint8_t kDestinationFormatVLAN = 0x10;
constexpr unsigned kPriorityShift = 5;

bool InProgress() { return S_u8IPSettingInProgress != 0; }
bool Applying(uint8_t devId) { return G_asDelayApplySM[devId].state == kDelayApplyApplying; }
uint8_t AbsIf(uint8_t devId) { return G_psLANAbsIfDescTable[devId].absIfId; }
LANIPCfgInfo& Record(uint8_t devId) { return G_asLANIPCfgInfo[devId]; }
NetIfConfig& Staged(uint8_t devId) { return G_network_config[devId].ifConfig; }
bool VLANEnabled(uint8_t devId) { return (Record(devId).vlanIdHigh & kVLANEnable) != 0; }

uint16_t ModuleOffset(uint8_t devId, uint8_t module) {
  return static_cast<uint16_t>(devId * kLANIPCfgPSRecordBytes + au16LANIPCfgModuleOffsetTable[module]);
}

bool WriteModule(uint8_t devId, uint8_t module, const uint8_t* bytes) {
  return LANIPCfgUpdatePS(ModuleOffset(devId, module), au8LANIPCfgModuleSizeTable[module], bytes) == kLANIPCfgOk;
}

// Module 2 with some bytes replaced; the record takes the module only once it is stored.
uint8_t WriteMisc(uint8_t devId, size_t at, std::span<const uint8_t> bytes) {
  uint8_t misc[kMiscModuleBytes] = {};
  LANIPCfgPackMiscData(devId, misc);
  std::memcpy(misc + at, bytes.data(), bytes.size());
  if (!WriteModule(devId, kModuleMisc, misc)) return kCcUnspecified;
  LANIPCfgExtractMiscData(devId, misc);
  return kCcOk;
}

// A gateway module: address and MAC, written together.
uint8_t WriteGateway(uint8_t devId, uint8_t module, uint8_t (&address)[kIPv4Bytes], uint8_t (&mac)[kLANMACBytes],
                     std::span<const uint8_t> newAddress, std::span<const uint8_t> newMAC) {
  uint8_t bytes[kIPv4Bytes + kLANMACBytes] = {};
  ByteWriter(bytes, sizeof bytes).Bytes(newAddress.empty() ? address : newAddress).Bytes(newMAC.empty() ? mac : newMAC);
  if (!WriteModule(devId, module, bytes)) return kCcUnspecified;
  std::memcpy(address, bytes, kIPv4Bytes);
  std::memcpy(mac, bytes + kIPv4Bytes, kLANMACBytes);
  return kCcOk;
}

void StageRequester(NetIfConfig& staged, uint8_t handle) {
  char user[kChannelUserIdBytes] = {};
  std::memset(staged.requester, 0, sizeof staged.requester);
  if (GetChannelUserID(handle, user) != kChannelUserIdOk) {
    LOG_TRACE(kLogSyslog, kLogWarning, "Get channel user id fail!!\n");
    return;
  }
  std::memcpy(staged.requester, user, strnlen(user, sizeof staged.requester - 1));
}

void StageDotted(char (&field)[kNetIPv4TextBytes], std::span<const uint8_t> address) {
  std::memset(field, 0, sizeof field);
  std::snprintf(field, sizeof field, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
}

uint8_t Arm(uint8_t devId) {
  return LANIPCfgSetDirtyFlag(devId, kDirtyInterface) == kDelayedApplyOk ? kCcOk : kCcUnspecified;
}

// Parameters 3, 5, 6, 12.
uint8_t PORLUX_OnSetLANConfigIPRelativeParam(uint8_t devId, const LANCfgAccessRequest& request) {
  const uint8_t parameter = request.parameter;
  const std::span<const uint8_t> value(request.data, parameter == kParamMAC ? kLANMACBytes : kIPv4Bytes);
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  if (InProgress()) return kCcBusy;
  if (AbsIf(devId) == kNoAbsIf) return kCcInvalidDataField;
  if (Applying(devId)) return kCcBusy;
  switch (parameter) {
    case kParamIPAddress:
    case kParamGateway:
      if (NetIsIPAddrValid(value.data()) == kNetAddressInvalid) return kCcInvalidDataField;
      break;
    case kParamSubnetMask:
      if (NetMaskIsValid(value.data()) == kNetAddressInvalid) return kCcInvalidDataField;
      break;
    case kParamMAC:
      // The interface could take neither a group MAC nor one of zeros: refused here, not dropped later.
      if (IsGroupMAC(value.data()) || std::all_of(value.begin(), value.end(), [](uint8_t b) { return b == 0; })) {
        return kCcInvalidDataField;
      }
      break;
    default:
      return kCcInvalidDataField;
  }
  // A DHCP interface keeps the static values for when it is switched back; its answers do not wait for them.
  if (Record(devId).addressSource == kAddressSourceDHCP && parameter != kParamMAC) {
    LANIPCfgSetIPRelativeParam(devId, parameter, value);
  }
  if (Arm(devId) != kCcOk) return kCcUnspecified;
  NetIfConfig& staged = Staged(devId);
  if (parameter == kParamMAC) std::memcpy(staged.mac, value.data(), kLANMACBytes);
  if (parameter == kParamIPAddress) StageDotted(staged.ipv4Address, value);
  if (parameter == kParamSubnetMask) StageDotted(staged.ipv4Mask, value);
  if (parameter == kParamGateway) StageDotted(staged.ipv4Gateway, value);
  StageRequester(staged, request.control);
  return kCcOk;
}

uint16_t SourceFlags(uint8_t source) {
  if (source == kAddressSourceDHCP) return kNetAddrFlagDHCP;
  if (source == kAddressSourceOther) return kSourceFlags;
  return 0;
}

// Parameter 4. The stored source changes only once the change is applied and pulled back.
uint8_t PORLUX_OnLANSetLANConfigIPSource(uint8_t devId, const LANCfgAccessRequest& request) {
  const uint8_t source = request.data[0];
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  if (InProgress()) return kCcBusy;
  if (AbsIf(devId) == kNoAbsIf || source > kSourceMax) return kCcInvalidDataField;
  NetIfConfig& staged = Staged(devId);
  // Equal to the stored source is nothing to do only while no other source waits: going to DHCP and back
  // within the delay must stage the way back, or the DHCP change is what gets applied.
  const bool sourceStaged = (staged.addrFlagsMask & kSourceFlags) != 0;
  if (source == Record(devId).addressSource && !sourceStaged) return kCcOk;
  if (Applying(devId)) return kCcBusy;
  if (Arm(devId) != kCcOk) return kCcUnspecified;
  staged.addrFlags = static_cast<uint16_t>((staged.addrFlags & ~kSourceFlags) | SourceFlags(source));
  staged.addrFlagsMask |= kSourceFlags;
  StageRequester(staged, request.control);
  return kCcOk;
}

// Parameter 7: TTL, flags (bits 7:5), precedence and type of service.
uint8_t LANIPCfgSetIPHeader(uint8_t devId, const LANCfgAccessRequest& request) {
  ByteReader in(request.data, sizeof request.data);
  const uint8_t ttl = in.U8();
  const uint8_t flags = in.U8();
  const uint8_t precedence = in.U8();
  if ((flags & kHeaderFlagsReserved) != 0 || (precedence & kTypeOfServiceReserved) != 0) return kCcInvalidDataField;
  // A TTL of 0 is refused by the kernel, which would keep every RMCP socket from being made at the next start.
  if (ttl == 0) return kCcInvalidDataField;
  NetSetIPV4Header(0, ttl, flags, precedence);
  const uint8_t header[] = {ttl, flags, precedence};
  return WriteMisc(devId, kMiscHeaderAt, header);
}

// Parameter 10.
uint8_t LANIPCfgSetARPControl(uint8_t devId, const LANCfgAccessRequest& request) {
  const uint8_t bits = request.data[0];
  if ((bits & kArpControlReserved) != 0) return kCcInvalidDataField;
  if (ARPSetBMCARPControl(devId, bits) != kDelayedApplyOk) return kCcUnspecified;
  const uint8_t value[] = {bits};
  return WriteMisc(devId, kMiscArpControlAt, value);
}

// Parameter 11, in 500 ms units counted from 0.
uint8_t LANIPCfgSetARPInterval(uint8_t devId, const LANCfgAccessRequest& request) {
  const uint8_t interval = request.data[0];
  if (ARPSetGratuitousInterval(devId, (interval + 1u) * kIntervalUnitMs) != kDelayedApplyOk) return kCcUnspecified;
  const uint8_t value[] = {interval};
  return WriteMisc(devId, kMiscIntervalAt, value);
}

// Parameter 13: the kernel's permanent entry first, the stored MAC after it.
uint8_t LANIPCfgSetGatewayMAC(uint8_t devId, const LANCfgAccessRequest& request) {
  const std::span<const uint8_t> mac(request.data, kLANMACBytes);
  if (NetGatewayMACAddrSet(devId, mac.data()) != kNetOk) return kCcUnspecified;
  LANIPCfgInfo& info = Record(devId);
  return WriteGateway(devId, kModuleGateway, info.gatewayAddress, info.gatewayMAC, {}, mac);
}

// Parameters 14 and 15: kept for the network layer, which does not use them.
uint8_t LANIPCfgSetBackupGateway(uint8_t devId, const LANCfgAccessRequest& request) {
  const std::span<const uint8_t> address(request.data, kIPv4Bytes);
  if (NetIsIPAddrValid(address.data()) == kNetAddressInvalid) return kCcInvalidDataField;
  LANIPCfgInfo& info = Record(devId);
  return WriteGateway(devId, kModuleBackupGateway, info.backupGatewayAddress, info.backupGatewayMAC, address, {});
}

uint8_t LANIPCfgSetBackupGatewayMAC(uint8_t devId, const LANCfgAccessRequest& request) {
  LANIPCfgInfo& info = Record(devId);
  return WriteGateway(devId, kModuleBackupGateway, info.backupGatewayAddress, info.backupGatewayMAC, {},
                      std::span<const uint8_t>(request.data, kLANMACBytes));
}

// Parameter 20: ID low, ID high with the enable bit.
uint8_t PORLUX_LANIPCfgSetVLANID(uint8_t devId, const LANCfgAccessRequest& request) {
  const uint8_t low = request.data[0];
  const uint8_t high = request.data[1];
  const auto id = static_cast<uint16_t>(low | (high & kVLANIdHighBits) << 8);
  const bool enable = (high & kVLANEnable) != 0;
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  if (InProgress()) return kCcBusy;
  if (AbsIf(devId) == kNoAbsIf) return kCcInvalidDataField;
  // The apply empties the staged record when it ends: a value staged now would be lost.
  if (Applying(devId)) return kCcBusy;
  if (enable && IsValidVLanId(id) == 0) return kCcInvalidDataField;
  if (Arm(devId) != kCcOk) return kCcUnspecified;
  NetIfConfig& staged = Staged(devId);
  staged.vlanState = enable ? kNetStateOn : kNetStateOff;
  staged.vlanId = id;
  StageRequester(staged, request.control);
  return kCcOk;
}

// Parameter 21: only while the stored VLAN is enabled; otherwise accepted and ignored.
uint8_t PORLUX_LANIPCfgSetVLANPriority(uint8_t devId, const LANCfgAccessRequest& request) {
  const uint8_t priority = request.data[0];
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  if (AbsIf(devId) == kNoAbsIf) return kCcInvalidDataField;
  if (Applying(devId)) return kCcBusy;
  if (!VLANEnabled(devId)) return kCcOk;
  if (priority > kVLANPriorityMax) return kCcInvalidDataField;
  if (Arm(devId) != kCcOk) return kCcUnspecified;
  NetIfConfig& staged = Staged(devId);
  staged.vlanPriority = priority;
  StageRequester(staged, request.control);
  return kCcOk;
}

struct SetRow {
  uint8_t parameter;
  LANSetFn set;
};
constexpr SetRow kSetters[] = {
    {kParamIPAddress, PORLUX_OnSetLANConfigIPRelativeParam},
    {kParamAddressSource, PORLUX_OnLANSetLANConfigIPSource},
    {kParamMAC, PORLUX_OnSetLANConfigIPRelativeParam},
    {kParamSubnetMask, PORLUX_OnSetLANConfigIPRelativeParam},
    {kParamIPv4Header, LANIPCfgSetIPHeader},
    {kParamArpControl, LANIPCfgSetARPControl},
    {kParamGratuitousInterval, LANIPCfgSetARPInterval},
    {kParamGateway, PORLUX_OnSetLANConfigIPRelativeParam},
    {kParamGatewayMAC, LANIPCfgSetGatewayMAC},
    {kParamBackupGateway, LANIPCfgSetBackupGateway},
    {kParamBackupGatewayMAC, LANIPCfgSetBackupGatewayMAC},
    {kParamVLANId, PORLUX_LANIPCfgSetVLANID},
    {kParamVLANPriority, PORLUX_LANIPCfgSetVLANPriority},
};

LANSetFn Setter(uint8_t parameter) {
  for (const SetRow& row : kSetters) {
    if (row.parameter == parameter) return row.set;
  }
  if (parameter >= kLANParamIPv6First && parameter <= kLANParamIPv6Last) return LANIPv6Setter(parameter);
  return nullptr;
}

uint32_t LANConfigSetParam(uint8_t devId, const LANCfgAccessRequest& request, LANCfgAccessResponse& response) {
  const LANSetFn set = Setter(request.parameter);
  if (set == nullptr) return kDataAccessNotHandled;
  response.completionCode = set(devId, request);
  return kDataAccessHandled;
}

}  // namespace

uint8_t LANIPCfgSetIPRelativeParam(uint8_t devId, uint8_t parameter, std::span<const uint8_t> value) {
  if (Applying(devId)) return kCcBusy;
  LANIPCfgInfo& info = Record(devId);
  const bool isAddress = parameter == kParamIPAddress || parameter == kParamGateway;
  const size_t size = parameter == kParamMAC ? kLANMACBytes : kIPv4Bytes;
  if (value.size() < size) return kCcInvalidDataField;
  if (isAddress && NetIsIPAddrValid(value.data()) == kNetAddressInvalid) return kCcInvalidDataField;
  switch (parameter) {
    case kParamIPAddress:
      if (!WriteModule(devId, kModuleIPAddress, value.data())) return kCcUnspecified;
      std::memcpy(info.ipv4Address, value.data(), kIPv4Bytes);
      return kCcOk;
    case kParamMAC:
      if (!WriteModule(devId, kModuleMAC, value.data())) return kCcUnspecified;
      std::memcpy(info.mac, value.data(), kLANMACBytes);
      return kCcOk;
    case kParamSubnetMask:
      return WriteMisc(devId, kMiscMaskAt, value.first(kIPv4Bytes));
    case kParamGateway:
      return WriteGateway(devId, kModuleGateway, info.gatewayAddress, info.gatewayMAC, value.first(kIPv4Bytes), {});
    default:
      return kCcInvalidDataField;
  }
}

void LANIPCfgStageRecord(uint8_t devId) {
  if (G_psLANAbsIfDescTable == nullptr || G_asDelayApplySM == nullptr || AbsIf(devId) == kNoAbsIf) return;
  // An apply that runs ends by clearing the dirty bits: what is staged meanwhile would wait for a change that
  // may never come. Looked at under the lock, which an apply that starts now takes before it reads the stage.
  std::unique_lock staging(G_LANIPCfgStagingLock);
  while (Applying(devId)) {
    staging.unlock();
    std::this_thread::sleep_for(kApplyPoll);
    staging.lock();
  }
  const LANIPCfgInfo& info = Record(devId);
  NetIfConfig& staged = Staged(devId);
  StageDotted(staged.ipv4Address, info.ipv4Address);
  StageDotted(staged.ipv4Mask, info.subnetMask);
  StageDotted(staged.ipv4Gateway, info.gatewayAddress);
  staged.addrFlags = static_cast<uint16_t>((staged.addrFlags & ~kSourceFlags) | SourceFlags(info.addressSource));
  staged.addrFlagsMask |= kSourceFlags;
  staged.vlanState = VLANEnabled(devId) ? kNetStateOn : kNetStateOff;
  staged.vlanId = static_cast<uint16_t>(info.vlanIdLow | (info.vlanIdHigh & kVLANIdHighBits) << 8);
  std::memset(staged.requester, 0, sizeof staged.requester);
  if (Arm(devId) != kCcOk) LOG_TRACE(kLogBoth, kLogError, "Status is not OK\n");
}

uint8_t LANIPCfgSetVLANID(uint8_t devId, uint8_t idLow, uint8_t idHigh) {
  const auto id = static_cast<uint16_t>(idLow | (idHigh & kVLANIdHighBits) << 8);
  if ((idHigh & kVLANEnable) != 0 && (id == 0 || id > kVLANIdMax)) return kCcInvalidDataField;
  const uint8_t value[] = {idLow, idHigh};
  return WriteMisc(devId, kMiscVLANIdAt, value);
}

uint8_t LANIPCfgSetVLANPriority(uint8_t devId, uint8_t priority) {
  const uint8_t value[] = {priority};
  return WriteMisc(devId, kMiscVLANPriorityAt, value);
}

namespace {

uint8_t GetCurrentIP(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out) {
  uint8_t address[kIPv4Bytes] = {};
  const uint8_t cc = LANConfigGetCurrentIPParam(devId, request.parameter, address);
  out.Bytes(address);
  return cc;
}

uint8_t GetAddressSource(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U8(Record(devId).addressSource);
  return kCcOk;
}

uint8_t GetMAC(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.Bytes(Record(devId).mac);
  return kCcOk;
}

uint8_t GetIPHeader(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  if (NetGetIPV4Header() != kNetOk) return kCcUnspecified;
  const LANIPCfgInfo& info = Record(devId);
  out.U8(info.ttl).U8(info.headerFlags).U8(info.typeOfService);
  return kCcOk;
}

uint8_t GetArpControl(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U8(Record(devId).arpControl);
  return kCcOk;
}

uint8_t GetGratuitousInterval(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U8(Record(devId).gratuitousInterval);
  return kCcOk;
}

uint8_t GetGatewayMAC(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.Bytes(Record(devId).gatewayMAC);
  return kCcOk;
}

uint8_t GetBackupGateway(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.Bytes(Record(devId).backupGatewayAddress);
  return kCcOk;
}

uint8_t GetBackupGatewayMAC(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.Bytes(Record(devId).backupGatewayMAC);
  return kCcOk;
}

uint8_t GetVLANId(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U8(Record(devId).vlanIdLow).U8(Record(devId).vlanIdHigh);
  return kCcOk;
}

uint8_t GetVLANPriority(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U8(Record(devId).vlanPriority);
  return kCcOk;
}

// Parameter 25: every destination is reported with the channel's own VLAN.
uint8_t GetDestinationVLANTags(uint8_t devId, const LANCfgAccessRequest& request, ByteWriter& out) {
  const uint8_t selector = request.setSelector;
  if (selector > kDestinationSelectorLimit || request.data[0] != 0) return kCcInvalidDataField;
  if (selector > kDestinationCount) return kCcParameterOutOfRange;
  out.U8(selector);
  if (!VLANEnabled(devId)) {
    out.U8(0).U8(0).U8(0);
    return kCcOk;
  }
  const LANIPCfgInfo& info = Record(devId);
  constexpr uint8_t kIdBits11To8 = 0x0F;
  out.U8(kDestinationFormatVLAN)
      .U8(static_cast<uint8_t>((info.vlanIdHigh & kIdBits11To8) | info.vlanPriority << kPriorityShift))
      .U8(info.vlanIdLow);
  return kCcOk;
}

uint8_t GetIPv6Address(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.Bytes(Record(devId).ipv6Address);
  return kCcOk;
}

uint8_t GetIPv6PrefixLength(uint8_t devId, const LANCfgAccessRequest&, ByteWriter& out) {
  out.U16Le(Record(devId).ipv6PrefixLength);
  return kCcOk;
}

struct GetRow {
  uint8_t parameter;
  LANGetFn get;
};
constexpr GetRow kGetters[] = {
    {kParamIPAddress, GetCurrentIP},
    {kParamAddressSource, GetAddressSource},
    {kParamMAC, GetMAC},
    {kParamSubnetMask, GetCurrentIP},
    {kParamIPv4Header, GetIPHeader},
    {kParamArpControl, GetArpControl},
    {kParamGratuitousInterval, GetGratuitousInterval},
    {kParamGateway, GetCurrentIP},
    {kParamGatewayMAC, GetGatewayMAC},
    {kParamBackupGateway, GetBackupGateway},
    {kParamBackupGatewayMAC, GetBackupGatewayMAC},
    {kParamVLANId, GetVLANId},
    {kParamVLANPriority, GetVLANPriority},
    {kParamDestinationVLANTags, GetDestinationVLANTags},
    {kLANParamIPv6Address, GetIPv6Address},
    {kLANParamIPv6PrefixLength, GetIPv6PrefixLength},
};

LANGetFn Getter(uint8_t parameter) {
  for (const GetRow& row : kGetters) {
    if (row.parameter == parameter) return row.get;
  }
  if (parameter >= kLANParamIPv6First && parameter < kLANParamIPv6Last) return LANIPv6Getter(parameter);
  return nullptr;
}

constexpr uint8_t kParamDUID = 58;
constexpr uint8_t kParamDUIDAlso = 61;
constexpr uint8_t kParamIPv6Static = 56;
constexpr uint8_t kParamIPv6Dynamic = 59;
constexpr uint8_t kParamDynamicRouterFirst = 74;
constexpr uint8_t kParamDynamicRouterLast = 77;

bool SelectorsAllowed(const LANCfgAccessRequest& request) {
  const uint8_t parameter = request.parameter;
  const uint8_t block = request.data[0];
  if (parameter == kParamDUID || parameter == kParamDUIDAlso || parameter == kParamDestinationVLANTags) return true;
  const bool anySet = parameter == kParamIPv6Static || parameter == kParamIPv6Dynamic ||
                      (parameter >= kParamDynamicRouterFirst && parameter <= kParamDynamicRouterLast);
  if (anySet) return block == 0;
  return request.setSelector == 0 && block == 0;
}

uint32_t SuspendResult(LANCfgAccessResponse& response, uint8_t cc) {
  response.completionCode = cc;
  return kDataAccessHandled;
}

}  // namespace

uint8_t LANConfigGetCurrentIPParam(uint8_t devId, uint8_t parameter, uint8_t out[4]) {
  const LANIPCfgInfo& info = Record(devId);
  const bool dhcp = info.addressSource == kAddressSourceDHCP ||
                    (info.addressSource == kAddressSourceOther && (info.sourceDetail & kSourceDetailOnStatic) == 0);
  size_t item = 0;
  const uint8_t* stored = nullptr;
  switch (parameter) {
    case kParamIPAddress:
      item = 0, stored = info.ipv4Address;
      break;
    case kParamSubnetMask:
      item = 1, stored = info.subnetMask;
      break;
    case kParamGateway:
      item = 2, stored = info.gatewayAddress;
      break;
    default:
      return kCcInvalidDataField;
  }
  if (!dhcp) {
    std::memcpy(out, stored, kIPv4Bytes);
    return kCcOk;
  }
  uint32_t learned[3] = {};
  DHCPGetIPConfigInfo(devId, learned);
  ByteWriter(out, kIPv4Bytes).U32Be(learned[item]);
  return kCcOk;
}

uint32_t LANConfigGetParam(uint8_t devId, const LANCfgAccessRequest& request, LANCfgAccessResponse& response) {
  response.completionCode = kCcOk;
  response.revision = kLANCfgParameterRevision;
  if ((request.control & kLANCfgRevisionOnly) != 0) return kDataAccessHandled;
  if (InProgress()) return kDataAccessBusy;
  // Parameters of other handlers are declined before their selectors are judged: a selector this handler does
  // not know may be valid for them.
  const LANGetFn get = Getter(request.parameter);
  if (get == nullptr) return kDataAccessNotHandled;
  if (!SelectorsAllowed(request)) {
    response.completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  ByteWriter out(response.data, sizeof response.data);
  response.completionCode = get(devId, request, out);
  return kDataAccessHandled;
}

// The refusals are answered as completion codes, so that the command reports them as they are.
uint32_t LANConfigSuspendARP(uint8_t devId, const LANCfgAccessRequest& request, LANCfgAccessResponse& response) {
  if ((request.channelId & kSuspendChannelReserved) != 0 || request.control > kSuspendBitsMax) {
    return SuspendResult(response, kCcInvalidDataField);
  }
  G_sSuspendARPsReq = {request.channelId, request.control};
  if (WatchdogARPSuspendControl(devId, kWatchdogARPSuspend) != kWatchdogOk) {
    return SuspendResult(response, kCcNotSupportedInPresentState);
  }
  response.revision = Record(devId).arpControl;  // as the watchdog left it
  return SuspendResult(response, kCcOk);
}

uint32_t LANIPConfigDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait) {
  const uint8_t devId = ChannelIDToDevID(channelId);
  if (devId == kNoLANDevice || devId >= LANGetChannelInstNum() || G_asLANIPCfgInfo == nullptr) {
    return kDataAccessNotHandled;
  }
  if (in == nullptr || out == nullptr) return kDataAccessNotHandled;
  const auto& request = *static_cast<const LANCfgAccessRequest*>(in);
  auto& response = *static_cast<LANCfgAccessResponse*>(out);
  constexpr LxWaitOption kOneTick = 1;
  const SemaphoreGuard lock(G_txLANIPCfgSemaphore, wait != 0 ? kOneTick : kLxNoWait);
  if (!lock) return kDataAccessBusy;
  switch (code) {
    case kDaSetLanConfigParam:
      response.completionCode = kCcOk;
      return LANConfigSetParam(devId, request, response);
    case kDaGetLanConfigParam:
      return LANConfigGetParam(devId, request, response);
    case kDaSuspendArps:
      return LANConfigSuspendARP(devId, request, response);
    default:
      return kDataAccessNotHandled;
  }
}
