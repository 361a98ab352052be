// The board's sensor manager inside: the one lock over the slot tables, the run-time state of each slot, and
// the pieces the command calls, the scanner and the event logic share.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sensor_manager.h"
#include "services/sensor_manager.h"

inline constexpr uint16_t kSenMgrSlots = 32;
inline constexpr uint16_t kSenMgrTBSlots = 16;
inline constexpr uint8_t kEventReadingTypeThreshold = 0x01;

// The slot tables and the state below. Recursive, because the agent runs on the scanner's task with the lock
// held and calls back into the manager.
std::recursive_mutex& SenMgrLock();

struct SlotRuntime {
  bool live = false;
  uint16_t tableIndex = kSenMgrNoSlot;
  uint8_t reading = 0;
  bool unavailable = true;
  uint8_t eventFlags = 0;       // kReadingFlagEventsEnabled, kReadingFlagScanningEnabled
  uint8_t thresholdStates = 0;  // bits 0-5: at or past LNC, LC, LNR, UNC, UC, UNR
  uint16_t discreteStates = 0;  // offsets 0-14 in force
  uint16_t latchedStates = 0;   // offsets asserted through SenMgrMain, held until a re-arm
  uint16_t reportedStates = 0;  // event offsets whose assertion has been handled
};
extern SlotRuntime S_asSlotRuntime[kSenMgrSlots];

// One event ready for the receiver: sensor type, generator ID byte 2, sensor number, direction/type, data 1-3.
struct PendingEvent {
  uint8_t bytes[7];
};
using PendingEvents = std::vector<PendingEvent>;

// With the lock held.
bool SlotFilled(uint16_t slot);
uint16_t FindSlot(uint8_t sensorNum, uint8_t lun);
ThresholdSensorExtraInfo* FindThresholds(uint8_t sensorNum, uint8_t lun);
bool IsThresholdSlot(uint16_t slot);
void ResetSlotRuntime(uint16_t slot);
// Takes a new reading (and, for discrete sensors, new states) and queues the events it causes.
void ApplyReading(uint16_t slot, uint8_t reading, uint16_t states, bool unavailable, PendingEvents& events);
// Queues events for offsets newly asserted through SenMgrMain or Set Sensor Reading.
void AssertDiscreteStates(uint16_t slot, uint16_t offsets, const uint8_t data2and3[2], bool log, PendingEvents& events);
// Re-arms: the given assertion offsets count as never reported, so they are reported again if still present.
void RearmSlot(uint16_t slot, uint16_t offsets);
// A re-arm of every sensor asked for by SenMgrRearmAllSensors, run by the next scan.
void RunScheduledRearm();

// Runs the SDR initialization agent with the tables held, so that no command sees them half rebuilt.
void RunInitAgentWithTablesHeld();

// Without the lock: hands the events to the receiver.
void LogEvents(const PendingEvents& events);
