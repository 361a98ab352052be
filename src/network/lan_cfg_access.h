// The records the LAN configuration commands and the handlers of the LAN data-access codes (set, get, suspend
// ARPs, statistics) exchange through the channel framework. The front end clears a request before filling
// it, so bytes a parameter does not use are 0.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLANCfgRequestDataBytes = 32;
// Large enough for the longest answer, the OEM DUID (a count and up to 130 bytes), with room to spare.
inline constexpr size_t kLANCfgResponseDataBytes = 252;

struct LANCfgAccessRequest {
  uint8_t channelId;
  // Set: the requester's channel handle. Get: kLANCfgRevisionOnly or 0. Suspend ARPs: the suspend bits.
  // Statistics: the clear flag in bit 0.
  uint8_t control;
  uint8_t parameter;
  uint8_t setSelector;  // get only
  // Set: the parameter data (parameter 16 carries its 18 string bytes here). Get: data[0] is the block selector.
  uint8_t data[kLANCfgRequestDataBytes];
};
static_assert(sizeof(LANCfgAccessRequest) == 36 && offsetof(LANCfgAccessRequest, data) == 4);

inline constexpr uint8_t kLANCfgRevisionOnly = 0x80;
inline constexpr uint8_t kLANCfgParameterRevision = 0x11;

struct LANCfgAccessResponse {
  uint8_t completionCode;
  // The parameter revision; for suspend ARPs the present ARP control state; for statistics the first of the
  // 18 statistics bytes, which run on through reserved and data.
  uint8_t revision;
  uint8_t reserved[2];
  uint8_t data[kLANCfgResponseDataBytes];
};
static_assert(sizeof(LANCfgAccessResponse) == 256 && offsetof(LANCfgAccessResponse, data) == 4);
