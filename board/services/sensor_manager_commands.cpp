// The sensor manager's answers to the sensor commands: thresholds, hysteresis, event enables, re-arm, event
// status, readings, types, Set Sensor Reading, and the system health summary.
#include <algorithm>
#include <array>

#include "drivers/drivers.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "services/sensor_manager_internal.h"

namespace {

constexpr uint8_t kDiscrete = 1;
constexpr uint8_t kThreshold = 0;
// Bits 0-5 of u16ReadingMask mark the readable thresholds, bits 8-13 the settable ones; in both
// groups the bits follow the order of kRequestOrder.
constexpr uint8_t kReadableThresholds = 0x3F;
constexpr uint8_t kSettableShift = 8;
constexpr uint8_t kHysteresisAccessShift = 4;
constexpr uint8_t kHysteresisReadable = 1;
constexpr uint8_t kHysteresisSettable = 2;
constexpr uint8_t kHysteresisFixed = 3;
constexpr uint8_t kEnableSelected = 0x10;
constexpr uint8_t kDisableSelected = 0x20;
constexpr uint8_t kEnableOperationMask = 0x30;
constexpr uint8_t kGlobalFlagsMask = kReadingFlagEventsEnabled | kReadingFlagScanningEnabled;
constexpr uint8_t kRearmAll = 0x80;
constexpr uint8_t kSetReadingOperation = 0x03;
constexpr uint8_t kWriteReading = 0x01;
constexpr uint8_t kAssertionOperationShift = 4;
constexpr uint8_t kAssertionWrite = 1;
constexpr uint8_t kAssertionSet = 2;
constexpr uint8_t kAssertionClear = 3;

using Guard = std::lock_guard<std::recursive_mutex>;

// Thresholds in IPMI v2.0 request order.
constexpr std::array kRequestOrder = {
    &ThresholdSensorExtraInfo::u8LowerNonCritical,    &ThresholdSensorExtraInfo::u8LowerCritical,
    &ThresholdSensorExtraInfo::u8LowerNonRecoverable, &ThresholdSensorExtraInfo::u8UpperNonCritical,
    &ThresholdSensorExtraInfo::u8UpperCritical,       &ThresholdSensorExtraInfo::u8UpperNonRecoverable,
};

// Takes bits 5:4 of the capabilities: 0x68 >> 4 is 6, and 6 & 0x03 gives 2, settable. The slot is
// used as an index unchecked, so it must come from a successful lookup.
uint8_t HysteresisAccess(uint16_t slot) {
  return static_cast<uint8_t>((G_asSensors[slot].u8Capabilities >> kHysteresisAccessShift) & 0x03);
}

// The threshold row of a threshold sensor; null with the completion code otherwise.
ThresholdSensorExtraInfo* ThresholdRowOf(uint8_t sensorNum, uint8_t lun, uint16_t* slot, uint8_t* cc) {
  *slot = FindSlot(sensorNum, lun);
  if (*slot == kSenMgrNoSlot) {
    *cc = kCcNotPresent;
    return nullptr;
  }
  // A discrete sensor and a threshold sensor without a row in the extra table both answer
  // kCcIllegalForSensor. A caller that gets a row can use *slot as an index without a further
  // test.
  ThresholdSensorExtraInfo* row = IsThresholdSlot(*slot) ? FindThresholds(sensorNum, lun) : nullptr;
  *cc = row == nullptr ? kCcIllegalForSensor : kCcOk;
  return row;
}

// Enabling is limited to what the sensor supports: enables 0x0003, selected 0x0014 and supported
// 0x0007 give 0x0017 & 0x0007 = 0x0007. Disabling needs no such mask, because it can only remove
// bits.
uint16_t ApplyEnableOperation(uint16_t enables, uint16_t selected, uint16_t supported, uint8_t operation) {
  if ((operation & kEnableOperationMask) == kEnableSelected)
    return static_cast<uint16_t>((enables | selected) & supported);
  if ((operation & kEnableOperationMask) == kDisableSelected) return static_cast<uint16_t>(enables & ~selected);
  return enables;
}

// With states 0x0005 and bits 0x0003, write gives 0x0003, set gives 0x0007 and clear gives 0x0004.
// Operation 0 keeps the states.
uint16_t ApplyAssertionOperation(uint16_t states, uint16_t bits, uint8_t operation) {
  switch (operation) {
    case kAssertionWrite:
      return bits;
    case kAssertionSet:
      return static_cast<uint16_t>(states | bits);
    case kAssertionClear:
      return static_cast<uint16_t>(states & ~bits);
    default:
      return states;
  }
}

}  // namespace

