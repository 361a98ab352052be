// Set and Get SOL Configuration Parameters: the channel and firewall checks, the parameter table and the
// hand-over to the setters and readers under the SOL semaphore.
#include <optional>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "platform/platform_hal.h"
#include "sol/sol.h"
#include "sol/sol_config.h"

namespace {

constexpr uint8_t kChannelNumberSelf = 0x0E;
constexpr uint8_t kChannelMask = 0x0F;
constexpr uint8_t kSetReservedBits = 0xF0;
constexpr uint8_t kGetReservedBits = 0x70;
constexpr uint8_t kRevisionOnlyBit = 0x80;
constexpr uint8_t kLastParameter = kSOLParamPayloadPort;
constexpr uint16_t kFirewallKeySetSOLConfig = 0x0C21;
constexpr uint8_t kSetHeaderBytes = 2;  // channel, parameter
constexpr uint8_t kMinSetLength = 3;
constexpr uint8_t kGetLength = 4;
constexpr uint16_t kPayloadPort = 623;

bool IsIdentityPlatform() { return hal_is_iana(kHalPlatformIdentitySelector) != 0; }

// The channel byte's number must name a LAN channel; 0Eh is the one the request came in on.
bool IsLanChannelNumber(const IPMIMsg& request, uint8_t number) {
  uint8_t channelId = ChannelHandleToChannelID(request.SrcChn);
  if (number != kChannelNumberSelf) {
    channelId = ChannelNumToChannelID(number);
    if (IsChannelExist(channelId) == 0) return false;
  }
  return GetChannelMediumType(channelId) == kMediumLan && GetChannelProtocolType(channelId) == kProtocolIpmb;
}

// The firewall's sub-function of each settable parameter, after the one of the channel number.
struct SetRow {
  uint8_t parameter;
  std::optional<uint8_t> subFunction;
};
constexpr SetRow kSetRows[] = {
    {kSOLParamSetInProgress, std::nullopt}, {kSOLParamEnable, 8},       {kSOLParamAuthentication, 9},
    {kSOLParamCharacterInfo, 10},           {kSOLParamRetry, 10},       {kSOLParamNonVolatileBitRate, 11},
    {kSOLParamVolatileBitRate, 12},         {kSOLParamPayloadPort, 13},
};

const SetRow* FindSetRow(uint8_t parameter) {
  for (const SetRow& row : kSetRows) {
    if (row.parameter == parameter) return &row;
  }
  return nullptr;
}

bool FirewallAllows(const IPMIMsg& request, uint8_t channelNumber, const SetRow& row) {
  const uint8_t source = ChannelHandleToChannelID(request.SrcChn);
  if (FirewallGetSubFnEnable(source, kFirewallKeySetSOLConfig, channelNumber) == 0) return false;
  return !row.subFunction || FirewallGetSubFnEnable(source, kFirewallKeySetSOLConfig, *row.subFunction) != 0;
}

uint8_t CallSetter(uint8_t parameter, uint8_t length, const uint8_t* data, uint8_t* authChanged) {
  switch (parameter) {
    case kSOLParamSetInProgress:
      return SetSOLConfigSetInProgress(length, data);
    case kSOLParamEnable:
      return SetSOLConfigEnable(length, data);
    case kSOLParamAuthentication:
      return SetSOLConfigAuthentication(length, data, authChanged);
    case kSOLParamCharacterInfo:
      return SetSOLConfigCharacterInfo(length, data);
    case kSOLParamRetry:
      return SetSOLConfigRetry(length, data);
    case kSOLParamNonVolatileBitRate:
      return SetSOLConfigNVSerialSettings(length, data);
    case kSOLParamVolatileBitRate:
      return SetSOLConfigVolitaleSerialSettings(length, data);
    default:
      return kCcParameterNotSupported;
  }
}

uint8_t SOLSetSOLConfiguration(IPMIMsg* request) {
  ByteReader in(request->CmdData, request->CmdDataLen);
  const uint8_t channelByte = in.U8(), parameter = in.U8();
  const SetRow* row = FindSetRow(parameter);
  if (row == nullptr) return kCcParameterNotSupported;
  if (!in.Ok() || in.AtEnd()) return kCcReqDataLenInvalid;
  if ((channelByte & kSetReservedBits) != 0) return kCcInvalidDataField;
  const uint8_t channelNumber = channelByte & kChannelMask;
  if (!IsLanChannelNumber(*request, channelNumber)) return kCcInvalidDataField;
  if (!FirewallAllows(*request, channelNumber, *row)) return kCcSubFunctionDisabled;
  if (parameter == kSOLParamPayloadPort) return kCcParameterReadOnly;

  const std::span<const uint8_t> data = in.Rest();
  const auto length = static_cast<uint8_t>(data.size());
  uint8_t changed = 0;
  uint8_t code = kCcOk;
  {
    const SemaphoreGuard lock(G_txSOLSemaphore, kSOLShortWaitTicks);
    if (!lock) return kCcBusy;
    code = CallSetter(parameter, length, data.data(), &changed);
  }
  if (parameter == kSOLParamAuthentication && changed != 0) {
    const SemaphoreGuard lock(G_txSOLSemaphore, kSOLShortWaitTicks);
    if (!lock) return kCcBusy;
    SOLOutboundHandlerSetAuthConfig(kSOLIdentifier, G_au8PSSOLConfig.authentication);
  }
  return code;
}

using Reader = uint32_t (*)(uint8_t* length, uint8_t* data);
constexpr Reader kReaders[] = {
    GetSOLConfigSetInProgress,          GetSOLConfigEnable, GetSOLConfigAuthentication,
    GetSOLConfigCharacterInfo,          GetSOLConfigRetry,  GetSOLConfigNVSerialSettings,
    GetSOLConfigVolitaleSerialSettings,
};
constexpr uint8_t kMaxParameterBytes = 2;

// The parameter's data; the completion code when it has none to give.
uint8_t WriteParameter(uint8_t parameter, ByteWriter& out) {
  const bool identity = IsIdentityPlatform();
  if (parameter == kSOLParamPayloadPort) {
    out.U16Le(kPayloadPort);
    return kCcOk;
  }
  if (parameter == kSOLParamActivatingChannel) {
    if (!identity) return kCcParameterNotSupported;
    const int32_t channel = G_ActivatedChannelNumber[kSOLIdentifier];
    if (channel < 0) return kCcNotSupportedInPresentState;
    out.U8(static_cast<uint8_t>(channel));
    return kCcOk;
  }
  if (identity && (parameter == kSOLParamNonVolatileBitRate || parameter == kSOLParamVolatileBitRate)) {
    out.U8(kSOLBitRate115200);
    return kCcOk;
  }
  uint8_t length = 0;
  uint8_t bytes[kMaxParameterBytes] = {};
  kReaders[parameter](&length, bytes);
  out.Bytes({bytes, length});
  return kCcOk;
}

uint8_t SOLGetSOLConfiguration(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  ByteReader in(request->CmdData, request->CmdDataLen);
  const uint8_t channelByte = in.U8(), parameter = in.U8(), setSelector = in.U8(), blockSelector = in.U8();
  if (parameter > kLastParameter) return kCcParameterNotSupported;
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;
  if ((channelByte & kGetReservedBits) != 0 || setSelector != 0 || blockSelector != 0) return kCcInvalidDataField;
  if (!IsLanChannelNumber(*request, channelByte & kChannelMask)) return kCcInvalidDataField;

  ByteWriter out(respData, kIpmiMaxDataLen - 1);
  out.U8(kSOLParamRevision);
  if ((channelByte & kRevisionOnlyBit) == 0) {
    const SemaphoreGuard lock(G_txSOLSemaphore, kSOLShortWaitTicks);
    if (!lock) return kCcBusy;
    const uint8_t code = WriteParameter(parameter, out);
    if (code != kCcOk) return code;
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

}  // namespace

uint8_t CmdSetSOLConfiguration(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  return SOLSetSOLConfiguration(request);
}

uint8_t CmdGetSOLConfiguration(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  return SOLGetSOLConfiguration(request, respLen, respData);
}
