// Set and Get LAN Configuration Parameters and their neighbours: channel resolution, the per-parameter length
// and value rules, the command firewall's sub-functions, and the hand-over to the LAN data-access chain.
#include "network/lan_config_commands.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/platform_family.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "network/delayed_apply.h"
#include "network/lan_cfg_access.h"
#include "pef/lan_alert.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"
#include "rmcp/rmcp.h"

namespace {

constexpr uint8_t kChannelNumberSelf = 0x0E;
constexpr uint8_t kChannelNumberAny = 0x0F;
constexpr uint8_t kMedium8023Lan = 4;
constexpr uint8_t kProtocolIpmbV10 = 1;
constexpr uint8_t kRevisionOnlyBit = 0x80;
constexpr uint16_t kFirewallKeySetLanConfig = 0x0C01;

constexpr uint8_t kParamSetInProgress = 0;
constexpr uint8_t kParamCommunity = 16;
constexpr uint8_t kParamDestinationType = 18;
constexpr uint8_t kParamDestinationAddress = 19;
constexpr uint8_t kParamVlanId = 20;
constexpr uint8_t kParamDestinationVlan = 25;
constexpr uint8_t kParamBadPassword = 26;
constexpr uint8_t kParamIPv6Traffic = 27;
constexpr uint8_t kParamIPv6Address = 28;
constexpr uint8_t kParamIPv6Prefix = 29;
constexpr uint8_t kParamFirstIPv6 = 50;
constexpr uint8_t kParamLastIPv6 = 80;
constexpr uint8_t kParamOemMac = 0xC7;
constexpr uint8_t kParamFirstOem = 0xC0;
constexpr uint8_t kParamVlanShortcut = 0xD0;
constexpr uint8_t kParamIgnored = 0xD1;
constexpr uint8_t kParamNetworkingMode = 0xD6;
constexpr uint8_t kOemMaxDataBytes = 31;
constexpr uint8_t kOemMaxRequestLength = 33;

constexpr uint8_t kAddressFormatIPv4 = 0x00;
constexpr uint8_t kAddressFormatIPv6 = 0x10;

// IPv6 front-end sub-selectors.
constexpr uint8_t kIPv6SubTraffic = 0;
constexpr uint8_t kIPv6SubAddress = 1;
constexpr uint8_t kIPv6SubPrefix = 2;
constexpr uint8_t kIPv6SubAlertDestination = 3;
constexpr uint8_t kIPv6SubAlertCount = 4;

bool IsIdentityPlatform() { return hal_is_iana(kHalPlatformIdentitySelector) != 0; }
bool IsDcmiOnly() { return G_u32DcmiInitMode == kDcmiModeOnly; }
bool IsManagementPort(uint8_t channelId) { return RMCPIsCmmMgntPort(channelId) != 0; }

// The channel a request names: 0Eh is the one it came in on; any other number must exist.
std::optional<uint8_t> ResolveChannel(const IPMIMsg& request, uint8_t number) {
  if (number == kChannelNumberSelf) return ChannelHandleToChannelID(request.SrcChn);
  const uint8_t channelId = ChannelNumToChannelID(number);
  if (IsChannelExist(channelId) == 0) return std::nullopt;
  return channelId;
}

bool IsLanChannel(uint8_t channelId) {
  return GetChannelMediumType(channelId) == kMedium8023Lan && GetChannelProtocolType(channelId) == kProtocolIpmbV10;
}

// Resolves and checks a LAN channel; refusedBits are the bits of the number byte that must be clear.
std::optional<uint8_t> ResolveLanChannel(const IPMIMsg& request, uint8_t numberByte, uint8_t refusedBits) {
  if ((numberByte & refusedBits) != 0) return std::nullopt;
  const std::optional<uint8_t> channelId = ResolveChannel(request, numberByte & 0x0F);
  if (!channelId || !IsLanChannel(*channelId)) return std::nullopt;
  return channelId;
}

uint8_t MapResult(uint32_t result, const LANCfgAccessResponse& response, uint8_t notHandled) {
  if (result == kDataAccessHandled) return response.completionCode;
  if (result == kDataAccessBusy) return kCcBusy;
  if (result == kDataAccessNotHandled) return notHandled;
  return kCcUnspecified;
}

// ---- Set: the value rules -------------------------------------------------------------------------------

struct SetContext {
  uint8_t channelId;
  std::span<const uint8_t> data;  // the parameter data
};
using SetRule = uint8_t (*)(const SetContext& ctx, LANCfgAccessRequest& out);

constexpr uint8_t kAnyLength = 0xFF;  // the rule checks the length itself, or there is no data
struct SetRow {
  uint8_t first;
  uint8_t last;
  uint8_t length;  // the IPMIMsg data length, channel and parameter bytes counted
  SetRule rule;
};

uint8_t CopyAll(const SetContext& ctx, LANCfgAccessRequest& out) {
  const size_t n = std::min<size_t>(ctx.data.size(), sizeof out.data);
  std::copy_n(ctx.data.begin(), n, out.data);
  return kCcOk;
}
uint8_t NoData(const SetContext&, LANCfgAccessRequest&) { return kCcOk; }
uint8_t ReadOnly(const SetContext&, LANCfgAccessRequest&) { return kCcParameterReadOnly; }
uint8_t Unsupported(const SetContext&, LANCfgAccessRequest&) { return kCcParameterNotSupported; }
uint8_t ReadOnlyOnIdentity(const SetContext& ctx, LANCfgAccessRequest& out) {
  return IsIdentityPlatform() ? kCcParameterReadOnly : CopyAll(ctx, out);
}
uint8_t ReadOnlyOnIdentityOrDcmi(const SetContext& ctx, LANCfgAccessRequest& out) {
  return IsIdentityPlatform() || IsDcmiOnly() ? kCcParameterReadOnly : CopyAll(ctx, out);
}
uint8_t UnsupportedOnIdentity(const SetContext& ctx, LANCfgAccessRequest& out) {
  return IsIdentityPlatform() ? kCcParameterNotSupported : CopyAll(ctx, out);
}

// The bits that the parameters' data leaves reserved, and the fields' limits.
constexpr uint8_t kTwoBitReserved = 0xFC;  // set in progress, ARP control: bits 7:2
constexpr uint8_t kAuthTypeBits = 0x3F;    // one bit per authentication type, bits 5:0
constexpr uint8_t kAuthTypeLevels = 5;     // callback, user, operator, administrator, OEM
constexpr uint8_t kAuthTypeLevelOem = 4;
constexpr uint8_t kHighNibble = 0xF0;
constexpr uint8_t kLowNibble = 0x0F;
constexpr uint8_t kAddressSourceStatic = 1;
constexpr uint8_t kAddressSourceDhcp = 2;
constexpr uint8_t kAddressSourceOther = 4;  // the last one defined
constexpr uint8_t kIPv4FlagsReserved = 0x1F;
constexpr uint8_t kIPv4PrecedenceReserved = 0x01;
constexpr uint8_t kMaxDestinationSelector = 15;
constexpr uint8_t kDestinationTypeMask = 0x07;
constexpr uint8_t kDestinationTypeReserved = 0x78;
constexpr uint8_t kFirstReservedDestinationType = 1;  // 1-5 are reserved, 6 and 7 are OEM
constexpr uint8_t kLastReservedDestinationType = 5;
constexpr uint8_t kMaxRetries = 7;
constexpr uint8_t kMaxGatewaySelector = 1;  // default or backup
constexpr uint8_t kVlanIdHighReserved = 0x70;
constexpr uint8_t kMaxVlanPriority = 7;
constexpr uint8_t kMaxCipherSuiteEntries = 16;

uint8_t SetInProgress(const SetContext& ctx, LANCfgAccessRequest& out) {
  if ((ctx.data[0] & kTwoBitReserved) != 0) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

uint8_t AuthTypeSupport(const SetContext& ctx, LANCfgAccessRequest& out) {
  out.data[0] = ctx.data[0] & kAuthTypeBits;
  return kCcOk;
}

// Callback, user, operator, administrator, OEM.
uint8_t AuthTypeEnables(const SetContext& ctx, LANCfgAccessRequest& out) {
  constexpr uint8_t kRefusedBits = 0xCA;  // bits 7, 6, 3 and 1
  constexpr uint8_t kMd5Only = 0x04;
  for (uint8_t level = 0; level < kAuthTypeLevels; ++level) {
    if ((ctx.data[level] & kRefusedBits) != 0) return kCcInvalidDataField;
  }
  if (ctx.data[kAuthTypeLevelOem] != 0) return kCcInvalidDataField;
  if (IsDcmiOnly() &&
      (ctx.data[0] != 0 || ctx.data[1] != kMd5Only || ctx.data[2] != kMd5Only || ctx.data[3] != kMd5Only)) {
    return kCcInvalidDataField;
  }
  for (uint8_t level = 0; level < kAuthTypeLevels; ++level) out.data[level] = ctx.data[level] & kAuthTypeBits;
  return kCcOk;
}

uint8_t AddressSource(const SetContext& ctx, LANCfgAccessRequest& out) {
  const uint8_t source = ctx.data[0];
  if ((source & kHighNibble) != 0) return kCcInvalidDataField;
  if (source > kAddressSourceOther) return kCcParameterOutOfRange;
  if (source != kAddressSourceStatic && source != kAddressSourceDhcp && source != kAddressSourceOther) {
    return kCcInvalidDataField;
  }
  if (IsDcmiOnly() && source != kAddressSourceDhcp) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

uint8_t IPv4Header(const SetContext& ctx, LANCfgAccessRequest& out) {
  const uint8_t ttl = ctx.data[0], flags = ctx.data[1], precedence = ctx.data[2];
  if ((flags & kIPv4FlagsReserved) != 0 || (precedence & kIPv4PrecedenceReserved) != 0) return kCcInvalidDataField;
  out.data[0] = ttl;
  out.data[1] = flags & static_cast<uint8_t>(~kIPv4FlagsReserved);
  out.data[2] = precedence & static_cast<uint8_t>(~kIPv4PrecedenceReserved);
  return kCcOk;
}

uint8_t ArpControl(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (IsIdentityPlatform()) return kCcParameterNotSupported;
  if ((ctx.data[0] & kTwoBitReserved) != 0) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

uint8_t DestinationCount(const SetContext& ctx, LANCfgAccessRequest& out) {
  out.data[0] = ctx.data[0] & kLowNibble;
  return kCcOk;
}

// Set selector, type, acknowledge time-out, retries.
uint8_t DestinationType(const SetContext& ctx, LANCfgAccessRequest& out) {
  const uint8_t type = ctx.data[1] & kDestinationTypeMask;
  if (ctx.data[0] > kMaxDestinationSelector) return kCcInvalidDataField;
  if ((ctx.data[1] & kDestinationTypeReserved) != 0) return kCcInvalidDataField;
  if (type >= kFirstReservedDestinationType && type <= kLastReservedDestinationType) return kCcInvalidDataField;
  if (ctx.data[3] > kMaxRetries) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

// Set selector, address format, then the address by format. The length depends on the format.
uint8_t DestinationAddress(const SetContext& ctx, LANCfgAccessRequest& out) {
  constexpr size_t kIPv4Bytes = 13, kIPv6Bytes = 18;
  if (ctx.data.size() < 2) return kCcReqDataLenInvalid;
  const uint8_t selector = ctx.data[0], format = ctx.data[1];
  if (format == kAddressFormatIPv4) {
    if (ctx.data.size() != kIPv4Bytes) return kCcReqDataLenInvalid;
    if ((selector & kHighNibble) != 0 || ctx.data[2] > kMaxGatewaySelector) return kCcInvalidDataField;
    return CopyAll(ctx, out);
  }
  if (format == kAddressFormatIPv6) {
    if (ctx.data.size() != kIPv6Bytes) return kCcReqDataLenInvalid;
    if (selector > kMaxDestinationSelector) return kCcInvalidDataField;
    return CopyAll(ctx, out);
  }
  return (selector & kHighNibble) == 0 && (format & kLowNibble) == 0 ? kCcParameterOutOfRange : kCcInvalidDataField;
}

uint8_t VlanId(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (IsIdentityPlatform()) return kCcParameterReadOnly;
  if (IsKelvane() != 0 && !IsManagementPort(ctx.channelId)) return kCcNotSupportedInPresentState;
  if ((ctx.data[1] & kVlanIdHighReserved) != 0) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

uint8_t VlanPriority(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (IsIdentityPlatform()) return kCcParameterReadOnly;
  if (ctx.data[0] > kMaxVlanPriority) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

uint8_t CipherSuiteSupport(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] > kMaxCipherSuiteEntries) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

uint8_t FirstByteReserved(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] != 0) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

uint8_t FlagsAtMostOne(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] > 1) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

// Reserved byte, then 10 bytes of two privilege nibbles (cipher suites 0-19, the lower suite in the low nibble).
constexpr uint8_t kCipherPrivilegeBytes = 10;
constexpr uint8_t kPrivilegeNibbleOem = 5;
constexpr uint8_t kNistAllowedSuite = 3;
constexpr uint8_t kNistCheckedSuites = 16;
constexpr const char* kNistModeKey = "nist_mode";

uint8_t Nibble(std::span<const uint8_t> privileges, uint8_t suite) {
  const uint8_t byte = privileges[suite / 2];
  return suite % 2 == 0 ? byte & kLowNibble : byte >> 4;
}

bool NibblesValid(uint8_t channelId, std::span<const uint8_t> privileges) {
  const bool managementPort = IsManagementPort(channelId);
  for (uint8_t suite = 0; suite < 2 * kCipherPrivilegeBytes; ++suite) {
    const uint8_t nibble = Nibble(privileges, suite);
    if (managementPort && nibble != kPrivilegeNibbleOem) return false;
    if (IsDcmiOnly() && nibble == kPrivCallback) return false;
  }
  if (managementPort) return true;
  for (const uint8_t byte : privileges) {
    if ((byte & 0x0F) > kPrivAdministrator || byte > 0x4F) return false;
  }
  return true;
}

uint8_t CipherPrivileges(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] != 0) return kCcInvalidDataField;
  const std::span<const uint8_t> privileges = ctx.data.subspan(1, kCipherPrivilegeBytes);
  if (!NibblesValid(ctx.channelId, privileges)) return kCcInvalidDataField;
  if (IsIdentityPlatform() && (ctx.channelId == 3 || ctx.channelId == 10)) {
    uint8_t nistMode = 0;
    if (yvo_config_get_bool(kNistModeKey, &nistMode) == 0) return kCcUnspecified;
    if (nistMode == 0) {
      for (uint8_t suite = 0; suite < kNistCheckedSuites; ++suite) {
        if (suite != kNistAllowedSuite && Nibble(privileges, suite) != 0) return kCcInvalidDataField;
      }
    }
  }
  return CopyAll(ctx, out);
}

uint8_t IPv6Traffic(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] > 1) return kCcInvalidDataField;
  return CopyAll(ctx, out);
}