uint8_t SenMgrIsSensorClassDiscrete(uint8_t sensorNum, uint8_t lun) {
  const Guard lock(SenMgrLock());
  const uint16_t slot = FindSlot(sensorNum, lun);
  if (slot == kSenMgrNoSlot) return kCcNotPresent;
  return IsThresholdSlot(slot) ? kThreshold : kDiscrete;
}

// Changes the hysteresis without evaluating the sensor again; the new values count from the next
// ApplyReading on, which a scan makes for a live sensor with scanning enabled.
uint8_t SenMgrSetHyst(uint8_t sensorNum, uint8_t lun, uint8_t, uint8_t positive, uint8_t negative) {
  const Guard lock(SenMgrLock());
  uint16_t slot = 0;
  uint8_t cc = kCcOk;
  ThresholdSensorExtraInfo* row = ThresholdRowOf(sensorNum, lun, &slot, &cc);
  if (row == nullptr) return cc;
  if (HysteresisAccess(slot) != kHysteresisSettable) return kCcIllegalForSensor;
  row->u8PositiveHysteresis = positive;
  row->u8NegativeHysteresis = negative;
  return kCcOk;
}

uint8_t SenMgrGetHyst(uint8_t sensorNum, uint8_t lun, uint8_t, uint8_t* positive, uint8_t* negative) {
  const Guard lock(SenMgrLock());
  uint16_t slot = 0;
  uint8_t cc = kCcOk;
  const ThresholdSensorExtraInfo* row = ThresholdRowOf(sensorNum, lun, &slot, &cc);
  if (row == nullptr) return cc;
  const uint8_t access = HysteresisAccess(slot);
  if (access != kHysteresisReadable && access != kHysteresisSettable && access != kHysteresisFixed) {
    return kCcIllegalForSensor;
  }
  *positive = row->u8PositiveHysteresis;
  *negative = row->u8NegativeHysteresis;
  return kCcOk;
}

// The new limits are applied to the last reading straight away, so a limit moved past that reading
// queues its event here and not at the next scan. The events are collected outside the locked
// block, because LogEvents calls the receiver and may sleep between tries.
uint8_t SenMgrSetThrs(uint8_t sensorNum, uint8_t lun, uint8_t mask, const uint8_t thresholds[6]) {
  PendingEvents events;
  {
    const Guard lock(SenMgrLock());
    uint16_t slot = 0;
    uint8_t cc = kCcOk;
    ThresholdSensorExtraInfo* row = ThresholdRowOf(sensorNum, lun, &slot, &cc);
    if (row == nullptr) return cc;
    const auto settable = static_cast<uint8_t>(G_asSensors[slot].u16ReadingMask >> kSettableShift);
    // The whole request is refused before the first write, so no threshold changes when one of
    // them is not settable. With a reading mask of 0x1818 the settable bits are 0x18: mask 0x08
    // passes, mask 0x0C fails on bit 2. Bits 6 and 7 of the mask are ignored.
    if ((mask & ~settable & kReadableThresholds) != 0) return kCcInvalidDataField;
    for (uint32_t i = 0; i < kRequestOrder.size(); ++i) {
      if ((mask & (1u << i)) != 0) row->*kRequestOrder[i] = thresholds[i];
    }
    const SlotRuntime& runtime = S_asSlotRuntime[slot];
    // An unavailable sensor keeps that status, and EvaluateThresholds then leaves its states alone
    // and queues nothing; the new limits are tried on the next available reading. The states
    // argument is 0 because a threshold sensor does not use it.
    ApplyReading(slot, runtime.reading, 0, runtime.unavailable, events);
  }
  LogEvents(events);
  return kCcOk;
}

uint8_t SenMgrGetThrs(uint8_t sensorNum, uint8_t lun, uint8_t* readableMask, uint8_t thresholds[6]) {
  const Guard lock(SenMgrLock());
  uint16_t slot = 0;
  uint8_t cc = kCcOk;
  const ThresholdSensorExtraInfo* row = ThresholdRowOf(sensorNum, lun, &slot, &cc);
  if (row == nullptr) return cc;
  *readableMask = static_cast<uint8_t>(G_asSensors[slot].u16ReadingMask & kReadableThresholds);
  for (uint32_t i = 0; i < kRequestOrder.size(); ++i) {
    // An unreadable threshold is reported as 0, so the caller must look at the mask to tell it
    // from a real 0.
    thresholds[i] = (*readableMask & (1u << i)) != 0 ? row->*kRequestOrder[i] : 0;
  }
  return kCcOk;
}

