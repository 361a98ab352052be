// When a sensor's reading or states change, which events follow: threshold crossings with hysteresis, one
// assertion per crossing and one deassertion when the reading comes back; discrete offsets as they appear
// and go. Events are built with the lock held and handed to the receiver after it is released.
#include <atomic>

#include "ipmistack/command.h"
#include "ipmistack/os.h"
#include "services/sensor_manager_internal.h"

namespace {

SensorManagerLibraryCalls S_sLibraryCalls{};
// Atomic so that a re-arm can be asked for without taking the lock; RunScheduledRearm picks it up.
std::atomic<bool> S_bRearmAllScheduled{false};

constexpr uint8_t kDeassertion = 0x80;
constexpr uint8_t kUnspecified = 0xFF;
constexpr uint32_t kBusyRetries = 3;
constexpr uint16_t kDiscreteOffsets = 0x7FFF;
// Event data 1: bits 7:6 01b reading in data 2, bits 5:4 01b threshold in data 3.
constexpr uint8_t kThresholdEventData1 = 0x50;
constexpr uint8_t kSensorSpecificData2 = 0xC0;  // bits 7:6 11b: data 2 holds sensor-specific extension

// The six thresholds in the order of the comparison bits, with the event offset each raises: lower ones as
// the reading goes low, upper ones as it goes high.
struct ThresholdRow {
  uint8_t ThresholdSensorExtraInfo::*value;
  bool upper;
  // Also the bit number in reportedStates and in the enable masks. The position in kThresholds is
  // the bit number in thresholdStates instead: upper critical is bit 4 there and bit 9 here.
  uint8_t eventOffset;
};
constexpr ThresholdRow kThresholds[] = {
    {&ThresholdSensorExtraInfo::u8LowerNonCritical, false, 0x00},
    {&ThresholdSensorExtraInfo::u8LowerCritical, false, 0x02},
    {&ThresholdSensorExtraInfo::u8LowerNonRecoverable, false, 0x04},
    {&ThresholdSensorExtraInfo::u8UpperNonCritical, true, 0x07},
    {&ThresholdSensorExtraInfo::u8UpperCritical, true, 0x09},
    {&ThresholdSensorExtraInfo::u8UpperNonRecoverable, true, 0x0B},
};

// Format 2 is two's complement, format 1 one's complement, everything else unsigned. For 0xFE,
// format 2 gives -2; format 1 inverts it to 0x01 and gives -1; unsigned gives 254. In one's
// complement 0xFF comes out as 0.
int Signed(uint8_t raw, uint8_t format) {
  if (format == 2) return static_cast<int8_t>(raw);
  if (format == 1) return (raw & 0x80) != 0 ? -static_cast<int>(static_cast<uint8_t>(~raw) & 0x7F) : raw;
  return raw;
}

PendingEvent MakeEvent(const SensorSlotEntry& entry, uint8_t direction, uint8_t d1, uint8_t d2, uint8_t d3) {
  return {{entry.u8SensorType, static_cast<uint8_t>(entry.u8LUN & 0x03), entry.u8SensorNum,
           static_cast<uint8_t>(direction | entry.u8EventReadingType), d1, d2, d3}};
}

// A threshold stays crossed until the reading has moved back past it by the hysteresis.
bool Crossed(const ThresholdRow& row, bool wasCrossed, int reading, int threshold, const ThresholdSensorExtraInfo& t) {
  // With an upper threshold of 80 and a negative hysteresis of 2, the state begins at 80, still
  // holds at 78 and ends at 77. The sums are done in int, so a threshold near the end of the byte
  // range does not wrap.
  if (row.upper) return wasCrossed ? reading >= threshold - t.u8NegativeHysteresis : reading >= threshold;
  return wasCrossed ? reading <= threshold + t.u8PositiveHysteresis : reading <= threshold;
}

bool EventsOn(const SlotRuntime& runtime) { return (runtime.eventFlags & kReadingFlagEventsEnabled) != 0; }

void EvaluateThresholds(uint16_t slot, PendingEvents& events) {
  const SensorSlotEntry& entry = G_asSensors[slot];
  SlotRuntime& runtime = S_asSlotRuntime[slot];
  const ThresholdSensorExtraInfo* t = FindThresholds(entry.u8SensorNum, entry.u8LUN);
  // Without a row or a valid reading the states stay as they were, so a sensor that drops out for
  // a while neither deasserts nor asserts again on its return unless its reading has moved.
  if (t == nullptr || runtime.unavailable) return;
  const int reading = Signed(runtime.reading, t->u8AnalogDataFormat);
  for (uint32_t i = 0; i < std::size(kThresholds); ++i) {
    const ThresholdRow& row = kThresholds[i];
    const auto bit = static_cast<uint8_t>(1u << i);
    const auto offsetBit = static_cast<uint16_t>(1u << row.eventOffset);
    const bool readable = (entry.u16ReadingMask & bit) != 0;
    const bool was = (runtime.thresholdStates & bit) != 0;
    const bool now = readable && Crossed(row, was, reading, Signed(t->*row.value, t->u8AnalogDataFormat), *t);
    runtime.thresholdStates =
        static_cast<uint8_t>(now ? runtime.thresholdStates | bit : runtime.thresholdStates & ~bit);
    const bool reported = (runtime.reportedStates & offsetBit) != 0;
    if (now == reported) continue;
    // Recorded before the enables are tested, so a crossing that comes while events are off counts
    // as handled and is not logged late when they are switched on; a re-arm makes it count as new.
    runtime.reportedStates =
        static_cast<uint16_t>(now ? runtime.reportedStates | offsetBit : runtime.reportedStates & ~offsetBit);
    const uint16_t enables = now ? entry.u16AssertionEnable : entry.u16DeassertionEnable;
    if (!EventsOn(runtime) || (enables & offsetBit) == 0) continue;
    events.push_back(MakeEvent(entry, now ? 0 : kDeassertion,
                               static_cast<uint8_t>(kThresholdEventData1 | row.eventOffset), runtime.reading,
                               t->*row.value));
  }
}

void EvaluateDiscrete(uint16_t slot, PendingEvents& events) {
  const SensorSlotEntry& entry = G_asSensors[slot];
  SlotRuntime& runtime = S_asSlotRuntime[slot];
  const auto states = static_cast<uint16_t>((runtime.discreteStates | runtime.latchedStates) & kDiscreteOffsets);
  // Reported states 0x0003 and new states 0x0006 give rising 0x0004 and falling 0x0001; offset 1
  // is in both and makes no event.
  const auto rising = static_cast<uint16_t>(states & ~runtime.reportedStates);
  const auto falling = static_cast<uint16_t>(runtime.reportedStates & ~states);
  runtime.reportedStates = states;
  if (!EventsOn(runtime)) return;
  for (uint8_t offset = 0; offset < 15; ++offset) {
    const auto bit = static_cast<uint16_t>(1u << offset);
    if ((rising & bit) != 0 && (entry.u16AssertionEnable & bit) != 0) {
      events.push_back(MakeEvent(entry, 0, offset, kUnspecified, kUnspecified));
    }
    if ((falling & bit) != 0 && (entry.u16DeassertionEnable & bit) != 0) {
      events.push_back(MakeEvent(entry, kDeassertion, offset, kUnspecified, kUnspecified));
    }
  }
}

}  // namespace

