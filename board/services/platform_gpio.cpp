// The board's named GPIO bits. The reference board wires one input, the chassis intrusion sensor's presence
// pin, which is active low and reads 1: no intrusion sensor is fitted.
#include <cstring>
#include <iterator>

#include "platform/platform_hal.h"

namespace {

struct GpioBit {
  const char* name;
  uint8_t level;
};
constexpr GpioBit kGpioBits[] = {
    {"INTRUSION_PRSNT_N", 1},
};
constexpr CioBitHandle kBitCount = static_cast<CioBitHandle>(std::size(kGpioBits));

bool KnownHandle(CioBitHandle handle) { return handle >= 0 && handle < kBitCount; }

}  // namespace

int cio_bit_open(const char* name, CioBitHandle* handle) {
  if (name == nullptr || handle == nullptr) return 1;
  for (CioBitHandle i = 0; i < kBitCount; ++i) {
    if (std::strcmp(kGpioBits[i].name, name) != 0) continue;
    *handle = i;
    return 0;
  }
  return 1;
}

// Every bit of the board is an input.
int cio_bit_config(CioBitHandle handle, uint32_t direction) {
  return KnownHandle(handle) && direction == kCioBitDirectionInput ? 0 : 1;
}

int cio_bit_get(CioBitHandle handle, uint8_t* value) {
  if (!KnownHandle(handle) || value == nullptr) return 1;
  *value = kGpioBits[handle].level;
  return 0;
}
