// LAN parameters 16-19 (community string, number of destinations, destination types and addresses) as the
// class 300h data-access handler answers them for the LAN configuration commands and the alert senders.
#include <cstring>

#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "ipmistack/network.h"
#include "network/lan_cfg_access.h"
#include "pef/lan_alert.h"

namespace {

// Answers reads and writes of four LAN parameters by checking the request's fields and passing
// them to the store, which owns the values; nothing is kept here. The handler turns the channel
// into a LAN instance, and the set or get path picks the parameter and gives back a completion
// code that goes into the response. The field checks come before the range checks, so a request
// wrong in both ways reports an invalid data field.
constexpr uint8_t kParamCommunity = 16;
constexpr uint8_t kParamDestCount = 17;
constexpr uint8_t kParamDestType = 18;
constexpr uint8_t kParamDestAddr = 19;

constexpr uint8_t kSelectorReserved = 0xF0;
// Of the flags byte only 00h and 80h pass; 81h, for example, is refused.
constexpr uint8_t kTypeRefusedBits = 0x7F;  // only type 0, a PET trap, with or without acknowledge
constexpr uint8_t kMaxRetries = 7;
constexpr uint8_t kFormatReservedBits = 0x0F;
constexpr uint8_t kMaxGatewaySelector = 1;
constexpr size_t kIPv4TailBytes = 11;  // gateway selector, IPv4 address, MAC address
constexpr size_t kIPv6AddressBytes = 16;

uint8_t InstanceOf(uint8_t channelId) { return ChannelIDToDevID(channelId); }
bool InstanceValid(uint8_t instance) { return instance < LANGetChannelInstNum(); }

uint8_t OnLANSetLANConfigDestType(uint8_t instance, ByteReader in) {
  const uint8_t set = in.U8(), flags = in.U8(), timeout = in.U8(), retries = in.U8();
  if ((set & kSelectorReserved) != 0 || (flags & kTypeRefusedBits) != 0 || retries > kMaxRetries) {
    return kCcInvalidDataField;
  }
  // Selectors 9 to 15 pass the reserved-bit test above and end here.
  if (set > kLANAlertLastSet || !InstanceValid(instance)) return kCcUnspecified;
  const uint8_t type[kDestTypeBytes] = {flags, timeout, retries};
  return OnLANSetLANConfigDestTypeImp(instance, set, type);
}

uint8_t OnLANSetLANConfigDestAddr(uint8_t instance, ByteReader in) {
  const uint8_t set = in.U8(), format = in.U8();
  // The copy below takes up to 16 bytes from here, so the request's data must hold at least 18
  // bytes counted from the selector.
  const std::span<const uint8_t> rest = in.Rest();
  if ((set & kSelectorReserved) != 0 || (format & kFormatReservedBits) != 0) return kCcInvalidDataField;
  // The first byte after the format is a gateway selector only in the IPv4 form; in the IPv6 form
  // it is already part of the address and may have any value.
  if (format == kDestFormatIPv4 && rest[0] > kMaxGatewaySelector) return kCcInvalidDataField;
  if (set > kLANAlertLastSet || !InstanceValid(instance)) return kCcParameterOutOfRange;
  // Formats such as 20h have a clean low nibble but are neither of the two known ones.
  if (format != kDestFormatIPv4 && format != kDestFormatIPv6) return kCcParameterOutOfRange;
  // The bytes after the format start as zeros, so an IPv4 entry, which fills 12 of the 17, is
  // stored with a zero tail.
  uint8_t address[kDestAddrBytes] = {format};
  const size_t bytes = format == kDestFormatIPv6 ? kIPv6AddressBytes : kIPv4TailBytes;
  std::memcpy(address + 1, rest.data(), bytes);
  return OnLANSetLANConfigDestAddrImp(instance, set, address);
}

uint8_t PEFLANCfgSet(uint8_t instance, const LANCfgAccessRequest& request) {
  const ByteReader data(request.data, sizeof request.data);
  switch (request.parameter) {
    case kParamCommunity:
      return OnLANSetLANConfigCommunityString(instance, request.data);
    case kParamDestCount:
      return kCcParameterReadOnly;
    case kParamDestType:
      return OnLANSetLANConfigDestType(instance, data);
    // Only parameter 19 arrives here, since the handler lets nothing outside 16-19 through.
    default:
      return OnLANSetLANConfigDestAddr(instance, data);
  }
}

// The answer is as long as its format needs: 13 bytes for IPv4 and 18 for IPv6, selector and
// format included. Nothing is written to out before the checks have passed.
uint8_t GetDestAddr(uint8_t instance, uint8_t set, ByteWriter& out) {
  uint8_t address[kDestAddrBytes] = {};
  if (!LANAlertGetDestAddr(instance, set, address)) return kCcParameterOutOfRange;
  const uint8_t format = address[kDestAddrFormat];
  if (format != kDestFormatIPv4 && format != kDestFormatIPv6) return kCcUnspecified;
  const size_t bytes = format == kDestFormatIPv6 ? kIPv6AddressBytes : kIPv4TailBytes;
  out.U8(set).U8(format).Bytes(std::span<const uint8_t>(address + 1, bytes));
  return kCcOk;
}

uint8_t PEFLANCfgGet(uint8_t instance, const LANCfgAccessRequest& request, LANCfgAccessResponse& response) {
  const uint8_t set = request.setSelector, block = request.data[0];
  ByteWriter out(response.data, sizeof response.data);
  if (request.parameter == kParamCommunity || request.parameter == kParamDestCount) {
    // These two parameters have no sets or blocks, so both selectors must be 0.
    if (set != 0 || block != 0) return kCcInvalidDataField;
    if (request.parameter == kParamDestCount) {
      out.U8(kLANAlertDestinationCount);
      return kCcOk;
    }
    uint8_t community[kCommunityBytes] = {};
    if (!LANAlertGetCommunity(instance, community)) return kCcParameterOutOfRange;
    out.Bytes(community);
    return kCcOk;
  }
  if (block != 0 || (set & kSelectorReserved) != 0) return kCcInvalidDataField;
  if (request.parameter == kParamDestAddr) return GetDestAddr(instance, set, out);
  uint8_t type[kDestTypeBytes] = {};
  // The store's own range check refuses selectors 9 to 15 and instances out of range.
  if (!LANAlertGetDestType(instance, set, type)) return kCcParameterOutOfRange;
  out.U8(set).Bytes(type);
  return kCcOk;
}

}  // namespace

ChannelDataAccessNode G_sPEFLANCfgChannelDataAccessHandler{PEFLANCfgChannelDataAccess, nullptr};

// The response's revision byte belongs to the LAN channel, which filled it before this handler was asked.
uint32_t PEFLANCfgChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t /*wait*/) {
  // Anything not meant for this handler returns before the response is touched.
  if ((code != kDaSetLanConfigParam && code != kDaGetLanConfigParam) || in == nullptr || out == nullptr) {
    return kDataAccessNotHandled;
  }
  const auto& request = *static_cast<const LANCfgAccessRequest*>(in);
  auto& response = *static_cast<LANCfgAccessResponse*>(out);
  if (request.parameter < kParamCommunity || request.parameter > kParamDestAddr) return kDataAccessNotHandled;
  const uint8_t instance = InstanceOf(channelId);
  // A refused request still counts as handled; the reason travels in the completion code.
  response.completionCode =
      code == kDaSetLanConfigParam ? PEFLANCfgSet(instance, request) : PEFLANCfgGet(instance, request, response);
  return kDataAccessHandled;
}
