// Set and Get LAN Configuration Parameters: channel resolution, the table of each parameter's length and value
// rule (the rules of the parameter groups are in lan_config_*_rules.cpp and lan_config_ipv6.cpp), the command
// firewall's sub-functions, and the hand-over to the LAN data-access chain.
#include "network/lan_config_commands.h"

#include <algorithm>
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
#include "network/lan_config_internal.h"
#include "platform/platform_hal.h"
#include "rmcp/rmcp.h"

namespace {

constexpr uint8_t kChannelNumberSelf = 0x0E;
constexpr uint8_t kChannelNumberAny = 0x0F;
constexpr uint8_t kMedium8023Lan = 4;
constexpr uint8_t kProtocolIpmbV10 = 1;
constexpr uint16_t kFirewallKeySetLanConfig = 0x0C01;

constexpr uint8_t kParamSetInProgress = 0;
constexpr uint8_t kParamCommunity = 16;
constexpr uint8_t kParamDestinationType = 18;
constexpr uint8_t kParamDestinationAddress = 19;
constexpr uint8_t kParamVlanId = 20;
constexpr uint8_t kParamDestinationVlan = 25;
constexpr uint8_t kParamBadPassword = 26;
constexpr uint8_t kParamFirstIPv6 = 50;
constexpr uint8_t kParamLastIPv6 = 80;
constexpr uint8_t kParamOemMac = 0xC7;
constexpr uint8_t kParamFirstOem = 0xC0;
constexpr uint8_t kParamVlanShortcut = 0xD0;
constexpr uint8_t kParamIgnored = 0xD1;
constexpr uint8_t kParamNetworkingMode = 0xD6;
constexpr uint8_t kOemMaxDataBytes = 31;
constexpr uint8_t kOemMaxRequestLength = 33;

bool IsLanChannel(uint8_t channelId) {
  return GetChannelMediumType(channelId) == kMedium8023Lan && GetChannelProtocolType(channelId) == kProtocolIpmbV10;
}

// ---- Set: the value rules -------------------------------------------------------------------------------

constexpr uint8_t kAnyLength = 0xFF;  // the rule checks the length itself, or there is no data
struct SetRow {
  uint8_t first;
  uint8_t last;
  uint8_t length;  // the IPMIMsg data length, channel and parameter bytes counted
  LanCfgSetRule rule;
};

uint8_t NoData(const LanCfgSetContext&, LANCfgAccessRequest&) { return kCcOk; }
uint8_t ReadOnly(const LanCfgSetContext&, LANCfgAccessRequest&) { return kCcParameterReadOnly; }
uint8_t Unsupported(const LanCfgSetContext&, LANCfgAccessRequest&) { return kCcParameterNotSupported; }
uint8_t ReadOnlyOnIdentity(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  return LanCfgIsIdentityPlatform() ? kCcParameterReadOnly : LanCfgCopyAll(ctx, out);
}
uint8_t ReadOnlyOnIdentityOrDcmi(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  return LanCfgIsIdentityPlatform() || LanCfgIsDcmiOnly() ? kCcParameterReadOnly : LanCfgCopyAll(ctx, out);
}
uint8_t UnsupportedOnIdentity(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  return LanCfgIsIdentityPlatform() ? kCcParameterNotSupported : LanCfgCopyAll(ctx, out);
}

uint8_t FlagsAtMostOne(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] > 1) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

// Handlers of the OEM range take a length byte before the data.
uint8_t OemMac(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (LanCfgIsIdentityPlatform() || LanCfgIsDcmiOnly()) return kCcParameterReadOnly;
  out.data[0] = static_cast<uint8_t>(ctx.data.size());
  std::copy(ctx.data.begin(), ctx.data.end(), out.data + 1);
  return kCcOk;
}

uint8_t OemLengthPrefixed(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  out.data[0] = static_cast<uint8_t>(ctx.data.size());
  std::copy(ctx.data.begin(), ctx.data.end(), out.data + 1);
  return kCcOk;
}