// Selector, address, prefix length; the status byte is the handler's to report, so it goes in as 0.
uint8_t StaticIPv6Address(const SetContext& ctx, LANCfgAccessRequest& out) {
  constexpr size_t kStaticAddressBytes = 19;
  std::copy_n(ctx.data.begin(), kStaticAddressBytes, out.data);
  return kCcOk;
}

// Handlers of the OEM range take a length byte before the data.
uint8_t OemMac(const SetContext& ctx, LANCfgAccessRequest& out) {
  if (IsIdentityPlatform() || IsDcmiOnly()) return kCcParameterReadOnly;
  out.data[0] = static_cast<uint8_t>(ctx.data.size());
  std::copy(ctx.data.begin(), ctx.data.end(), out.data + 1);
  return kCcOk;
}

uint8_t OemLengthPrefixed(const SetContext& ctx, LANCfgAccessRequest& out) {
  out.data[0] = static_cast<uint8_t>(ctx.data.size());
  std::copy(ctx.data.begin(), ctx.data.end(), out.data + 1);
  return kCcOk;
}

// Searched from the top: the first row whose range holds the parameter decides.
constexpr SetRow kSetRows[] = {
    {0, 0, 3, SetInProgress},
    {1, 1, 3, AuthTypeSupport},
    {2, 2, 7, AuthTypeEnables},
    {3, 3, 6, ReadOnlyOnIdentityOrDcmi},
    {4, 4, 3, AddressSource},
    {5, 5, 8, ReadOnlyOnIdentityOrDcmi},
    {6, 6, 6, ReadOnlyOnIdentity},
    {7, 7, 5, IPv4Header},
    {8, 8, 4, ReadOnlyOnIdentity},
    {9, 9, 4, Unsupported},
    {10, 10, 3, ArpControl},
    {11, 11, 3, UnsupportedOnIdentity},
    {12, 12, 6, ReadOnlyOnIdentity},
    {13, 13, 8, ReadOnlyOnIdentity},
    {14, 14, 6, ReadOnlyOnIdentity},
    {15, 15, 8, ReadOnlyOnIdentity},
    {16, 16, 20, CopyAll},
    {17, 17, 3, DestinationCount},
    {18, 18, 6, DestinationType},
    {19, 19, kAnyLength, DestinationAddress},
    {20, 20, 4, VlanId},
    {21, 21, 3, VlanPriority},
    {22, 22, 3, CipherSuiteSupport},
    {23, 23, 19, FirstByteReserved},
    {24, 24, 13, CipherPrivileges},
    {25, 25, kAnyLength, NoData},
    {26, 26, 8, FlagsAtMostOne},
    // Passed on without its value, any value would switch IPv6 RMCP off: it carries its one byte.
    {27, 27, 3, IPv6Traffic},
    {28, 49, kAnyLength, NoData},
    {50, 50, kAnyLength, ReadOnly},
    {51, 53, 3, CopyAll},
    {54, 54, kAnyLength, Unsupported},
    {55, 55, kAnyLength, ReadOnly},
    {56, 56, 22, StaticIPv6Address},
    {57, 57, kAnyLength, ReadOnly},
    {58, 58, 20, CopyAll},
    {59, 60, kAnyLength, ReadOnly},
    {61, 61, 20, CopyAll},
    {62, 62, kAnyLength, ReadOnly},
    {63, 63, kAnyLength, Unsupported},
    {64, 64, 3, CopyAll},
    {65, 65, 18, CopyAll},
    {66, 66, 8, CopyAll},
    {67, 67, 3, CopyAll},  // 1 byte followed by 0
    {68, 69, 18, CopyAll},
    {70, 70, 8, CopyAll},
    {71, 71, 3, CopyAll},
    {72, 72, 18, CopyAll},
    {73, 77, kAnyLength, ReadOnly},
    {78, 78, kAnyLength, Unsupported},
    {79, 79, kAnyLength, ReadOnly},
    {80, 80, kAnyLength, Unsupported},
    {81, 191, kAnyLength, NoData},
    {kParamOemMac, kParamOemMac, 8, OemMac},
};