void BoardSensorManagerConnect(const SensorManagerLibraryCalls& calls) {
  const std::lock_guard lock(SenMgrLock());
  S_sLibraryCalls = calls;
}

void RunInitAgentWithTablesHeld() {
  const std::lock_guard lock(SenMgrLock());
  if (S_sLibraryCalls.initAgent != nullptr) S_sLibraryCalls.initAgent();
}

void ApplyReading(uint16_t slot, uint8_t reading, uint16_t states, bool unavailable, PendingEvents& events) {
  SlotRuntime& runtime = S_asSlotRuntime[slot];
  runtime.reading = reading;
  runtime.unavailable = unavailable;
  if (IsThresholdSlot(slot)) {
    EvaluateThresholds(slot, events);
    return;
  }
  // A sensor that can be read says itself which offsets are in force; what SenMgrMain asserted is held only
  // for sensors that cannot (the Watchdog 2 sensor), until a re-arm.
  if (!unavailable) {
    // Skipped while the sensor is unavailable, so its last states and the latched offsets stay in
    // force.
    runtime.discreteStates = static_cast<uint16_t>(states & kDiscreteOffsets);
    runtime.latchedStates = 0;
  }
  EvaluateDiscrete(slot, events);
}

void AssertDiscreteStates(uint16_t slot, uint16_t offsets, const uint8_t data2and3[2], bool log,
                          PendingEvents& events) {
  const SensorSlotEntry& entry = G_asSensors[slot];
  SlotRuntime& runtime = S_asSlotRuntime[slot];
  offsets &= kDiscreteOffsets;
  const bool extended = data2and3 != nullptr;
  // A state the scan has already reported was logged when it came; only the watchdog's events repeat.
  const auto fresh = extended ? offsets : static_cast<uint16_t>(offsets & ~runtime.reportedStates);
  // Both are set even when no event is logged. Without the reported bit, EvaluateDiscrete would
  // see the offset as rising at the next scan and log it after all; without the latch, it would
  // see it as falling on a sensor that cannot be read.
  runtime.latchedStates |= offsets;
  runtime.reportedStates |= offsets;
  if (!log || !EventsOn(runtime)) return;
  for (uint8_t offset = 0; offset < 15; ++offset) {
    const auto bit = static_cast<uint16_t>(1u << offset);
    if ((fresh & bit) == 0 || (entry.u16AssertionEnable & bit) == 0) continue;
    events.push_back(MakeEvent(entry, 0, static_cast<uint8_t>(offset | (extended ? kSensorSpecificData2 : 0)),
                               extended ? data2and3[0] : kUnspecified, extended ? data2and3[1] : kUnspecified));
  }
}

