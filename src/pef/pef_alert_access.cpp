// The LAN alert settings as the PEF alert senders read them: destination type and address, the channel's own
// address and the community string, each asked of the channel's LAN parameter chain, and the channel's
// volatile PEF alerting bit.
#include <algorithm>
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "network/lan_cfg_access.h"
#include "pef/pef_alert.h"
#include "session/channel_commands.h"

namespace {

constexpr uint8_t kParamIPAddress = 3;
constexpr uint8_t kParamCommunity = 16;
constexpr uint8_t kParamDestType = 18;
constexpr uint8_t kParamDestAddress = 19;
constexpr uint8_t kAccessAlertingDisabled = 0x20;
constexpr uint8_t kFormatIPv4 = 0;
constexpr uint8_t kFormatIPv6 = 1;

bool IsLanChannel(uint8_t channelId) {
  return IsChannelExist(channelId) != 0 && GetChannelMediumType(channelId) == kMediumLan;
}

// One get of a LAN parameter; the answer's data (after the chain's completion code) in response.
uint32_t GetLanParameter(uint8_t channelNumber, uint8_t parameter, uint8_t setSelector, bool lanOnly,
                         LANCfgAccessResponse& response) {
  const uint8_t channelId = ChannelNumToChannelID(channelNumber);
  if (lanOnly && !IsLanChannel(channelId)) return kDataAccessNotHandled;
  LANCfgAccessRequest request{};
  request.channelId = channelId;
  request.parameter = parameter;
  request.setSelector = setSelector;
  response = {};
  const uint32_t result = ChannelDataAccess(channelId, kDaGetLanConfigParam, &request, &response, 1);
  if (result == kDataAccessBusy) return kDataAccessBusy;
  if (result != kDataAccessHandled || response.completionCode != kCcOk) return kAlertSettingFailed;
  return kAlertSettingRead;
}

}  // namespace

uint32_t PEFGetLANDestType(uint8_t channelNumber, uint8_t setSelector, uint8_t out[kDestTypeBytes]) {
  LANCfgAccessResponse response;
  const uint32_t result = GetLanParameter(channelNumber, kParamDestType, setSelector, true, response);
  if (result != kAlertSettingRead) return result;
  std::memcpy(out, response.data + 1, kDestTypeBytes);
  return kAlertSettingRead;
}

uint32_t PEFGetLANDestAddr(uint8_t channelNumber, uint8_t setSelector, PEFDestAddress* out) {
  LANCfgAccessResponse response;
  const uint32_t result = GetLanParameter(channelNumber, kParamDestAddress, setSelector, true, response);
  if (result != kAlertSettingRead) return result;
  ByteReader in(response.data, sizeof response.data);
  in.U8();  // the set selector
  PEFDestAddress address{};
  address.format = in.U8();
  const uint8_t format = address.format >> 4;
  size_t addressBytes = 0;
  if (format == kFormatIPv4) {
    address.gatewaySelector = in.U8();
    in.CopyTo(std::span(address.address).first(4));
    in.CopyTo(std::span(address.mac));
    addressBytes = 4;
  } else if (format == kFormatIPv6) {
    in.CopyTo(std::span(address.address));
    addressBytes = sizeof address.address;
  } else {
    return kAlertSettingFailed;
  }
  const std::span<const uint8_t> bytes(address.address, addressBytes);
  if (!in.Ok() || std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) return kAlertSettingFailed;
  *out = address;
  return kAlertSettingRead;
}

uint32_t PEFGetLANIPAddress(uint8_t channelNumber, uint32_t* out) {
  LANCfgAccessResponse response;
  const uint32_t result = GetLanParameter(channelNumber, kParamIPAddress, 0, false, response);
  if (result != kAlertSettingRead) return result;
  std::memcpy(out, response.data, sizeof *out);
  return kAlertSettingRead;
}

uint32_t PEFGetLANCommunity(uint8_t channelNumber, char out[kCommunityBytes + 1]) {
  LANCfgAccessResponse response;
  const uint32_t result = GetLanParameter(channelNumber, kParamCommunity, 0, true, response);
  if (result != kAlertSettingRead) return result;
  std::memcpy(out, response.data, kCommunityBytes);
  out[kCommunityBytes] = '\0';
  return kAlertSettingRead;
}

uint8_t PEFGetChannelAlerting(uint8_t channelNumber, uint8_t* enabled) {
  const uint8_t channelId = ChannelNumToChannelID(channelNumber);
  if (IsChannelExist(channelId) == 0) return kCcInvalidDataField;
  GetChannelAccessRequest request{.channelId = channelId, .selector = kAccessSelectVolatile};
  GetChannelAccessResponse response{};
  switch (ChannelDataAccess(channelId, kDaGetChannelAccess, &request, &response, 1)) {
    case kDataAccessHandled:
      *enabled = (response.access & kAccessAlertingDisabled) == 0 ? 1 : 0;
      return response.completionCode;
    case kDataAccessNotHandled:
      return kCcInvalidDataField;
    case kDataAccessBusy:
      return kCcBusy;
    default:
      return kCcUnspecified;
  }
}
