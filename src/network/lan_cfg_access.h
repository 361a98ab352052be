// The records that the LAN configuration commands hand to the LAN data-access handlers (codes 301h-304h) and
// that the handlers answer in. Both are plain byte records, cleared before they are filled.
#pragma once

#include <cstdint>

inline constexpr uint32_t kLANCfgRequestDataBytes = 32;
// An OEM get can answer a count byte, a length byte and a DUID of up to 131 bytes.
inline constexpr uint32_t kLANCfgResponseDataBytes = 240;

inline constexpr uint8_t kLANCfgRevision = 0x11;
inline constexpr uint8_t kLANCfgRevisionOnly = 0x80;

struct LANCfgAccessRequest {
  uint8_t channelId;
  // Set: the requester's channel handle. Get: kLANCfgRevisionOnly or 0. Suspend: the suspend bits.
  // Statistics: the clear flag.
  uint8_t second;
  uint8_t parameter;
  uint8_t setSelector;                    // get only
  uint8_t data[kLANCfgRequestDataBytes];  // set: the parameter data; get: data[0] is the block selector
};
static_assert(sizeof(LANCfgAccessRequest) == 36, "a byte record: no padding");

struct LANCfgAccessResponse {
  uint8_t completionCode;
  // The parameter revision; for suspend ARPs the present ARP control state; for statistics the first byte.
  uint8_t revision;
  uint8_t unused[2];
  uint8_t data[kLANCfgResponseDataBytes];
};
static_assert(sizeof(LANCfgAccessResponse) == 244, "a byte record: no padding");
