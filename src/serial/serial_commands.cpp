// The serial/modem commands of the Transport group: target channel, firewall sub-functions, and the hand-over
// to the serial channel's data-access handlers.
#include "serial/serial_commands.h"

#include <algorithm>
#include <optional>
#include <span>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "serial/serial_channel.h"
#include "serial/serial_config.h"
#include "serial/serial_mux.h"
#include "serial/serial_mux_glue.h"

namespace {

constexpr uint8_t kChannelNumberSelf = 0x0E;
constexpr uint8_t kChannelNumberAny = 0x0F;
constexpr uint8_t kChannelNumberMask = 0x0F;
constexpr uint8_t kSetChannelReservedBits = 0xF0;
constexpr uint8_t kGetChannelReservedBits = 0x70;
constexpr uint8_t kRevisionOnlyBit = 0x80;
constexpr uint16_t kFirewallKeySetSerialConfig = 0x0C10;
constexpr uint16_t kFirewallKeySetSerialMux = 0x0C12;
constexpr uint8_t kMuxSettingStatus = 0;
constexpr uint8_t kMuxSettingLast = 8;
constexpr uint8_t kRoutingSettingLast = 4;

// The channel a request names: 0Eh is the one it came in on; any other number must exist.
std::optional<uint8_t> ResolveChannel(const IPMIMsg& request, uint8_t number) {
  if (number == kChannelNumberSelf) return ChannelHandleToChannelID(request.SrcChn);
  const uint8_t channelId = ChannelNumToChannelID(number);
  if (IsChannelExist(channelId) == 0) return std::nullopt;
  return channelId;
}

bool IsSerialChannel(uint8_t channelId) {
  return GetChannelMediumType(channelId) == kMediumSerial && GetChannelProtocolType(channelId) == kProtocolIpmb;
}

uint8_t MapResult(uint32_t result, uint8_t completionCode, uint8_t notHandled) {
  if (result == kDataAccessHandled) return completionCode;
  if (result == kDataAccessBusy) return kCcBusy;
  if (result == kDataAccessNotHandled) return notHandled;
  return kCcUnspecified;
}

// Firewall sub-functions of Set Serial/Modem Configuration by parameter; a parameter may need several.
struct ParamSubFunctions {
  uint8_t first;
  uint8_t last;
  uint8_t subFunctions[3];
  uint8_t count;
};
constexpr ParamSubFunctions kParamSubFunctions[] = {
    {2, 2, {8}, 1},    {3, 3, {9}, 1},      {4, 4, {10}, 1},           {5, 5, {11}, 1},   {6, 6, {10}, 1},
    {7, 7, {12}, 1},   {8, 8, {13}, 1},     {9, 13, {14}, 1},          {14, 14, {15}, 1}, {15, 15, {16}, 1},
    {17, 17, {17}, 1}, {18, 18, {15}, 1},   {19, 19, {17}, 1},         {21, 21, {17}, 1}, {23, 23, {17}, 1},
    {25, 28, {19}, 1}, {29, 29, {20}, 1},   {30, 30, {21}, 1},         {31, 32, {22}, 1}, {33, 33, {21}, 1},
    {34, 34, {23}, 1}, {35, 36, {21}, 1},   {38, 44, {25, 26, 27}, 3}, {45, 45, {24}, 1}, {48, 48, {21}, 1},
    {49, 49, {28}, 1}, {192, 255, {29}, 1},
};

bool ParameterAllowed(uint8_t requesterId, uint8_t parameter) {
  for (const ParamSubFunctions& row : kParamSubFunctions) {
    if (parameter < row.first || parameter > row.last) continue;
    for (uint8_t i = 0; i < row.count; ++i) {
      if (FirewallGetSubFnEnable(requesterId, kFirewallKeySetSerialConfig, row.subFunctions[i]) == 0) return false;
    }
    return true;
  }
  return true;
}

// Set Serial/Modem Mux settings 0-8 as the serial channel's {operation, target}.
struct MuxRequestRow {
  uint8_t operation;
  uint8_t target;
};
constexpr MuxRequestRow asMuxReqTable[kMuxSettingLast + 1] = {
    {kSerMuxOpStatus, kMuxPositionSystem}, {kSerMuxOpRequest, kMuxPositionSystem}, {kSerMuxOpRequest, kMuxPositionBmc},
    {kSerMuxOpForce, kMuxPositionSystem},  {kSerMuxOpForce, kMuxPositionBmc},      {kSerMuxOpBlock, kMuxPositionSystem},
    {kSerMuxOpAllow, kMuxPositionSystem},  {kSerMuxOpBlock, kMuxPositionBmc},      {kSerMuxOpAllow, kMuxPositionBmc},
};

}  // namespace

