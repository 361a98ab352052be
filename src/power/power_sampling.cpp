// Power sampling: one sample per sampling period (from the reading hook or the sum of the power supplies),
// the current minute's samples, and the seven-day ring of per-minute averages they fold into.
#include <algorithm>
#include <array>
#include <ctime>

#include "dispatch/command_tables.h"
#include "ipmistack/hal.h"
#include "os/guards.h"
#include "platform/wall_clock.h"
#include "power/power_sampling_internal.h"

SystemPower G_SystemPower{};
PowerMgrState G_PowerMgrState{};

namespace {

constexpr uint8_t kPSUItemInputPower = 2;
constexpr uint8_t kPSUReadBytes = 8;
constexpr uint32_t kMsPerSecond = 1000;

uint16_t ReadPowerSupplies() {
  uint16_t sum = 0;
  const uint16_t supplies = RawPSUGetNumber();
  for (uint16_t i = 0; i < supplies; ++i) {
    std::array<uint8_t, kPSUReadBytes> buffer{};
    PSURequest request{.data = buffer.data(), .item = kPSUItemInputPower, .length = kPSUReadBytes, .reserved = 0};
    if (RawPSURead(i, 0, &request) != 0) continue;
    sum = static_cast<uint16_t>(sum + (buffer[0] | buffer[1] << 8));
  }
  return sum;
}

uint16_t TakeSample(SystemPower& store) {
  if (PowerHookFunction hook = PowerMgrHookFuncHook) {
    uint16_t watts = 0;
    if (hook(kPowerReadSample, &store.hookByte, &watts, 0) != kPowerHookNotHandled) return watts;
  }
  return ReadPowerSupplies();
}

void CloseMinute(SystemPower& store) {
  uint32_t sum = 0;
  uint32_t count = 0;
  for (uint16_t i = 0; i < store.sampleIndex; ++i) {
    if (store.samples[i] == 0) continue;
    sum += store.samples[i];
    ++count;
  }
  const uint16_t slot = store.minuteIndex;
  store.minuteAverages[slot] = static_cast<uint16_t>(count == 0 ? 0 : sum / count);
  if (DcmiModeOn()) {
    store.minuteMaxima[slot] = store.runningMaximum;
    store.minuteMinima[slot] = store.runningMinimum;
    store.runningMaximum = 0;
    store.runningMinimum = 0;
  }
  if (++store.minuteIndex >= kHistorySlots) {
    store.minuteIndex = 0;
    store.wrapped = 1;
  }
  store.sampleIndex = 0;
}

// Folds one sample into the store; the caller holds its lock.
void StoreSample(SystemPower& store, uint16_t watts, uint16_t period) {
  store.current = watts;
  store.samples[store.sampleIndex++] = watts;
  if (DcmiModeOn() && watts != 0) {
    store.runningMaximum = std::max(store.runningMaximum, watts);
    if (store.runningMinimum == 0 || store.runningMinimum > watts) store.runningMinimum = watts;
  }
  const bool minuteDone =
      static_cast<uint32_t>(period) * store.sampleIndex >= kSecondsPerMinute || store.sampleIndex >= kSamplesPerMinute;
  if (minuteDone) CloseMinute(store);
  // Once the history is full the oldest minute drops out with every sample, so the period it covers stays
  // seven days long.
  if (store.wrapped == 1) G_PowerMgrState.statisticsStartMs += static_cast<uint64_t>(period) * kMsPerSecond;
}

}  // namespace

bool DcmiModeOn() { return G_u32DcmiInitMode != kDcmiModeOff; }

uint64_t WallClockMs() {
  timespec now{};
  if (platform_wall_clock_get(&now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * kMsPerSecond + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void PowerDataInit() {
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  SystemPower& s = G_SystemPower;
  s.sampleIndex = 0;
  s.minuteIndex = 0;
  s.wrapped = 0;
  s.runningMinimum = 0;
  s.runningMaximum = 0;
  s.hookByte = 0;
  s.current = s.minimum = s.maximum = s.average = 0;
  s.lastTimestamp = s.lastPeriod = 0;
  s.state = 0;
  s.ringSize = kHistorySlots;
  const uint16_t supplies = RawPSUGetNumber();
  for (uint16_t i = 0; i < supplies; ++i) {
    if (RawPSUInit(i, 0) == 0) s.state |= kPowerStateMeasuring;
  }
}

void PowerGetPowerData() {
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  if (!lock) return;
  if ((G_SystemPower.state & kPowerStateMeasuring) == 0) return;
  StoreSample(G_SystemPower, TakeSample(G_SystemPower), G_PowerLimitData.samplingPeriod);
}

void ResetPowerSamplingBuffer() {
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  if (!lock) return;
  SystemPower& s = G_SystemPower;
  std::fill(std::begin(s.samples), std::end(s.samples), 0);
  std::fill(std::begin(s.minuteAverages), std::end(s.minuteAverages), 0);
  std::fill(std::begin(s.minuteMaxima), std::end(s.minuteMaxima), 0);
  std::fill(std::begin(s.minuteMinima), std::end(s.minuteMinima), 0);
  s.sampleIndex = 0;
  s.minuteIndex = 0;
  s.wrapped = 0;
  s.runningMinimum = 0;
  s.runningMaximum = 0;
}