const SetRow* FindSetRow(uint8_t parameter) {
  for (const SetRow& row : kSetRows) {
    if (parameter >= row.first && parameter <= row.last) return &row;
  }
  return nullptr;
}

// The rules of the parameter; fills the record's data. The OEM range without a row of its own takes up to
// 31 bytes behind a length byte.
uint8_t ApplySetRules(uint8_t channelId, uint8_t parameter, uint8_t requestLength, std::span<const uint8_t> data,
                      LANCfgAccessRequest& out) {
  const SetContext ctx{channelId, data};
  const SetRow* row = FindSetRow(parameter);
  if (row == nullptr) {
    if (requestLength > kOemMaxRequestLength) return kCcReqDataLenInvalid;
    return OemLengthPrefixed(ctx, out);
  }
  if (row->length != kAnyLength && requestLength != row->length) return kCcReqDataLenInvalid;
  return row->rule(ctx, out);
}

// Sub-functions of the firewall's Set LAN Configuration Parameters key, by parameter (0 = always allowed).
struct FirewallRow {
  uint8_t parameter;
  uint8_t subFn;
  uint8_t subFnNonZeroSelector;  // when the low nibble of the first data byte is not 0
};
constexpr FirewallRow kFirewallRows[] = {
    {3, 8, 8},    {4, 8, 8},    {5, 9, 9},    {6, 8, 8},    {7, 8, 8},    {8, 10, 10}, {9, 10, 10},
    {10, 11, 11}, {11, 11, 11}, {12, 8, 8},   {13, 8, 8},   {14, 8, 8},   {15, 8, 8},  {16, 12, 12},
    {18, 13, 14}, {19, 15, 16}, {20, 17, 17}, {21, 18, 18}, {24, 19, 19},
};
constexpr uint8_t kFirewallSubFnOem = 20;

