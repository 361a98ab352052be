// The platform security violation sensor: login code marks attempts by offset, the sensor manager reads and
// clears them.
#pragma once

#include <cstdint>

inline constexpr uint32_t kViolationOutOfBandPassword = 5;

// 0 marked; 1 for an offset above 5; 2 for offset 0, which is never marked.
uint32_t PlatformSecuritySetViolationAttempt(uint32_t offset);
