// The LAN configuration parameters the LAN channel answers itself: set-in-progress, authentication types, the
// IPv4 header and RMCP ports, cipher-suite privileges, the bad-password policy and IPv6 traffic. Parameters of
// the IP configuration are passed on to it; the rest are left to the handlers after this one.
#include <algorithm>
#include <array>
#include <span>

#include "channel/data_access.h"
#include "core/byte_io.h"
#include "dispatch/command_tables.h"
#include "network/delayed_apply.h"
#include "network/lan_cfg_access.h"
#include "network/lan_channel_access.h"
#include "network/lan_channel_access_internal.h"
#include "network/lan_ip_params.h"
#include "rmcp/rmcp.h"
#include "session/cipher_suites.h"
#include "session/session_table.h"
#include "user/user_lockout.h"

namespace {

constexpr uint8_t kParamSetInProgress = 0;
constexpr uint8_t kParamAuthTypeSupport = 1;
constexpr uint8_t kParamAuthTypeEnables = 2;
constexpr uint8_t kParamIPv4Header = 7;
constexpr uint8_t kParamPrimaryPort = 8;
constexpr uint8_t kParamSecondaryPort = 9;
constexpr uint8_t kParamCipherSupportCount = 22;
constexpr uint8_t kParamCipherSupportEntries = 23;
constexpr uint8_t kParamCipherPrivileges = 24;
constexpr uint8_t kParamBadPassword = 26;
constexpr uint8_t kParamIPv6Traffic = 27;

constexpr uint8_t kCcPortNotPresent = 0xCB;

constexpr uint8_t kSetComplete = 0;
constexpr uint8_t kSetInProgress = 1;
constexpr uint8_t kAuthTypesSupported = 0x15;  // none, MD5, straight password
constexpr uint8_t kAuthTypesSupportedDcmi = 0x04;
constexpr uint8_t kRevision = kLANCfgParameterRevision;

constexpr uint8_t kCipherPrivilegeBytes = 10;  // after the reserved byte
constexpr uint8_t kCipherPrivilegeEntries = 2 * kCipherPrivilegeBytes;
constexpr uint8_t kCipherCheckedEntries = 16;

constexpr uint8_t kTrafficOff = 0;
constexpr uint8_t kTrafficOn = 1;

// How a parameter is served.
enum class Serve : uint8_t { kHere, kReadOnly, kIPConfig, kNotAnswered };

struct ParameterRange {
  uint8_t first;
  uint8_t last;
  Serve serve;
};

// Set: the parameters not listed here are not answered.
constexpr ParameterRange kSetRanges[] = {
    {0, 0, Serve::kHere},       {1, 1, Serve::kReadOnly},   {2, 2, Serve::kHere},       {7, 9, Serve::kHere},
    {22, 23, Serve::kReadOnly}, {24, 24, Serve::kHere},     {26, 27, Serve::kHere},     {50, 50, Serve::kReadOnly},
    {51, 53, Serve::kIPConfig}, {55, 55, Serve::kReadOnly}, {56, 56, Serve::kIPConfig}, {57, 57, Serve::kReadOnly},
    {58, 58, Serve::kIPConfig}, {59, 60, Serve::kReadOnly}, {61, 61, Serve::kIPConfig}, {62, 62, Serve::kReadOnly},
    {64, 72, Serve::kIPConfig}, {73, 77, Serve::kReadOnly}, {79, 79, Serve::kReadOnly},
};

Serve SetServe(uint8_t parameter) {
  for (const ParameterRange& range : kSetRanges) {
    if (parameter >= range.first && parameter <= range.last) return range.serve;
  }
  return Serve::kNotAnswered;
}

uint8_t MapIPConfigResult(uint32_t result, uint8_t handlerCode) {
  if (result == kDataAccessHandled) return handlerCode;
  if (result == kDataAccessNotHandled) return kCcInvalidDataField;
  return result == kDataAccessBusy ? kCcBusy : kCcUnspecified;
}

uint8_t SetInProgressParam(uint8_t value) {
  if (value > kSetInProgress) return kCcInvalidDataField;
  if (value == kSetInProgress && LANChannelSetInProgress() == kSetInProgress) return kCcSetInProgress;
  LANChannelWriteSetInProgress(value);
  return kCcOk;
}

uint8_t AuthTypeEnablesParam(uint8_t channelId, const LANChannelInstance& instance,
                             std::span<const uint8_t, kAuthTypeEnableBytes> enables) {
  const uint8_t code = LANChannelStoreModule(instance, kLANPSAuthTypeOffset, enables);
  if (code != kCcOk) return code;
  IPMISessionCtrlSetAuthTypeEnables(channelId, enables.data());
  return kCcOk;
}

uint8_t PrivilegeEntry(std::span<const uint8_t> packed, uint8_t entry) {
  const uint8_t byte = packed[entry / 2];
  return entry % 2 == 0 ? byte & 0x0F : byte >> 4;
}

uint8_t CipherPrivilegesParam(uint8_t channelId, const LANChannelInstance& instance, std::span<const uint8_t> data) {
  if (data[0] != 0) return kCcInvalidDataField;
  const std::span<const uint8_t> packed = data.subspan(1, kCipherPrivilegeBytes);
  const uint32_t supported = CipherSuiteMgrGetCipherSuiteSupportNum(channelId, 0);
  for (uint32_t entry = supported; entry < kCipherCheckedEntries; ++entry) {
    if (PrivilegeEntry(packed, static_cast<uint8_t>(entry)) != 0) return kCcInvalidDataField;
  }
  const uint8_t code = LANChannelStoreModule(instance, kLANPSCipherPrivOffset, data.first(1 + kCipherPrivilegeBytes));
  if (code != kCcOk) return code;

  uint8_t table[kCipherSuiteStandardRows] = {};
  const uint32_t read = CipherSuiteMgrGetChannelPriv(channelId, table);
  if (read != kCipherSuiteOk) return GetterCompletion(read);
  for (uint8_t entry = 0; entry < kCipherPrivilegeEntries; ++entry) table[entry] = PrivilegeEntry(packed, entry);
  CipherSuiteMgrSetChannelPriv(channelId, table);
  return kCcOk;
}

uint8_t IPv6TrafficParam(uint8_t channelId, uint8_t mode) {
  // Only on and off exist; any other value must not reach the socket set-up, which reads it as "off".
  if (mode != kTrafficOff && mode != kTrafficOn) return kCcInvalidDataField;
  const uint32_t result = RMCPSetIPv6Traffic(channelId, mode);
  return MapIPConfigResult(result, kCcOk);
}

// The configuration's refusal of a header (a TTL of 0, reserved bits) is the answer, not a failure of ours.
uint8_t IPv4HeaderParam(uint8_t channelId, LANCfgAccessRequest& request, LANCfgAccessResponse* response) {
  response->completionCode = kCcOk;
  if (RMCPSetIPv4Header(channelId, &request, response) == kRMCPOk) return kCcOk;
  return response->completionCode != kCcOk ? response->completionCode : kCcUnspecified;
}

uint8_t SetParamHere(uint8_t channelId, const LANChannelInstance& instance, LANCfgAccessRequest& request,
                     LANCfgAccessResponse* response) {
  const std::span<const uint8_t> data(request.data);
  switch (request.parameter) {
    case kParamSetInProgress:
      return SetInProgressParam(data[0]);
    case kParamAuthTypeEnables:
      return AuthTypeEnablesParam(channelId, instance, data.first<kAuthTypeEnableBytes>());
    case kParamIPv4Header:
      return IPv4HeaderParam(channelId, request, response);
    case kParamPrimaryPort:
      return RMCPSetPrimPortNum(channelId, static_cast<uint16_t>(data[0] | data[1] << 8), 0) == kRMCPOk
                 ? kCcOk
                 : kCcUnspecified;
    case kParamSecondaryPort:
      return kCcParameterNotSupported;
    case kParamCipherPrivileges:
      return CipherPrivilegesParam(channelId, instance, data);
    case kParamBadPassword:
      LANChannelOnSetBadPasswordThreshold(channelId, &request, response);
      return response->completionCode;
    default:
      return IPv6TrafficParam(channelId, data[0]);
  }
}

}  // namespace