// number: the channel number byte as the request gave it, which the firewall judges.
uint8_t SetRequest(IPMIMsg& request, uint8_t number, uint8_t channelId, uint8_t parameter,
                   std::span<const uint8_t> data) {
  LANCfgAccessRequest access{};
  access.channelId = channelId;
  access.control = request.SrcChn;
  access.parameter = parameter;
  const uint8_t rule = ApplySetRules(channelId, parameter, request.CmdDataLen, data, access);
  if (rule != kCcOk) return rule;
  // A destination's firewall sub-function depends on its selector, the first data byte.
  const bool bySelector = parameter == kParamDestinationType || parameter == kParamDestinationAddress;
  const uint8_t firstDataByte = bySelector ? ByteReader(data).U8() : 0;
  if (LANCfgParamFirewallCheck(ChannelHandleToChannelID(request.SrcChn), number, parameter, firstDataByte) == 0) {
    return kCcSubFunctionDisabled;
  }
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(channelId, kDaSetLanConfigParam, &access, &response, 1);
  return MapResult(result, response, kCcParameterNotSupported);
}

}  // namespace

uint8_t IsKelvane(void) { return PlatformFamilyIs(PlatformFamily::kKelvane) ? 1 : 0; }

uint32_t LANCfgParamFirewallCheck(uint8_t requesterChannelId, uint8_t targetChannelNumber, uint8_t parameter,
                                  uint8_t firstDataByte) {
  const auto enabled = [&](uint8_t subFn) {
    return FirewallGetSubFnEnable(requesterChannelId, kFirewallKeySetLanConfig, subFn) != 0;
  };
  if (targetChannelNumber != kChannelNumberAny && !enabled(targetChannelNumber)) return 0;
  if (parameter >= kParamFirstOem) return enabled(kFirewallSubFnOem) ? 1 : 0;
  if (parameter < 3 || parameter > 24) return 1;
  for (const FirewallRow& row : kFirewallRows) {
    if (row.parameter != parameter) continue;
    const uint8_t subFn = (firstDataByte & 0x0F) != 0 ? row.subFnNonZeroSelector : row.subFn;
    return enabled(subFn) ? 1 : 0;
  }
  return 1;
}

