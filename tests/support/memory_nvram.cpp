// An NVRAM device kept in memory, and a device table that holds it.
#include "support/memory_nvram.h"

#include <algorithm>

MemoryNvram g_memoryNvram;

namespace {

uint32_t Init(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return 0; }

uint32_t Write(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, const uint8_t* data) {
  if (g_memoryNvram.failWrites > 0) {
    --g_memoryNvram.failWrites;
    return 1;
  }
  ++g_memoryNvram.writes;
  std::copy(data, data + length, g_memoryNvram.bytes.begin() + offset);
  return 0;
}

uint32_t Read(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, uint8_t* data) {
  if (g_memoryNvram.failReads > 0) {
    --g_memoryNvram.failReads;
    return 1;
  }
  std::copy(g_memoryNvram.bytes.begin() + offset, g_memoryNvram.bytes.begin() + offset + length, data);
  return 0;
}

uint32_t Info(uint16_t, uint16_t, uint32_t, uint32_t, uint8_t* info) {
  *info = 0;
  return 0;
}

}  // namespace

const NVRAMDeviceIOAPI kMemoryNvramIO = {Init, Write, Read, Info, nullptr};

DeviceTableEntry MemoryNvramRow(uint16_t units) { return {units, 0, 0, {.nvram = &kMemoryNvramIO}}; }

void UseMemoryNvram(uint16_t units) {
  g_memoryNvram = MemoryNvram{};
  g_memoryNvram.bytes.assign(units * size_t{kNvramUnitBytes}, 0);
  // Kept for the life of the process: the stack's modules hold on to the table's rows.
  static DeviceTableHeader header{};
  static DeviceTableEntry row{};
  header[static_cast<uint16_t>(DeviceClass::kNVRAMType3)] = 1;
  row = MemoryNvramRow(units);
  G_sIOTableHeaderVer3Ptr = header.data();
  G_sIOTablePtr = &row;
}
