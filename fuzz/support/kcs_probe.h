// The probe the system-interface targets end each input with: Get Device ID on a KCS interface.
#pragma once

#include "ipmistack/command.h"
#include "support/firmware.h"

inline constexpr uint8_t kGetDeviceId = 0x01;

// The KCS packet of Get Device ID (NetFn/LUN, command) and the test for its answer (NetFn/LUN, command, code).
inline Bytes KcsGetDeviceId() { return {kNetFnApp << 2, kGetDeviceId}; }
inline bool IsKcsGetDeviceIdAnswer(const Bytes& answer) {
  return answer.size() >= 3 && answer[0] == ((kNetFnApp | 1) << 2) && answer[1] == kGetDeviceId;
}