uint8_t CmdSetLANConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t number = in.U8();
  uint8_t parameter = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const std::optional<uint8_t> channelId = ResolveLanChannel(*request, number, 0xF0);
  if (!channelId) return kCcInvalidDataField;

  std::span<const uint8_t> data = in.Rest();
  uint8_t vlan[2] = {};
  if (parameter == kParamIgnored) return kCcOk;
  if (parameter == kParamVlanShortcut) {
    // The shortcut gives the ID high byte first and always enables the VLAN.
    parameter = kParamVlanId;
    if (data.size() == sizeof vlan) {
      vlan[0] = data[1];
      vlan[1] = static_cast<uint8_t>((data[0] & 0x8F) | 0x80);
      data = vlan;
    }
  }
  return SetRequest(*request, number, *channelId, parameter, data);
}

namespace {

// ---- Get ----------------------------------------------------------------------------------------------

struct GetRow {
  uint8_t first;
  uint8_t last;
  uint8_t bytes;
};
constexpr GetRow kGetRows[] = {
    {1, 1, 1},    {2, 2, 5},   {3, 3, 4},    {4, 4, 1},    {5, 5, 6},   {6, 6, 4},    {7, 7, 3},    {8, 9, 2},
    {10, 11, 1},  {12, 12, 4}, {13, 13, 6},  {14, 14, 4},  {15, 15, 6}, {16, 16, 18}, {17, 17, 1},  {18, 18, 4},
    {20, 20, 2},  {21, 22, 1}, {23, 23, 17}, {24, 24, 9},  {25, 25, 4}, {26, 26, 6},  {50, 53, 1},  {55, 55, 3},
    {56, 56, 20}, {57, 57, 1}, {58, 58, 18}, {59, 59, 20}, {60, 60, 1}, {61, 61, 18}, {62, 62, 1},  {64, 64, 1},
    {65, 65, 16}, {66, 66, 6}, {67, 67, 1},  {68, 69, 16}, {70, 70, 6}, {71, 71, 1},  {72, 72, 16}, {74, 74, 17},
    {75, 75, 7},  {76, 76, 2}, {77, 77, 17}, {79, 79, 1},
};
constexpr uint8_t kDestinationIPv4Bytes = 13;
constexpr uint8_t kDestinationIPv6Bytes = 18;
constexpr uint8_t kBadPasswordRevision = 0x11;

std::optional<uint8_t> GetBytes(uint8_t parameter) {
  for (const GetRow& row : kGetRows) {
    if (parameter >= row.first && parameter <= row.last) return row.bytes;
  }
  return std::nullopt;
}

bool IsIPv6Parameter(uint8_t parameter) { return parameter >= kParamFirstIPv6 && parameter <= kParamLastIPv6; }

bool SelectorsAllowed(uint8_t parameter, uint8_t setSelector, uint8_t blockSelector) {
  if (IsIPv6Parameter(parameter)) return true;
  if (blockSelector != 0) return false;
  const bool takesSetSelector = parameter == kParamDestinationType || parameter == kParamDestinationAddress ||
                                parameter == kParamDestinationVlan || parameter == kParamNetworkingMode;
  return setSelector == 0 || takesSetSelector;
}

// An address format the front end cannot lay out answers nothing at all, not even the revision.
constexpr uint8_t kEmptyResponse = 0xFF;

// The data after the revision, by parameter; returns the number of bytes written, kEmptyResponse, or nothing
// for an IPv6 parameter that has no value to read (80h).
std::optional<uint8_t> WriteGetData(uint8_t parameter, const LANCfgAccessResponse& response, ByteWriter& out) {
  const std::span<const uint8_t> data(response.data);
  if (parameter == kParamSetInProgress) {
    out.U8(S_u8IPSettingInProgress.load() != 0 ? 1 : data[0]);
  } else if (parameter == kParamDestinationAddress) {
    if (data[1] == kAddressFormatIPv4) out.Bytes(data.first(kDestinationIPv4Bytes));
    if (data[1] == kAddressFormatIPv6) out.Bytes(data.first(kDestinationIPv6Bytes));
    if (out.Size() == 0) return kEmptyResponse;
  } else if (parameter == 73) {
    out.U8(data[1]);
  } else if (parameter >= kParamFirstOem) {
    // The handler's length byte stays off the wire; a length it cannot have leaves the revision alone.
    if (data[0] <= kOemMaxDataBytes) out.Bytes(data.subspan(1, data[0]));
  } else if (const std::optional<uint8_t> bytes = GetBytes(parameter)) {
    out.Bytes(data.first(*bytes));
  } else if (IsIPv6Parameter(parameter)) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(out.Size());
}

}  // namespace

