// An NVRAM device kept in memory, for tests of what the stack persists: its bytes, a count of the writes that
// reached it, and reads or writes that fail on demand.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device_table.h"

inline constexpr uint16_t kNvramUnitBytes = 64;  // the device table sizes an NVRAM in units of this many bytes

struct MemoryNvram {
  std::vector<uint8_t> bytes;
  int failWrites = 0;  // the next writes that fail
  int failReads = 0;   // the next reads that fail
  uint32_t writes = 0;
};
extern MemoryNvram g_memoryNvram;

// The device operations over g_memoryNvram.
extern const NVRAMDeviceIOAPI kMemoryNvramIO;

// The device table row of a memory NVRAM of `units` units.
DeviceTableEntry MemoryNvramRow(uint16_t units);

// Puts in force, for the rest of the program, a device table whose one NVRAM is the memory NVRAM of `units`
// units, all zeros.
void UseMemoryNvram(uint16_t units);