void RearmSlot(uint16_t slot, uint16_t offsets) {
  SlotRuntime& runtime = S_asSlotRuntime[slot];
  runtime.reportedStates = static_cast<uint16_t>(runtime.reportedStates & ~offsets);
  runtime.latchedStates = static_cast<uint16_t>(runtime.latchedStates & ~offsets);
  if (IsThresholdSlot(slot)) {
    for (uint32_t i = 0; i < std::size(kThresholds); ++i) {
      if ((offsets & (1u << kThresholds[i].eventOffset)) != 0) {
        // Clearing the crossed state also ends the hysteresis: with an upper limit of 80 and a
        // hysteresis of 2, a reading of 79 may have counted as crossed until now, but the next
        // evaluation compares it with 80 and finds it below.
        runtime.thresholdStates = static_cast<uint8_t>(runtime.thresholdStates & ~(1u << i));
      }
    }
  }
}

void SenMgrRearmAllSensors(void) { S_bRearmAllScheduled.store(true); }

void RunScheduledRearm() {
  // The exchange takes and clears the request in one step, so one that arrives during the loop is
  // kept for the next scan. The caller holds the lock.
  if (!S_bRearmAllScheduled.exchange(false)) return;
  for (uint16_t slot = 0; slot < kSenMgrSlots; ++slot) {
    if (S_asSlotRuntime[slot].live) RearmSlot(slot, 0xFFFF);
  }
}

void LogEvents(const PendingEvents& events) {
  uint8_t (*generate)(const uint8_t*) = nullptr;
  {
    const std::lock_guard lock(SenMgrLock());
    // Only the pointer is read under the lock; the calls below run without it, so a slow receiver
    // holds up no command.
    generate = S_sLibraryCalls.generateEvent;
  }
  for (const PendingEvent& event : events) {
    uint8_t result = kCcBusy;
    // Up to three tries per event while the receiver answers kCcBusy, with a tick of sleep before
    // the second and the third. Another answer ends the tries, and with no receiver connected the
    // loop body never runs.
    for (uint32_t attempt = 0; generate != nullptr && result == kCcBusy && attempt < kBusyRetries; ++attempt) {
      if (attempt > 0) _lx_ThreadSleep(1);
      result = generate(event.bytes);
    }
  }
}

uint32_t SenMgrMain(uint16_t slot, const uint8_t* eventData) {
  constexpr uint8_t kSensorTypeWatchdog2 = 0x23;
  PendingEvents events;
  {
    const std::lock_guard lock(SenMgrLock());
    if (!SlotFilled(slot) || eventData == nullptr) return 1;
    // The high byte comes first: bytes 0x01 and 0x02 make 0x0102, offsets 1 and 8.
    const auto offsets = static_cast<uint16_t>(eventData[0] << 8 | eventData[1]);
    if (G_asSensors[slot].u8SensorType == kSensorTypeWatchdog2) {
      const uint8_t data2and3[2] = {eventData[2], kUnspecified};
      // For this type eventData must hold at least five bytes, for the others two. A non-zero
      // fifth byte keeps the event out of the log, while the offsets are still latched and show in
      // readings.
      AssertDiscreteStates(slot, offsets, data2and3, eventData[4] == 0, events);
    } else {
      AssertDiscreteStates(slot, offsets, nullptr, true, events);
    }
  }
  LogEvents(events);
  return 0;
}