uint8_t CmdGetLANConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t number = in.U8(), parameter = in.U8(), setSelector = in.U8(), blockSelector = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const std::optional<uint8_t> channelId = ResolveLanChannel(*request, number, 0x70);
  if (!channelId) return kCcInvalidDataField;
  if (!SelectorsAllowed(parameter, setSelector, blockSelector)) return kCcInvalidDataField;

  const bool revisionOnly = (number & kRevisionOnlyBit) != 0;
  LANCfgAccessRequest access{};
  access.channelId = *channelId;
  access.control = revisionOnly ? kLANCfgRevisionOnly : 0;
  access.parameter = parameter;
  access.setSelector = setSelector;
  access.data[0] = blockSelector;
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaGetLanConfigParam, &access, &response, 1);
  const uint8_t code = MapResult(result, response, kCcParameterNotSupported);
  if (code != kCcOk) return code;

  ByteWriter out(respData, kIpmiMaxDataLen - 1);
  out.U8(parameter == kParamBadPassword ? kBadPasswordRevision : response.revision);
  if (!revisionOnly) {
    ByteWriter data(respData + 1, kIpmiMaxDataLen - 2);
    const std::optional<uint8_t> written = WriteGetData(parameter, response, data);
    if (!written) {
      *respLen = 0;
      return kCcParameterNotSupported;
    }
    if (*written == kEmptyResponse) {
      *respLen = 0;
      return kCcOk;
    }
    *respLen = static_cast<uint8_t>(1 + *written);
    return kCcOk;
  }
  *respLen = 1;
  return kCcOk;
}