uint8_t SenMgrSetEvEnable(uint8_t sensorNum, uint8_t lun, uint8_t operation, uint16_t assertion, uint16_t deassertion) {
  const Guard lock(SenMgrLock());
  const uint16_t slot = FindSlot(sensorNum, lun);
  if (slot == kSenMgrNoSlot) return kCcNotPresent;
  SensorSlotEntry& entry = G_asSensors[slot];
  // Both global flags are replaced on every call, whatever the operation bits say, so a caller
  // that only wants to change enables must pass the current flags too. Without the scanning flag
  // the scanner no longer reads the sensor, and its last reading stays.
  S_asSlotRuntime[slot].eventFlags = static_cast<uint8_t>(operation & kGlobalFlagsMask);
  entry.u16AssertionEnable =
      ApplyEnableOperation(entry.u16AssertionEnable, assertion, entry.u16AssertionMask, operation);
  entry.u16DeassertionEnable =
      ApplyEnableOperation(entry.u16DeassertionEnable, deassertion, entry.u16DeassertionMask, operation);
  return kCcOk;
}

uint8_t SenMgrGetEvEnable(uint8_t sensorNum, uint8_t lun, uint8_t* flags, uint16_t* assertion, uint16_t* deassertion) {
  const Guard lock(SenMgrLock());
  const uint16_t slot = FindSlot(sensorNum, lun);
  if (slot == kSenMgrNoSlot) return kCcNotPresent;
  *flags = S_asSlotRuntime[slot].eventFlags;
  *assertion = G_asSensors[slot].u16AssertionEnable;
  *deassertion = G_asSensors[slot].u16DeassertionEnable;
  return kCcOk;
}

uint8_t SenMgrRearmEv(uint8_t sensorNum, uint8_t lun, uint8_t rearm, uint16_t assertion, uint16_t) {
  const Guard lock(SenMgrLock());
  const uint16_t slot = FindSlot(sensorNum, lun);
  if (slot == kSenMgrNoSlot) return kCcNotPresent;
  // The present conditions are reported again by the next scan.
  RearmSlot(slot, (rearm & kRearmAll) != 0 ? 0xFFFF : assertion);
  return kCcOk;
}

uint8_t SenMgrGetEvStat(uint8_t sensorNum, uint8_t lun, uint8_t* flags, uint16_t* assertion, uint16_t* deassertion) {
  const Guard lock(SenMgrLock());
  const uint16_t slot = FindSlot(sensorNum, lun);
  if (slot == kSenMgrNoSlot) return kCcNotPresent;
  // reportedStates is kept up to date even while events are disabled, so the status can show a
  // crossing for which no event was logged.
  const SlotRuntime& runtime = S_asSlotRuntime[slot];
  *flags = static_cast<uint8_t>(runtime.eventFlags | (runtime.unavailable ? kReadingFlagUnavailable : 0));
  *assertion = runtime.reportedStates;
  *deassertion = 0;
  return kCcOk;
}

uint8_t SenMgrGetReading(uint8_t sensorNum, uint8_t lun, uint8_t record[5]) {
  const Guard lock(SenMgrLock());  // the reading and its length from one state of the tables
  uint8_t reading[4] = {};
  if (SenMgrGetSensorReading(sensorNum, lun, reading) != 0) return kCcNotPresent;
  // The sensor was found above under the same lock, so this call cannot answer kCcNotPresent and
  // the comparison tells threshold from discrete. Both nested calls take the lock again, which the
  // recursive mutex allows.
  const bool threshold = SenMgrIsSensorClassDiscrete(sensorNum, lun) == kThreshold;
  // The length covers the bytes that matter: a threshold sensor leaves out the second state byte,
  // though all four are copied.
  record[0] = threshold ? 3 : 4;
  std::copy_n(reading, 4, record + 1);
  return kCcOk;
}

uint32_t SenMgrGetSensorReading(uint8_t sensorNum, uint8_t lun, uint8_t reading[4]) {
  const Guard lock(SenMgrLock());
  const uint16_t slot = FindSlot(sensorNum, lun);
  if (slot == kSenMgrNoSlot) return 1;
  const SlotRuntime& runtime = S_asSlotRuntime[slot];
  // Reserved bits read as 1: bits 7:6 of a threshold sensor's comparison byte, bit 7 of the second state byte.
  const bool threshold = IsThresholdSlot(slot);
  const auto states = static_cast<uint16_t>(runtime.discreteStates | runtime.latchedStates);
  reading[0] = runtime.reading;
  reading[1] = static_cast<uint8_t>(runtime.eventFlags | (runtime.unavailable ? kReadingFlagUnavailable : 0));
  // For a threshold sensor past its upper non-critical limit, thresholdStates 0x08 gives 0xC8.
  // Discrete states 0x0102 are split into 0x02 here and 0x80 | 0x01 = 0x81 in the next byte.
  reading[2] = threshold ? static_cast<uint8_t>(0xC0 | runtime.thresholdStates) : static_cast<uint8_t>(states);
  reading[3] = threshold ? 0x80 : static_cast<uint8_t>(0x80 | (states >> 8));
  return 0;
}