uint32_t LANChannelOnSetLANCfgParam(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response) {
  // A channel without an instance or an interface is refused whatever the parameter: the handlers after this
  // one have nothing to set there either.
  const LANChannelInstance* instance = LANInstanceOf(channelId);
  const Serve serve = SetServe(request->parameter);
  if (instance == nullptr) {
    response->completionCode = kCcInvalidDataField;
  } else if (!LANChannelHasInterface(channelId)) {
    response->completionCode = kCcNotSupportedInPresentState;
  } else if (serve == Serve::kNotAnswered) {
    return kDataAccessNotHandled;
  } else if (serve == Serve::kReadOnly) {
    response->completionCode = kCcParameterReadOnly;
  } else if (serve == Serve::kIPConfig) {
    response->completionCode = kCcOk;
    const uint32_t result = LANIPConfigDataAccess(channelId, kDaSetLanConfigParam, request, response, 1);
    response->completionCode = MapIPConfigResult(result, response->completionCode);
  } else {
    response->completionCode = kCcOk;
    response->completionCode = SetParamHere(channelId, *instance, *request, response);
  }
  return kDataAccessHandled;
}

namespace {

uint8_t GetCipherEntries(uint8_t channelId, ByteWriter& out) {
  uint8_t ids[kCipherSuiteStandardRows] = {};
  const uint32_t result = CipherSuiteMgrGetCipherSuiteSupportEntry(channelId, ids);
  if (result != kCipherSuiteOk) return GetterCompletion(result);
  out.U8(0).Bytes(ids);
  return kCcOk;
}

uint8_t GetCipherPrivileges(uint8_t channelId, ByteWriter& out) {
  uint8_t table[kCipherSuiteStandardRows] = {};
  const uint32_t result = CipherSuiteMgrGetChannelPriv(channelId, table);
  if (result != kCipherSuiteOk) return GetterCompletion(result);
  out.U8(0);
  for (uint8_t i = 0; i < kCipherPrivilegeEntries; i += 2) {
    out.U8(static_cast<uint8_t>((table[i] & 0x0F) | (table[i + 1] & 0x0F) << 4));
  }
  return kCcOk;
}

// kDataAccessNotHandled for a parameter this channel does not answer.
uint32_t GetParamHere(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response) {
  ByteWriter out(response->data, sizeof response->data);
  switch (request->parameter) {
    case kParamSetInProgress:
      out.U8(S_u8IPSettingInProgress.load() != 0 ? kSetInProgress : LANChannelSetInProgress());
      return kDataAccessHandled;
    case kParamAuthTypeSupport:
      out.U8(G_u32DcmiInitMode == kDcmiModeOnly ? kAuthTypesSupportedDcmi : kAuthTypesSupported);
      return kDataAccessHandled;
    case kParamAuthTypeEnables:
      response->completionCode = GetterCompletion(IPMISessionCtrlGetAuthTypeEnables(channelId, response->data));
      return kDataAccessHandled;
    case kParamPrimaryPort: {
      uint16_t port = 0;
      if (RMCPGetPrimaryPortNum(channelId, &port) != kRMCPOk) {
        response->completionCode = kCcPortNotPresent;
      } else {
        out.U16Le(port);
      }
      return kDataAccessHandled;
    }
    case kParamSecondaryPort:
      response->completionCode = kCcParameterNotSupported;
      return kDataAccessHandled;
    case kParamCipherSupportCount:
      out.U8(static_cast<uint8_t>(CipherSuiteMgrGetCipherSuiteSupportNum(channelId, 0)));
      return kDataAccessHandled;
    case kParamCipherSupportEntries:
      response->completionCode = GetCipherEntries(channelId, out);
      return kDataAccessHandled;
    case kParamCipherPrivileges:
      response->completionCode = GetCipherPrivileges(channelId, out);
      return kDataAccessHandled;
    case kParamBadPassword:
      LANChannelOnGetBadPasswordThreshold(channelId, request, response);
      return kDataAccessHandled;
    case kParamIPv6Traffic:
      RMCPGetIPv6Traffic(channelId, request, response);
      return kDataAccessHandled;
    default:
      return kDataAccessNotHandled;
  }
}

}  // namespace