uint8_t CmdSuspendBMCARPs(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (IsIdentityPlatform()) return kCcInvalidCommand;
  if (request->CmdDataLen != 2) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(*request));
  const uint8_t number = in.U8();
  const uint8_t suspend = in.U8();
  if ((number & 0xF0) != 0 || (suspend & 0xFC) != 0) return kCcInvalidDataField;
  const std::optional<uint8_t> channelId = ResolveChannel(*request, number);
  if (!channelId) return kCcInvalidDataField;

  LANCfgAccessRequest access{};
  access.channelId = *channelId;
  access.control = suspend & 0x03;
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaSuspendArps, &access, &response, 1);
  // The handler answers a refusal (CCh, or D5h when the watchdog will not suspend) as its result too.
  const bool refusedByHandler = result != kDataAccessNotHandled && result != kDataAccessBusy &&
                                response.completionCode != kCcOk && result == response.completionCode;
  const uint8_t code = refusedByHandler ? response.completionCode : MapResult(result, response, kCcInvalidDataField);
  if (code != kCcOk) return code;
  respData[0] = response.revision;  // the present ARP control state
  *respLen = 1;
  return kCcOk;
}

uint8_t CmdGetIPStatistics(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kStatisticsBytes = 18;
  *respLen = 0;
  if (request->CmdDataLen != 2) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(*request));
  const uint8_t number = in.U8();
  const uint8_t clear = in.U8();
  const std::optional<uint8_t> channelId = ResolveChannel(*request, number & 0x0F);
  if (!channelId) return kCcInvalidDataField;

  LANCfgAccessRequest access{};
  access.channelId = *channelId;
  access.control = clear & 0x01;
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaIpStatistics, &access, &response, 1);
  const uint8_t code = MapResult(result, response, kCcInvalidDataField);
  if (code != kCcOk) return code;
  // The statistics follow the completion code directly.
  ByteWriter out(respData, kStatisticsBytes);
  out.U8(response.revision).Bytes(response.reserved).Bytes(std::span(response.data).first(kStatisticsBytes - 3));
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

