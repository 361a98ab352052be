// The board's stand-in for the Management Engine behind the node manager pass-through: it knows one power
// domain, the platform, and answers every reading with the platform's present input power in watts (the sum
// of the power supplies), in the place of the output record where the proxy takes the value from.
#include <array>

#include "drivers.h"
#include "ipmistack/hal.h"
#include "ipmistack/power_limit.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
enum Operation : uint32_t { kGlobalReading = 1, kPlatformReading = 2, kDomainReading = 3 };
constexpr uint8_t kPlatformDomain = 0;
constexpr uint8_t kPSUItemInputPower = 2;
constexpr uint8_t kPSUReadBytes = 8;

uint16_t InputWatts() {
  uint32_t sum = 0;
  const uint16_t supplies = RawPSUGetNumber();
  for (uint16_t i = 0; i < supplies; ++i) {
    std::array<uint8_t, kPSUReadBytes> buffer{};
    PSURequest request{.data = buffer.data(), .item = kPSUItemInputPower, .length = kPSUReadBytes, .reserved = 0};
    if (RawPSURead(i, 0, &request) == 0) sum += static_cast<uint32_t>(buffer[0] | buffer[1] << 8);
  }
  return static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

void PutWatts(uint8_t* out, size_t at) {
  const uint16_t watts = InputWatts();
  out[at] = static_cast<uint8_t>(watts);
  out[at + 1] = static_cast<uint8_t>(watts >> 8);
}

uint32_t PassThrough(uint32_t operation, const void* in, void* out, uint32_t /*type*/) {
  if (in == nullptr || out == nullptr) return kFailed;
  auto* bytes = static_cast<uint8_t*>(out);
  switch (operation) {
    case kGlobalReading:
      PutWatts(bytes, 2);
      return kOk;
    case kPlatformReading:
      PutWatts(bytes, 0);
      return kOk;
    case kDomainReading:
      if (static_cast<const uint8_t*>(in)[0] != kPlatformDomain) return kFailed;
      PutWatts(bytes, 2);
      return kOk;
    default:
      return kFailed;
  }
}

}  // namespace

uint8_t BoardManagementEngineInit() {
  NMPTRegisterHookFunction(kNMPTHookPassThrough, PassThrough);
  return 0;
}
