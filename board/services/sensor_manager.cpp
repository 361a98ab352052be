// The board's sensor manager: the slot tables the SDR initialization agent fills, lookups by sensor number
// and slot, and the calls of the agent. The sensor commands' calls are in sensor_manager_commands.cpp, the
// scanner in sensor_scanner.cpp, event logic in sensor_manager_events.cpp.
#include <algorithm>
#include <array>

#include "ipmistack/hal.h"
#include "services/sensor_manager_internal.h"

extern "C" {
// A slot is free while its u8SensorNum equals kSenMgrNoSensor. S_asSlotRuntime runs parallel to
// this table with the same index; hold SenMgrLock to read or change either.
SensorSlotEntry G_asSensors[kSenMgrSlots];
// Rows here are found by sensor number and LUN, not by slot index, and only the first
// u16NumOfTBSensors of them are searched.
ThresholdSensorExtraInfo G_asTBExtraInfo[kSenMgrTBSlots];
SenMgrProperties G_sSenMgrProperties;
const uint16_t G_u16SenCfgNumOfSensorSlots = kSenMgrSlots;
const uint16_t G_u16SenCfgNumOfTBSlots = kSenMgrTBSlots;
}

namespace {
uint16_t S_au16FreqCount[kSenMgrSlots];
uint16_t S_au16MultipleReading[kSenMgrSlots];
}  // namespace

extern "C" {
uint16_t* G_pu16FreqCount = S_au16FreqCount;
uint16_t* g_pu16_multiple_reading = S_au16MultipleReading;
}

SlotRuntime S_asSlotRuntime[kSenMgrSlots];

std::recursive_mutex& SenMgrLock() {
  // Built on first use, so a caller that runs during static initialization still gets a
  // constructed mutex.
  static std::recursive_mutex lock;
  return lock;
}

bool SlotFilled(uint16_t slot) { return slot < kSenMgrSlots && G_asSensors[slot].u8SensorNum != kSenMgrNoSensor; }

uint16_t FindSlot(uint8_t sensorNum, uint8_t lun) {
  // Free slots hold this very number, so without the check a search for it would return a free
  // slot as a match.
  if (sensorNum == kSenMgrNoSensor) return kSenMgrNoSlot;
  for (uint16_t slot = 0; slot < kSenMgrSlots; ++slot) {
    if (G_asSensors[slot].u8SensorNum == sensorNum && G_asSensors[slot].u8LUN == lun) return slot;
  }
  return kSenMgrNoSlot;
}

ThresholdSensorExtraInfo* FindThresholds(uint8_t sensorNum, uint8_t lun) {
  // The count is capped at the table size: a stored count of 20 still searches 16 rows.
  const uint16_t rows = std::min(G_sSenMgrProperties.u16NumOfTBSensors, kSenMgrTBSlots);
  for (uint16_t row = 0; row < rows; ++row) {
    ThresholdSensorExtraInfo& info = G_asTBExtraInfo[row];
    if (info.u8SensorNum == sensorNum && info.u8LUN == lun) return &info;
  }
  return nullptr;
}

bool IsThresholdSlot(uint16_t slot) {
  return SlotFilled(slot) && G_asSensors[slot].u8EventReadingType == kEventReadingTypeThreshold;
}

void ResetSlotRuntime(uint16_t slot) { S_asSlotRuntime[slot] = SlotRuntime{}; }

// Clears the tables before they are filled anew. Each slot ends up free, not live and without a
// driver table index, so the scanner skips it until sen_db_add_record runs, and an index set
// before this call is lost.
void SenMgrInit(void) {
  const std::lock_guard lock(SenMgrLock());
  for (uint16_t slot = 0; slot < kSenMgrSlots; ++slot) {
    G_asSensors[slot] = SensorSlotEntry{};
    G_asSensors[slot].u8SensorNum = kSenMgrNoSensor;
    ResetSlotRuntime(slot);
  }
  std::fill(std::begin(G_asTBExtraInfo), std::end(G_asTBExtraInfo), ThresholdSensorExtraInfo{});
  G_sSenMgrProperties = SenMgrProperties{};
  std::fill(std::begin(S_au16FreqCount), std::end(S_au16FreqCount), 0);
  std::fill(std::begin(S_au16MultipleReading), std::end(S_au16MultipleReading), 0);
}

// Puts a filled slot into service. The entry must be complete first, since the event and scanning
// flags are taken from it here; each flag needs its whole mask set in u16Flags, not just part of
// it.
void sen_db_add_record(uint16_t slot, uint16_t readingCount) {
  const std::lock_guard lock(SenMgrLock());
  if (!SlotFilled(slot)) return;
  const SensorSlotEntry& entry = G_asSensors[slot];
  SlotRuntime& runtime = S_asSlotRuntime[slot];
  runtime.live = true;
  runtime.eventFlags = 0;
  if ((entry.u16Flags & kSlotFlagEvents) == kSlotFlagEvents) runtime.eventFlags |= kReadingFlagEventsEnabled;
  if ((entry.u16Flags & kSlotFlagScanning) == kSlotFlagScanning) runtime.eventFlags |= kReadingFlagScanningEnabled;
  S_au16MultipleReading[slot] = readingCount;
  // The driver is initialised only when the slot already has its index, so
  // SenMgrSetVRELSensorTblIndex has to come before this call.
  if (runtime.tableIndex != kSenMgrNoSlot) RawSensorInitial(runtime.tableIndex);
}

void SenMgrSetVRELSensorTblIndex(uint16_t slot, uint16_t tableIndex) {
  const std::lock_guard lock(SenMgrLock());
  if (slot < kSenMgrSlots) S_asSlotRuntime[slot].tableIndex = tableIndex;
}

uint16_t SenMgrGetVRELSensorTblIndex(uint16_t slot) {
  const std::lock_guard lock(SenMgrLock());
  return slot < kSenMgrSlots ? S_asSlotRuntime[slot].tableIndex : kSenMgrNoSlot;
}

uint16_t SenMgrSensorNumToSlotIndex(uint8_t sensorNum, uint8_t lun) {
  const std::lock_guard lock(SenMgrLock());
  return FindSlot(sensorNum, lun);
}

uint8_t SenMgrSlotIndexToSensorNum(uint16_t slot) {
  const std::lock_guard lock(SenMgrLock());
  // A free slot and a slot past the table give the same answer, kSenMgrNoSensor.
  return slot < kSenMgrSlots ? G_asSensors[slot].u8SensorNum : kSenMgrNoSensor;
}

uint16_t SenMgrGetNumOfSensors(uint8_t) {
  const std::lock_guard lock(SenMgrLock());
  uint16_t count = 0;
  for (uint16_t slot = 0; slot < kSenMgrSlots; ++slot)
    count = static_cast<uint16_t>(count + (SlotFilled(slot) ? 1 : 0));
  return count;
}