uint8_t SenMgrGetType(uint8_t sensorNum, uint8_t lun, uint8_t record[2]) {
  const Guard lock(SenMgrLock());
  const uint16_t slot = FindSlot(sensorNum, lun);
  if (slot == kSenMgrNoSlot) return kCcNotPresent;
  record[0] = G_asSensors[slot].u8SensorType;
  record[1] = G_asSensors[slot].u8EventReadingType;
  return kCcOk;
}

// A new reading goes to the sensor's driver when it takes one, so that the next scan reads it back; it is
// evaluated at once, so a reading set past a threshold logs its event now.
uint8_t SenMgrSetSensorReading(uint8_t sensorNum, uint8_t lun, const uint8_t record[4]) {
  PendingEvents events;
  {
    const Guard lock(SenMgrLock());
    const uint16_t slot = FindSlot(sensorNum, lun);
    if (slot == kSenMgrNoSlot) return kCcNotPresent;
    SlotRuntime& runtime = S_asSlotRuntime[slot];
    const uint8_t operation = record[0];
    if ((operation & kSetReadingOperation) == kWriteReading) {
      uint8_t value = record[1];
      if (runtime.tableIndex != kSenMgrNoSlot) RawSensorWrite(runtime.tableIndex, 0, 0, &value);
      // Taking a reading marks the sensor available, and for a discrete sensor it also drops the
      // offsets latched by SenMgrMain. The states passed in are the current ones, so the value
      // write leaves them as they are.
      ApplyReading(slot, record[1], runtime.discreteStates, false, events);
    }
    const auto assertionOp = static_cast<uint8_t>((operation >> kAssertionOperationShift) & 0x03);
    if (assertionOp != 0 && !IsThresholdSlot(slot)) {
      const auto bits = static_cast<uint16_t>(record[2] | record[3] << 8);
      // This comes after the value write, and runtime is a reference, so the reading passed on is
      // the one just stored.
      ApplyReading(slot, runtime.reading, ApplyAssertionOperation(runtime.discreteStates, bits, assertionOp), false,
                   events);
    }
  }
  LogEvents(events);
  return kCcOk;
}

// The system health summary that terminal mode shows and chassis status reads: byte 0 the host's ACPI power
// state (S0 working, S5 soft-off), then the statuses of health (all sensors), temperature, voltage, power
// system (current), cooling, drives, security and other: 0 unknown (no sensor there), 1 OK, 2 non-critical,
// 3 critical.
void SenMgrGetSysHealth(uint8_t health[kSysHealthBytes]) {
  constexpr struct {
    uint8_t sensorType;
    uint8_t area;
  } kAreas[] = {{0x01, 2}, {0x02, 3}, {0x03, 4}, {0x04, 5}};
  constexpr uint8_t kAcpiWorking = 0x00;
  constexpr uint8_t kAcpiSoftOff = 0x05;
  constexpr uint8_t kOverall = 1;
  constexpr uint8_t kStatusOk = 1;
  constexpr uint8_t kStatusNonCritical = 2;
  constexpr uint8_t kStatusCritical = 3;
  constexpr uint8_t kCriticalStates = 0x36;  // LC, LNR, UC, UNR
  constexpr uint8_t kFirstCappedArea = 5;
  std::fill_n(health, kSysHealthBytes, 0);
  health[0] = BoardHostPowerState() != 0 ? kAcpiWorking : kAcpiSoftOff;
  const Guard lock(SenMgrLock());
  for (uint16_t slot = 0; slot < kSenMgrSlots; ++slot) {
    // Only live threshold sensors count; an area that none of them belongs to stays 0, unknown.
    if (!IsThresholdSlot(slot) || !S_asSlotRuntime[slot].live) continue;
    const uint8_t states = S_asSlotRuntime[slot].thresholdStates;
    // One bit of 0x36 is enough for critical: 0x08 alone (upper non-critical) is level 2, while
    // 0x18 has 0x10 in it and is level 3.
    const uint8_t level = (states & kCriticalStates) != 0 ? kStatusCritical
                          : states != 0                   ? kStatusNonCritical
                                                          : kStatusOk;
    for (const auto& a : kAreas) {
      // Keeps the worst level per area: temperature sensors at 1, 3 and 2 leave health[2] at 3. A
      // type missing from kAreas counts in the overall byte only.
      if (a.sensorType == G_asSensors[slot].u8SensorType) health[a.area] = std::max(health[a.area], level);
    }
    health[kOverall] = std::max(health[kOverall], level);
  }
  // Chassis status reads a value above 1 in cooling, drives or intrusion as a fault of the chassis itself,
  // which a board without such hardware never has.
  for (size_t area = kFirstCappedArea; area < kSysHealthBytes; ++area)
    health[area] = std::min<uint8_t>(health[area], kStatusOk);
}
