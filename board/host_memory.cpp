// The host's rows of the library's memory-size table: the sensor manager's and the LAN channel driver's.
// On this board both keep their records in their own memory, so neither asks the module pool for any.
#include "platform/host_lan_channel.h"
#include "platform/sensor_manager.h"

namespace {
uint8_t S_u8SensorSlotsMemoryId = 0;
uint8_t S_u8SensorScanMemoryId = 0;
uint8_t S_u8LANChannelMemoryId = 0;
}  // namespace

uint32_t CalcMemSensorSlots(uint8_t memoryId) {
  S_u8SensorSlotsMemoryId = memoryId;
  return 0;
}

uint32_t CalcMemSensorScanBufs(uint8_t memoryId) {
  S_u8SensorScanMemoryId = memoryId;
  return 0;
}

uint32_t CalcLANChannelMemSize(uint8_t memoryId) {
  S_u8LANChannelMemoryId = memoryId;
  return 0;
}