uint8_t CmdSetSerModemConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (SerialChannelNumber() == 0) return kCcInvalidCommand;
  ByteReader reader(MsgData(*request));
  const uint8_t channelByte = reader.U8();
  const uint8_t parameter = reader.U8();
  const std::span<const uint8_t> value = reader.Rest();
  if (!reader.Ok() || value.size() > kSerParamMaxData) return kCcReqDataLenInvalid;
  if ((channelByte & kSetChannelReservedBits) != 0) return kCcInvalidDataField;
  const std::optional<uint8_t> channelId = ResolveChannel(*request, channelByte & kChannelNumberMask);
  if (!channelId || !IsSerialChannel(*channelId)) return kCcInvalidDataField;

  const uint8_t requesterId = ChannelHandleToChannelID(request->SrcChn);
  const uint8_t number = channelByte & kChannelNumberMask;
  if (number != 0 && number != kChannelNumberAny &&
      FirewallGetSubFnEnable(requesterId, kFirewallKeySetSerialConfig, number) == 0) {
    return kCcSubFunctionDisabled;
  }
  if (!ParameterAllowed(requesterId, parameter)) return kCcSubFunctionDisabled;

  SerConfigSetRequest in{
      .channelId = *channelId, .parameter = parameter, .length = static_cast<uint8_t>(value.size()), .data = {}};
  std::copy_n(value.data(), in.length, in.data);
  SerConfigSetResponse out{.completionCode = kCcUnspecified};
  const uint32_t result = ChannelDataAccess(*channelId, kDaSetSerialConfigParam, &in, &out, 1);
  return MapResult(result, out.completionCode, kCcInvalidCommand);
}

uint8_t CmdGetSerModemConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (SerialChannelNumber() == 0) return kCcInvalidCommand;
  ByteReader reader(MsgData(*request));
  const uint8_t channelByte = reader.U8();
  const uint8_t parameter = reader.U8();
  const uint8_t setSelector = reader.U8();
  const uint8_t blockSelector = reader.U8();
  if (!reader.Ok() || !reader.AtEnd()) return kCcReqDataLenInvalid;
  if ((channelByte & kGetChannelReservedBits) != 0 || blockSelector != 0) return kCcInvalidDataField;
  const std::optional<uint8_t> channelId = ResolveChannel(*request, channelByte & kChannelNumberMask);
  if (!channelId || !IsSerialChannel(*channelId)) return kCcInvalidDataField;
  respData[0] = kSerParamRevision;
  if ((channelByte & kRevisionOnlyBit) != 0) {
    *respLen = 1;
    return kCcOk;
  }

  SerConfigGetRequest in{.channelId = *channelId,
                         .reserved = 0,
                         .parameter = parameter,
                         .setSelector = setSelector,
                         .blockSelector = blockSelector};
  SerConfigGetResponse out{.completionCode = kCcUnspecified, .revision = 0, .length = 0, .data = {}};
  const uint32_t result = ChannelDataAccess(*channelId, kDaGetSerialConfigParam, &in, &out, 1);
  const uint8_t cc = MapResult(result, out.completionCode, kCcInvalidCommand);
  if (cc != kCcOk) return cc;
  const uint8_t length = std::min<uint8_t>(out.length, kSerParamMaxData);
  std::copy_n(out.data, length, respData + 1);
  *respLen = static_cast<uint8_t>(length + 1);
  return kCcOk;
}

uint8_t CmdSetSerModemMux(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader reader(MsgData(*request));
  const uint8_t channelByte = reader.U8();
  const uint8_t setting = reader.U8();
  if (!reader.Ok() || !reader.AtEnd()) return kCcReqDataLenInvalid;
  if ((channelByte & kSetChannelReservedBits) != 0 || setting > kMuxSettingLast) return kCcInvalidDataField;
  const std::optional<uint8_t> channelId = ResolveChannel(*request, channelByte & kChannelNumberMask);
  if (!channelId) return kCcInvalidDataField;
  // A status query passes a disabled sub-function: it changes nothing.
  if (setting != kMuxSettingStatus &&
      FirewallGetSubFnEnable(ChannelHandleToChannelID(request->SrcChn), kFirewallKeySetSerialMux, setting) == 0) {
    return kCcSubFunctionDisabled;
  }

  SerMuxRequest in{
      .channelId = *channelId, .operation = asMuxReqTable[setting].operation, .target = asMuxReqTable[setting].target};
  SerMuxResponse out{.completionCode = kCcUnspecified, .blockFlags = 0, .position = 0, .status = 0};
  const uint32_t result = ChannelDataAccess(*channelId, kDaSetSerialMux, &in, &out, 1);
  const uint8_t cc = MapResult(result, out.completionCode, kCcInvalidDataField);
  if (cc != kCcOk) return cc;
  respData[0] = out.blockFlags | out.position | out.status;
  *respLen = 1;
  return kCcOk;
}

uint8_t FakeCmdModenConnectionActive(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  return kCcOk;
}

uint8_t CmdSetSerRoutingMux(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader reader(MsgData(*request));
  const uint8_t channelByte = reader.U8();
  const uint8_t requestByte2 = reader.U8();
  const uint8_t setting = reader.U8();
  if (!reader.Ok() || !reader.AtEnd()) return kCcReqDataLenInvalid;
  if ((channelByte & kSetChannelReservedBits) != 0 || setting > kRoutingSettingLast) return kCcInvalidDataField;
  const std::optional<uint8_t> channelId = ResolveChannel(*request, channelByte & kChannelNumberMask);
  if (!channelId) return kCcInvalidDataField;

  SerRoutingMuxRequest in{.channelId = *channelId, .requestByte2 = requestByte2, .setting = setting};
  SerRoutingMuxResponse out{.completionCode = kCcUnspecified, .setting = 0};
  const uint32_t result = ChannelDataAccess(*channelId, kDaSetSerialRoutingMux, &in, &out, 1);
  const uint8_t cc = MapResult(result, out.completionCode, kCcInvalidDataField);
  if (cc != kCcOk) return cc;
  respData[0] = out.setting;
  *respLen = 1;
  return kCcOk;
}
