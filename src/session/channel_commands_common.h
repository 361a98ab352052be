// What the channel, session and user commands share: resolving the channel a request names and turning a
// data-access result into a completion code.
#pragma once

#include <cstdint>
#include <optional>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "ipmistack/command.h"
#include "ipmistack/records.h"

// The channel number that stands for the channel the request came on.
inline constexpr uint8_t kThisChannelNumber = 0x0E;
// Asked with this channel ID, a request reaches only the registered handlers: no row exists for it.
inline constexpr uint8_t kChainOnlyChannelId = 0x0F;
// Every data access of these commands waits for the channel's lock.
inline constexpr uint32_t kCommandAccessWait = 1;

// The channel ID named by the low nibble of channelByte, or nothing when that channel does not exist.
inline std::optional<uint8_t> ResolveChannel(const IPMIMsg& request, uint8_t channelByte) {
  const uint8_t number = channelByte & 0x0F;
  if (number == kThisChannelNumber) return ChannelHandleToChannelID(request.SrcChn);
  const uint8_t channelId = ChannelNumToChannelID(number);
  if (IsChannelExist(channelId) == 0) return std::nullopt;
  return channelId;
}

// A handled request answers with the service's own completion code.
inline uint8_t CompletionOf(uint32_t result, uint8_t serviceCode, uint8_t notHandledCode = kCcInvalidDataField) {
  switch (result) {
    case kDataAccessHandled:
      return serviceCode;
    case kDataAccessBusy:
      return kCcBusy;
    case kDataAccessNotHandled:
      return notHandledCode;
    default:
      return kCcUnspecified;
  }
}

inline bool AnyBits(uint8_t value, uint8_t mask) { return (value & mask) != 0; }
