// A FRU device is the NVRAM device of type 2 with the FRU device ID as its index.
#pragma once

#include <cstdint>

#include "ipmistack/hal.h"

inline constexpr NVRAMDeviceID kNVRAMTypeFRU = 2;

constexpr NVRAMDeviceID FRUNVRAMDevice(uint8_t fruDeviceId) {
  return static_cast<NVRAMDeviceID>(fruDeviceId << 8 | kNVRAMTypeFRU);
}
