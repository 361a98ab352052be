// The platform security violation sensor (IPMI sensor type 06h), kept inside the BMC. Login code marks an
// attempt by offset; the sensor manager's read reports every offset marked since its previous read.
#include "sensor/platform_security.h"

#include <array>
#include <atomic>

#include "ipmistack/sensor.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kOffsetTooLarge = 1;
constexpr uint32_t kOffsetNeverMarked = 2;
constexpr uint32_t kOffsets = 6;

// Marks come from the session and serial login tasks and the read from the sensor manager's task. Taking and
// clearing a mark in one step means an attempt marked during a read is reported by this read or the next.
std::array<std::atomic<uint8_t>, kOffsets> G_au8ViolationAttempt{};
constexpr std::array<uint8_t, kOffsets> G_au8ViolationFlag = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};

constexpr uint32_t kReadingFlags = 0;
constexpr uint32_t kReadingValue = 1;
constexpr uint32_t kReadingStates = 2;

uint32_t PlatformSecuritySensorInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry*) { return kOk; }

uint32_t PlatformSecuritySensorRead(uint16_t, uint16_t, uint32_t, uint16_t, uint32_t, uint8_t* reading) {
  uint8_t states = 0;
  for (uint32_t offset = 0; offset < kOffsets; ++offset) {
    if (G_au8ViolationAttempt[offset].exchange(0) != 0) states |= G_au8ViolationFlag[offset];
  }
  if (reading == nullptr) return kOk;
  reading[kReadingFlags] = 0x00;
  reading[kReadingValue] = 0x00;
  reading[kReadingStates] = states;
  return kOk;
}

}  // namespace

const OnChipSensorAPI G_sONCHIP_PlatformSecurity_IOSAPI = {PlatformSecuritySensorInit, PlatformSecuritySensorRead};

uint32_t PlatformSecuritySetViolationAttempt(uint32_t offset) {
  if (offset == 0) return kOffsetNeverMarked;
  if (offset >= kOffsets) return kOffsetTooLarge;
  G_au8ViolationAttempt[offset].store(1);
  return kOk;
}
