// The host's sensor table: slots that reach each sensor's driver, found by slot number or by sensor
// number and LUN.
#include "hal/device_rows.h"
#include "ipmistack/hal.h"

namespace {

constexpr uint8_t kNoSensor = 0xFF;
constexpr uint16_t kSelectorEntryBitsMask = 0x7800;
constexpr unsigned kSelectorEntryBitsShift = 11;

uint32_t TotalSlots() {
  const SensorTableHeader* header = G_sIOSensorTableHeaderPtr;
  if (header == nullptr || G_asSensorEntryPtr == nullptr) return 0;
  return static_cast<uint32_t>(header->sensorSlots) + header->furtherSlots;
}

const SensorTableEntry& SlotEntry(uint32_t slot) {
  return G_asSensorEntryPtr[G_sIOSensorTableHeaderPtr->firstEntry + slot];
}

uint8_t EntryLun(const SensorTableEntry& entry) { return static_cast<uint8_t>((entry.lunBits >> 1) & 0x03); }

// Calls one slot of the entry's operations; a missing record or an empty slot is never called.
template <typename Op, typename... Args>
uint32_t CallSensor(uint16_t slot, Op SensorIOAPI::*operation, Args... args) {
  if (CalculateSlotExceed(slot) != 0) return kRawFailure;
  const SensorTableEntry& entry = SlotEntry(slot);
  const SensorIOAPI* api = entry.operations;
  if (api == nullptr || api->*operation == nullptr) return kRawFailure;
  return (api->*operation)(entry.param1, entry.param2, entry.driverWord, args...) == 0 ? kRawOk : kRawFailure;
}

const SensorTableEntry* FindSensor(uint8_t sensorNumber, uint8_t lun, uint16_t* slot) {
  if (sensorNumber == kNoSensor) return nullptr;
  const uint32_t total = TotalSlots();
  for (uint32_t s = 0; s < total; ++s) {
    const SensorTableEntry& entry = SlotEntry(s);
    if (entry.sensorNumber == sensorNumber && EntryLun(entry) == lun) {
      *slot = static_cast<uint16_t>(s);
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

uint32_t RawNumOfSensorSlotsGet(uint32_t, uint32_t, uint16_t counts[2]) {
  const SensorTableHeader* header = G_sIOSensorTableHeaderPtr;
  counts[0] = header == nullptr ? 0 : header->sensorSlots;
  counts[1] = header == nullptr ? 0 : header->furtherSlots;
  return kRawOk;
}

uint32_t CalculateSlotExceed(uint16_t slot) { return slot >= TotalSlots() ? 1 : 0; }

uint32_t RawSensorInitial(uint16_t slot) {
  if (CalculateSlotExceed(slot) != 0) return kRawFailure;
  return CallSensor(slot, &SensorIOAPI::Init, &SlotEntry(slot));
}

uint32_t RawSensorReading(uint16_t slot, uint16_t selector, uint32_t p2, uint8_t* reading) {
  if (CalculateSlotExceed(slot) != 0) return kRawFailure;
  const uint16_t entryBits =
      static_cast<uint16_t>((SlotEntry(slot).readSelector << kSelectorEntryBitsShift) & kSelectorEntryBitsMask);
  return CallSensor(slot, &SensorIOAPI::Read, static_cast<uint16_t>(selector | entryBits), p2, reading);
}

uint32_t RawSensorWrite(uint16_t slot, uint32_t p1, uint32_t p2, uint8_t* value) {
  return CallSensor(slot, &SensorIOAPI::Write, p1, p2, value);
}

uint32_t RawSensorConfig(uint16_t slot, uint32_t, uint32_t, uint8_t* config) {
  return CallSensor(slot, &SensorIOAPI::Config, config);
}

uint32_t RawSensorGetInfo(uint8_t sensorNumber, uint8_t lun, uint16_t* slot, const SensorTableEntry** entry) {
  uint16_t found = 0;
  const SensorTableEntry* match = FindSensor(sensorNumber, lun, &found);
  if (match == nullptr) return kRawFailure;
  *slot = found;
  *entry = match;
  return kRawOk;
}

uint32_t raw_sensor_get_multiple_reading_info(uint8_t sensorNumber, uint8_t lun, uint16_t* info) {
  uint16_t found = 0;
  const SensorTableEntry* match = FindSensor(sensorNumber, lun, &found);
  if (match == nullptr) return kRawFailure;
  *info = match->multipleReading;
  return kRawOk;
}
