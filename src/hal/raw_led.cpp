// LEDs: each LED's driver keeps its state in a record of memory that the layer sizes and allocates at
// start, one record per LED of the size the driver asks for.
#include "core/system_objects.h"
#include "core/utils.h"
#include "hal/device_rows.h"
#include "ipmistack/hal.h"

// Written only in the start-up sizing and allocation, read afterwards.
uint8_t G_LEDMemID = 0;
uint8_t G_LEDSizeOfStruct = 0;
uint32_t G_LEDMemorySize = 0;
uint8_t* G_psLEDDataStructPtr = nullptr;

namespace {

uint8_t* LEDRecord(uint32_t index) {
  return G_psLEDDataStructPtr == nullptr ? nullptr : G_psLEDDataStructPtr + index * G_LEDSizeOfStruct;
}

}  // namespace

uint16_t RawLEDGetNum(void) { return DeviceCount(DeviceClass::kLED); }

uint32_t RawLEDCalcMemFunc(uint8_t memoryId) {
  const uint16_t count = RawLEDGetNum();
  if (count == 0) return 0;
  G_LEDMemID = memoryId;
  const DeviceTableEntry* first = DeviceRow(DeviceClass::kLED, 0);
  uint8_t size = 0;
  if (CallRowSlot(*first, first->psIOAPI.led, &LEDDeviceIOAPI::StateSize, &size) != kRawOk) size = 0;
  G_LEDSizeOfStruct = size;
  G_LEDMemorySize = RoundUp4(static_cast<uint32_t>(count) * size);
  return G_LEDMemorySize;
}

uint32_t RawLEDMemInit(void) {
  if (G_LEDMemorySize == 0) return kRawOk;
  G_psLEDDataStructPtr = static_cast<uint8_t*>(MemAlloc(G_LEDMemID, G_LEDMemorySize));
  return G_psLEDDataStructPtr == nullptr ? kRawFailure : kRawOk;
}

uint32_t RawLEDInit(uint32_t index, uint32_t p1, uint32_t p2, uintptr_t p3) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kLED, index);
  if (row == nullptr) return kRawFailure;
  return CallRowSlot(*row, row->psIOAPI.led, &LEDDeviceIOAPI::Init, LEDRecord(index), index, p1, p2, p3);
}

uint32_t RawLEDSet(uint32_t index, uint32_t ledState, uint32_t p2, uintptr_t p3) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kLED, index);
  if (row == nullptr) return kRawFailure;
  if ((ledState & kLEDStateNeedsPattern) != 0 && p3 == 0) return kRawFailure;
  return CallRowSlot(*row, row->psIOAPI.led, &LEDDeviceIOAPI::Set, LEDRecord(index), index, ledState, p2, p3);
}