// Searched from the top: the first row whose range holds the parameter decides.
constexpr SetRow kSetRows[] = {
    {0, 0, 3, LanCfgSetInProgress},
    {1, 1, 3, LanCfgAuthTypeSupport},
    {2, 2, 7, LanCfgAuthTypeEnables},
    {3, 3, 6, ReadOnlyOnIdentityOrDcmi},
    {4, 4, 3, LanCfgAddressSource},
    {5, 5, 8, ReadOnlyOnIdentityOrDcmi},
    {6, 6, 6, ReadOnlyOnIdentity},
    {7, 7, 5, LanCfgIPv4Header},
    {8, 8, 4, ReadOnlyOnIdentity},
    {9, 9, 4, Unsupported},
    {10, 10, 3, LanCfgArpControl},
    {11, 11, 3, UnsupportedOnIdentity},
    {12, 12, 6, ReadOnlyOnIdentity},
    {13, 13, 8, ReadOnlyOnIdentity},
    {14, 14, 6, ReadOnlyOnIdentity},
    {15, 15, 8, ReadOnlyOnIdentity},
    {16, 16, 20, LanCfgCopyAll},
    {17, 17, 3, LanCfgDestinationCount},
    {18, 18, 6, LanCfgDestinationType},
    {19, 19, kAnyLength, LanCfgDestinationAddress},
    {20, 20, 4, LanCfgVlanId},
    {21, 21, 3, LanCfgVlanPriority},
    {22, 22, 3, LanCfgCipherSuiteSupport},
    {23, 23, 19, LanCfgCipherSuiteEntries},
    {24, 24, 13, LanCfgCipherPrivileges},
    {25, 25, kAnyLength, NoData},
    {26, 26, 8, FlagsAtMostOne},
    // Passed on without its value, any value would switch IPv6 RMCP off: it carries its one byte.
    {27, 27, 3, LanCfgIPv6Traffic},
    {28, 49, kAnyLength, NoData},
    {50, 50, kAnyLength, ReadOnly},
    {51, 53, 3, LanCfgCopyAll},
    {54, 54, kAnyLength, Unsupported},
    {55, 55, kAnyLength, ReadOnly},
    {56, 56, 22, LanCfgStaticIPv6Address},
    {57, 57, kAnyLength, ReadOnly},
    {58, 58, 20, LanCfgCopyAll},
    {59, 60, kAnyLength, ReadOnly},
    {61, 61, 20, LanCfgCopyAll},
    {62, 62, kAnyLength, ReadOnly},
    {63, 63, kAnyLength, Unsupported},
    {64, 64, 3, LanCfgCopyAll},
    {65, 65, 18, LanCfgCopyAll},
    {66, 66, 8, LanCfgCopyAll},
    {67, 67, 3, LanCfgCopyAll},  // 1 byte followed by 0
    {68, 69, 18, LanCfgCopyAll},
    {70, 70, 8, LanCfgCopyAll},
    {71, 71, 3, LanCfgCopyAll},
    {72, 72, 18, LanCfgCopyAll},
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
  const LanCfgSetContext ctx{channelId, data};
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
  if (!LANCfgParamFirewallCheck(ChannelHandleToChannelID(request.SrcChn), number, parameter, firstDataByte)) {
    return kCcSubFunctionDisabled;
  }
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(channelId, kDaSetLanConfigParam, &access, &response, 1);
  return LanCfgMapResult(result, response, kCcParameterNotSupported);
}

}  // namespace

bool LanCfgIsIdentityPlatform() { return hal_is_iana(kHalPlatformIdentitySelector) != 0; }
bool LanCfgIsDcmiOnly() { return G_u32DcmiInitMode == kDcmiModeOnly; }
bool LanCfgIsManagementPort(uint8_t channelId) { return RMCPIsCmmMgntPort(channelId) == kRMCPPortYes; }

std::optional<uint8_t> LanCfgResolveChannel(const IPMIMsg& request, uint8_t number) {
  if (number == kChannelNumberSelf) return ChannelHandleToChannelID(request.SrcChn);
  const uint8_t channelId = ChannelNumToChannelID(number);
  if (IsChannelExist(channelId) == 0) return std::nullopt;
  return channelId;
}

std::optional<uint8_t> LanCfgResolveLanChannel(const IPMIMsg& request, uint8_t numberByte, uint8_t refusedBits) {
  if ((numberByte & refusedBits) != 0) return std::nullopt;
  const std::optional<uint8_t> channelId = LanCfgResolveChannel(request, numberByte & 0x0F);
  if (!channelId || !IsLanChannel(*channelId)) return std::nullopt;
  return channelId;
}

uint8_t LanCfgMapResult(uint32_t result, const LANCfgAccessResponse& response, uint8_t notHandled) {
  if (result == kDataAccessHandled) return response.completionCode;
  if (result == kDataAccessBusy) return kCcBusy;
  if (result == kDataAccessNotHandled) return notHandled;
  return kCcUnspecified;
}

uint8_t LanCfgCopyAll(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  const size_t n = std::min<size_t>(ctx.data.size(), sizeof out.data);
  std::copy_n(ctx.data.begin(), n, out.data);
  return kCcOk;
}

bool IsKelvane(void) { return PlatformFamilyIs(PlatformFamily::kKelvane); }

bool LANCfgParamFirewallCheck(uint8_t requesterChannelId, uint8_t targetChannelNumber, uint8_t parameter,
                              uint8_t firstDataByte) {
  const auto enabled = [&](uint8_t subFn) {
    return FirewallGetSubFnEnable(requesterChannelId, kFirewallKeySetLanConfig, subFn) != kFirewallDisabled;
  };
  if (targetChannelNumber != kChannelNumberAny && !enabled(targetChannelNumber)) return false;
  if (parameter >= kParamFirstOem) return enabled(kFirewallSubFnOem);
  if (parameter < 3 || parameter > 24) return true;
  for (const FirewallRow& row : kFirewallRows) {
    if (row.parameter != parameter) continue;
    const uint8_t subFn = (firstDataByte & 0x0F) != 0 ? row.subFnNonZeroSelector : row.subFn;
    return enabled(subFn);
  }
  return true;
}

uint8_t CmdSetLANConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t number = in.U8();
  uint8_t parameter = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const std::optional<uint8_t> channelId = LanCfgResolveLanChannel(*request, number, 0xF0);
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
    if (data[1] == kLanCfgAddressFormatIPv4) out.Bytes(data.first(kDestinationIPv4Bytes));
    if (data[1] == kLanCfgAddressFormatIPv6) out.Bytes(data.first(kDestinationIPv6Bytes));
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
  const std::optional<uint8_t> channelId = LanCfgResolveLanChannel(*request, number, 0x70);
  if (!channelId) return kCcInvalidDataField;
  if (!SelectorsAllowed(parameter, setSelector, blockSelector)) return kCcInvalidDataField;

  const bool revisionOnly = (number & kLanCfgRevisionOnlyBit) != 0;
  LANCfgAccessRequest access{};
  access.channelId = *channelId;
  access.control = revisionOnly ? kLANCfgRevisionOnly : 0;
  access.parameter = parameter;
  access.setSelector = setSelector;
  access.data[0] = blockSelector;
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaGetLanConfigParam, &access, &response, 1);
  const uint8_t code = LanCfgMapResult(result, response, kCcParameterNotSupported);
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
