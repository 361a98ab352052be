// Statistics over the sampling store: minimum, maximum and average over all data, or as a rolling average
// over the period a code names, from the current minute's samples and the history slots before it.
#include <algorithm>
#include <limits>

#include "os/guards.h"
#include "power/power_sampling_internal.h"

namespace {

constexpr uint16_t kNoMinimum = std::numeric_limits<uint16_t>::max();
constexpr uint32_t kUnitSeconds[] = {1, 60, 3600, 86400};

// Entries averaged with equal weight, and the extremes met on the way.
struct Gathered {
  uint32_t sum = 0;
  uint32_t entries = 0;
  uint16_t minimum = kNoMinimum;
  uint16_t maximum = 0;

  void AddSample(uint16_t watts) {
    maximum = std::max(maximum, watts);
    minimum = std::min(minimum, watts);
  }
  void AddSlot(const SystemPower& s, uint16_t slot) {
    if (s.minuteAverages[slot] == 0) return;
    sum += s.minuteAverages[slot];
    ++entries;
    maximum = std::max(maximum, s.minuteMaxima[slot]);
    minimum = std::min(minimum, s.minuteMinima[slot]);
  }
  void AddEntry(uint32_t value) {
    sum += value;
    ++entries;
  }
  void Publish(SystemPower& s) const {
    s.average = static_cast<uint16_t>(entries == 0 ? 0 : sum / entries);
    s.maximum = maximum;
    s.minimum = minimum == kNoMinimum ? 0 : minimum;
  }
};

// The non-zero samples among the latest `count` of the current minute: their extremes go into g, and their
// average is returned (0 when every one was 0).
uint32_t GatherSamples(const SystemPower& s, uint16_t count, Gathered& g) {
  uint32_t sum = 0;
  uint32_t nonZero = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t watts = s.samples[s.sampleIndex - 1 - i];
    if (watts == 0) continue;
    g.AddSample(watts);
    sum += watts;
    ++nonZero;
  }
  return nonZero == 0 ? 0 : sum / nonZero;
}

bool HasCompletedSlot(const SystemPower& s) { return s.minuteIndex != 0 || s.wrapped == 1; }

// History slots a rolling average of R more seconds reaches back over.
uint32_t SlotsFor(int32_t remaining, uint16_t period) {
  int32_t count = period <= kSecondsPerMinute ? remaining / static_cast<int32_t>(kSecondsPerMinute)
                                              : remaining / static_cast<int32_t>(period);
  if (count <= 0) return 1;
  // A period of 0 cannot be set; a stored one only leaves the part-slot uncounted.
  if (period != 0 && remaining % period != 0) ++count;
  return std::min<uint32_t>(static_cast<uint32_t>(count), kHistorySlots);
}

void GatherLatestSlots(const SystemPower& s, uint32_t count, Gathered& g) {
  if (count <= s.minuteIndex) {
    for (uint32_t slot = s.minuteIndex - count; slot < s.minuteIndex; ++slot) g.AddSlot(s, static_cast<uint16_t>(slot));
    return;
  }
  for (uint16_t slot = 0; slot < s.minuteIndex; ++slot) g.AddSlot(s, slot);
  if (s.wrapped != 1) return;
  for (uint32_t slot = kHistorySlots - (count - s.minuteIndex); slot < kHistorySlots; ++slot) {
    g.AddSlot(s, static_cast<uint16_t>(slot));
  }
}

}  // namespace

uint32_t PeriodCodeSeconds(uint8_t code) { return (code & kPeriodCountMask) * kUnitSeconds[code >> kPeriodUnitShift]; }

void PowerAccumulatePowerDataAvg() {
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  if (!lock) return;
  SystemPower& s = G_SystemPower;
  if ((s.state & kPowerStateMeasuring) == 0 || !HasCompletedSlot(s)) {
    s.average = 0;
    return;
  }
  Gathered g;
  const uint32_t minuteAverage = GatherSamples(s, s.sampleIndex, g);
  if (minuteAverage != 0) g.AddEntry(minuteAverage);
  const uint16_t slots = s.wrapped == 1 ? kHistorySlots : s.minuteIndex;
  for (uint16_t slot = 0; slot < slots; ++slot) g.AddSlot(s, slot);
  g.Publish(s);
}

void PowerAccumulatePowerDataAvgMode2(uint8_t code) {
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  if (!lock) return;
  SystemPower& s = G_SystemPower;
  if ((s.state & kPowerStateMeasuring) == 0) {
    s.average = 0;
    return;
  }
  if ((code & kPeriodCountMask) == 0) {
    s.minimum = s.maximum = s.average = s.current;
    return;
  }
  const uint32_t seconds = PeriodCodeSeconds(code);
  Gathered g;
  // Each sample of the current minute stands for one second of the period.
  const uint16_t taken = static_cast<uint16_t>(std::min<uint32_t>(seconds, s.sampleIndex));
  const uint32_t samplesAverage = GatherSamples(s, taken, g);
  if (samplesAverage != 0) g.AddEntry(samplesAverage);
  if (seconds > s.sampleIndex && HasCompletedSlot(s)) {
    const int32_t remaining = static_cast<int32_t>(seconds - s.sampleIndex);
    GatherLatestSlots(s, SlotsFor(remaining, G_PowerLimitData.samplingPeriod), g);
  }
  g.Publish(s);
}