namespace {

constexpr uint8_t kIPv6AlertRevision = 0x11;
constexpr uint8_t kIPv6ParameterOf[] = {kParamIPv6Traffic, kParamIPv6Address, kParamIPv6Prefix};

uint8_t GetIPv6Parameter(uint8_t channelId, uint8_t sub, bool revisionOnly, uint8_t* respLen, uint8_t* respData) {
  LANCfgAccessRequest access{};
  access.channelId = channelId;
  access.control = revisionOnly ? kLANCfgRevisionOnly : 0;
  access.parameter = kIPv6ParameterOf[sub];
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(channelId, kDaGetLanConfigParam, &access, &response, 1);
  const uint8_t code = MapResult(result, response, kCcParameterNotSupported);
  if (code != kCcOk) return code;

  ByteWriter out(respData, kIpmiMaxDataLen - 1);
  out.U8(response.revision);
  if (!revisionOnly && sub == kIPv6SubTraffic) out.U8(response.data[0]);
  if (!revisionOnly && sub == kIPv6SubPrefix) out.Bytes(std::span(response.data).first(2));
  if (!revisionOnly && sub == kIPv6SubAddress) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, response.data, text, sizeof text) == nullptr) return kCcUnspecified;
    out.Bytes(std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t GetIPv6Alert(uint8_t sub, uint8_t setSelector, uint8_t blockSelector, uint8_t* respLen, uint8_t* respData) {
  ByteWriter out(respData, kIpmiMaxDataLen - 1);
  if (sub == kIPv6SubAlertCount) {
    uint8_t count = 0;
    if (OnGetIPV6MaxDest(&count) != kCcOk) return kCcUnspecified;
    out.U8(kIPv6AlertRevision).U8(count);
  } else {
    uint8_t field[kIpmiMaxDataLen] = {};
    uint8_t length = 0;
    if (OnGetIPV6TrapData(setSelector, blockSelector, &length, field) != kCcOk) {
      return kCcUnspecified;
    }
    out.U8(kIPv6AlertRevision).U8(setSelector).U8(blockSelector).Bytes(std::span(field).first(length));
    if (!out.Ok()) return kCcUnspecified;
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

}  // namespace

uint8_t CmdSetLANIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen) {
  *respLen = 0;
  if (dataLen < 2) return kCcReqDataLenInvalid;
  const std::optional<uint8_t> channelId = ResolveLanChannel(*request, data[0], 0xF0);
  if (!channelId) return kCcInvalidDataField;
  const uint8_t sub = data[1];
  if (sub == kIPv6SubTraffic) {
    if (dataLen != 3) return kCcReqDataLenInvalid;
    if (data[2] > 1) return kCcInvalidDataField;
    if (LANCfgParamFirewallCheck(ChannelHandleToChannelID(request->SrcChn), data[0], kParamIPv6Traffic, data[0]) == 0) {
      return kCcSubFunctionDisabled;
    }
    LANCfgAccessRequest access{};
    access.channelId = *channelId;
    access.control = request->SrcChn;
    access.parameter = kParamIPv6Traffic;
    access.data[0] = data[2];
    LANCfgAccessResponse response{};
    const uint32_t result = ChannelDataAccess(*channelId, kDaSetLanConfigParam, &access, &response, 1);
    return MapResult(result, response, kCcParameterNotSupported);
  }
  if (sub == kIPv6SubAlertDestination) {
    if (dataLen < 4) return kCcReqDataLenInvalid;
    return OnSetIPV6TrapData(data[2], data[3], static_cast<uint8_t>(dataLen - 4), data + 4);
  }
  return kCcInvalidDataField;
}

uint8_t CmdGetLANIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen,
                                 uint8_t* respData) {
  *respLen = 0;
  if (dataLen < 4) return kCcReqDataLenInvalid;
  const uint8_t number = data[0], sub = data[1], setSelector = data[2], blockSelector = data[3];
  const std::optional<uint8_t> channelId = ResolveLanChannel(*request, number, 0x70);
  if (!channelId) return kCcInvalidDataField;
  if (setSelector != 0 && sub != kIPv6SubAlertDestination) return kCcInvalidDataField;
  if (setSelector == 0 && blockSelector != 0) return kCcInvalidDataField;
  if (sub > kIPv6SubAlertCount) return kCcInvalidDataField;
  if (sub <= kIPv6SubPrefix) {
    return GetIPv6Parameter(*channelId, sub, (number & kRevisionOnlyBit) != 0, respLen, respData);
  }
  return GetIPv6Alert(sub, setSelector, blockSelector, respLen, respData);
}
