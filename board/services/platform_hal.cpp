// The board's platform HAL: a hardware start with nothing to bring up, and a platform-identity test that
// answers no, since the reference board is no particular product.
// It also counts the frames waiting at the IPMB controller and keeps the FPGA's power-on delay.
#include "platform/platform_hal.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "drivers/ipmb_bus.h"

int HWInit(void) { return 0; }

int hal_is_iana(uint32_t /*selector*/) { return 0; }

// The count of frames waiting at the board's IPMB controller. The context's other bytes are the caller's;
// the board's bus keeps its own state.
int hal_init_i2c(uint8_t* context, uintptr_t /*reserved*/, uint8_t* /*option*/, uint32_t /*optionBytes*/) {
  return context == nullptr ? -1 : 0;
}

int hal_get_msg_count(uint8_t* context) {
  if (context == nullptr) return -1;
  const uint16_t count = BoardIpmbPendingFrames();
  context[kHalI2CContextCountOffset] = static_cast<uint8_t>(count & 0xFF);
  context[kHalI2CContextCountOffset + 1] = static_cast<uint8_t>(count >> 8);
  return 0;
}

namespace {
std::atomic<uint8_t> g_fpgaPowerOnDelay{0};
}  // namespace

// The board's FPGA has one register, the host's power-on delay (selectors 4, 13, 2); it is kept in memory.
int hal_write_fpga_register(const HalFPGAWriteRequest* request) {
  if (request == nullptr || request->length == 0 || request->length > kHalFPGAWriteMaxData) return -1;
  constexpr uint8_t kPowerOnDelay[3] = {4, 13, 2};
  if (!std::equal(std::begin(kPowerOnDelay), std::end(kPowerOnDelay), std::begin(request->selector))) return -1;
  g_fpgaPowerOnDelay.store(request->data[0]);
  return 0;
}
