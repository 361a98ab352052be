// What the LAN channel's data-access files share: the instance and device checks, the persistent copy and the
// mapping of the session layer's results.
#pragma once

#include <cstdint>
#include <span>

#include "ipmistack/command.h"
#include "platform/host_lan_channel.h"

// The channel's LAN instance, or null; a channel ID above 15 has none.
LANChannelInstance* LANInstanceOf(uint8_t channelId);
// True when the channel's LAN device is served on a network-manager interface.
bool LANChannelHasInterface(uint8_t channelId);

// Writes one module (its data and their checksum) at offset within the instance's stored record.
// kCcOk, C0h when storage was busy, FFh for another failure.
uint8_t LANChannelStoreModule(const LANChannelInstance& instance, uint16_t offset, std::span<const uint8_t> data);

// The completion code of a session-layer or cipher-suite getter: 0 ok, 2 semaphore not got, else failure.
constexpr uint8_t GetterCompletion(uint32_t result) {
  if (result == 0) return kCcOk;
  return result == 2 ? kCcBusy : kCcUnspecified;
}