uint32_t LANChannelOnGetLANCfgParam(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response) {
  if (LANInstanceOf(channelId) == nullptr || !LANChannelHasInterface(channelId)) {
    response->completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  if ((request->control & kLANCfgRevisionOnly) != 0) {
    response->completionCode = kCcOk;
    response->revision = kRevision;
    return kDataAccessHandled;
  }
  response->completionCode = kCcOk;
  response->revision = kRevision;
  return GetParamHere(channelId, request, response);
}

namespace {

constexpr uint32_t kSecondsPerUnit = 10;  // the policy's intervals come in 10-second units
constexpr uint32_t kTicksPerUnit = 1000;  // 10 s of 10 ms ticks

}  // namespace

void LANChannelOnSetBadPasswordThreshold(uint8_t /*channelId*/, LANCfgAccessRequest* request,
                                         LANCfgAccessResponse* response) {
  ByteReader in(request->data, sizeof request->data);
  const uint8_t flags = in.U8();
  const uint8_t threshold = in.U8();
  const uint16_t resetInterval = in.U16Le();
  const uint16_t lockoutInterval = in.U16Le();

  // A policy the keys did not take would be gone at the next start: it is refused, and the one in force stays.
  if (!UserLockoutStorePolicy(kMediumLan, {flags, threshold, resetInterval, lockoutInterval})) {
    response->completionCode = kCcUnspecified;
    return;
  }

  // A new policy starts every user's count afresh; a lock in force and its unlock timer stay.
  UserLockoutApplyLANPolicy({.generateEvent = flags,
                             .maxFailures = threshold,
                             .window = resetInterval * kSecondsPerUnit,
                             .lockTime = lockoutInterval * kTicksPerUnit});
  response->completionCode = kCcOk;
}

void LANChannelOnGetBadPasswordThreshold(uint8_t /*channelId*/, LANCfgAccessRequest* request,
                                         LANCfgAccessResponse* response) {
  if (request->setSelector != 0 || request->data[0] != 0) response->completionCode = kCcInvalidDataField;
  ByteWriter(response->data, sizeof response->data)
      .U8(G_sUserLANLockoutInfo.generateEvent)
      .U8(G_sUserLANLockoutInfo.maxFailures)
      .U16Le(static_cast<uint16_t>(G_sUserLANLockoutInfo.window / kSecondsPerUnit))
      .U16Le(static_cast<uint16_t>(G_sUserLANLockoutInfo.lockTime / kTicksPerUnit));
}
