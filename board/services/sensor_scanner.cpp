// The sensor scanner: a task that reads every live sensor once a second through the host sensor table,
// hands the readings to the sensor manager, and runs the SDR initialization agent when asked. Driver reads
// happen without the manager's lock, so a slow sensor holds up no command.
#include <atomic>

#include "ipmistack/dcmi.h"
#include "ipmistack/event.h"
#include "ipmistack/hal.h"
#include "ipmistack/sdr.h"
#include "services/sensor_manager_internal.h"

namespace {

constexpr uint32_t kScanPeriodTicks = kLxTicksPerSecond;
constexpr uint32_t kEventFlagsAnyAndClear = 1;
constexpr uint32_t kInitAgentRequests = kSenScnEventInitAgent;
constexpr uint8_t kReadingFlagsByte = 0;
constexpr uint8_t kReadingValueByte = 1;
constexpr uint8_t kReadingStatesLowByte = 2;
constexpr uint8_t kReadingStatesHighByte = 3;
constexpr uint8_t kDriverUnavailable = 0x20;
constexpr uint8_t kMaxTestReadingBytes = 4;

LxEventFlags S_sScanEvents{};
std::atomic<bool> S_bScanEventsReady{false};
std::atomic<bool> S_bStopped{false};
std::atomic<bool> S_bTestMode{false};

struct SlotToRead {
  uint16_t slot;
  uint16_t tableIndex;
};

std::vector<SlotToRead> SlotsToRead() {
  std::vector<SlotToRead> slots;
  const std::lock_guard lock(SenMgrLock());
  for (uint16_t slot = 0; slot < kSenMgrSlots; ++slot) {
    const SlotRuntime& runtime = S_asSlotRuntime[slot];
    if (!runtime.live || (runtime.eventFlags & kReadingFlagScanningEnabled) == 0) continue;
    slots.push_back({slot, runtime.tableIndex});
  }
  return slots;
}

struct ThermalReading {
  uint8_t sensorNumber;
  uint8_t lun;
  uint8_t reading;
};

struct TakenReading {
  uint16_t slot;
  uint8_t bytes[4];
  bool ok;
};

}  // namespace

uint8_t BoardSensorScanEventInit() {
  BoardSensorManagerConnect({InitAgent, EventGen});
  if (_lx_EventFlagsCreate(&S_sScanEvents, "SenScnEvent") != kLxSuccess) return 1;
  S_bScanEventsReady.store(true);
  return 0;
}

LxEventFlags* GetSensorScanEventFlag(void) { return &S_sScanEvents; }

void BoardSensorManagerScanOnce() {
  std::vector<TakenReading> taken;
  if (!S_bTestMode.load()) {
    for (const SlotToRead& s : SlotsToRead()) {
      TakenReading r{s.slot, {}, false};
      r.ok = s.tableIndex != kSenMgrNoSlot && RawSensorReading(s.tableIndex, 0, 0, r.bytes) == 0;
      taken.push_back(r);
    }
  }
  PendingEvents events;
  std::vector<ThermalReading> thermal;
  {
    const std::lock_guard lock(SenMgrLock());
    RunScheduledRearm();
    for (const TakenReading& r : taken) {
      if (!S_asSlotRuntime[r.slot].live) continue;  // the agent rebuilt the tables meanwhile
      const bool unavailable = !r.ok || (r.bytes[kReadingFlagsByte] & kDriverUnavailable) != 0;
      const auto states = static_cast<uint16_t>(r.bytes[kReadingStatesLowByte] | r.bytes[kReadingStatesHighByte] << 8);
      ApplyReading(r.slot, r.bytes[kReadingValueByte], states, unavailable, events);
      if (!unavailable) thermal.push_back({G_asSensors[r.slot].u8SensorNum, G_asSensors[r.slot].u8LUN, r.bytes[kReadingValueByte]});
    }
  }
  LogEvents(events);
  // DCMI's thermal limits see every new reading, once the manager's lock is given back.
  for (const ThermalReading& t : thermal) DCMIThermalLimitCheckfunc(t.sensorNumber, t.lun, t.reading);
}

void SenScnTask(uintptr_t) {
  while (!S_bStopped.load()) {
    uint32_t actual = 0;
    const LxStatus status =
        S_bScanEventsReady.load()
            ? _lx_EventFlagsGet(&S_sScanEvents, kInitAgentRequests, kEventFlagsAnyAndClear, &actual, kScanPeriodTicks)
            : _lx_ThreadSleep(kScanPeriodTicks);
    if (S_bStopped.load()) break;
    if (status == kLxSuccess && (actual & kInitAgentRequests) != 0) RunInitAgentWithTablesHeld();
    BoardSensorManagerScanOnce();
  }
  // Stopped for good: the orderly stop restarts the BMC soon after.
  for (;;) _lx_ThreadSleep(kScanPeriodTicks);
}

void SenScnFullStop(void) { S_bStopped.store(true); }

void SenScnEnterSensorTestMode(void) { S_bTestMode.store(true); }
void SenScnExitSensorTestMode(void) { S_bTestMode.store(false); }

uint32_t SenScnSetSensorReading(uint16_t slot, const uint8_t* record) {
  if (!S_bTestMode.load() || record == nullptr || record[0] == 0 || record[0] > kMaxTestReadingBytes) return 1;
  PendingEvents events;
  {
    const std::lock_guard lock(SenMgrLock());
    if (!SlotFilled(slot) || !S_asSlotRuntime[slot].live) return 1;
    const SlotRuntime& runtime = S_asSlotRuntime[slot];
    // Bytes in the order of a Get Sensor Reading answer: reading, flags, states 0-7, states 8-14.
    uint8_t bytes[kMaxTestReadingBytes] = {runtime.reading, 0, static_cast<uint8_t>(runtime.discreteStates),
                                           static_cast<uint8_t>(runtime.discreteStates >> 8)};
    for (uint8_t i = 0; i < record[0]; ++i) bytes[i] = record[1 + i];
    const bool unavailable = (bytes[1] & kReadingFlagUnavailable) != 0;
    ApplyReading(slot, bytes[0], static_cast<uint16_t>(bytes[2] | bytes[3] << 8), unavailable, events);
  }
  LogEvents(events);
  return 0;
}
