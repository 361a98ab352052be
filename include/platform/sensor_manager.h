// The sensor manager: the sensor table and its scanner, outside the library.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Rows of the library's memory-size table: each keeps its memory ID and returns the bytes it needs.
IPMI_API uint32_t CalcMemSensorSlots(uint8_t memoryId);
IPMI_API uint32_t CalcMemSensorScanBufs(uint8_t memoryId);
