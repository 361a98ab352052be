// Tick arithmetic of the layer: the lengths of a second and a tick in nanoseconds, the expected time of the
// ticks the tick loop has counted so far, and how far it lies ahead of the monotonic clock.
#pragma once

#include <cstdint>
#include <ctime>

inline constexpr int64_t kLxNanosPerSecond = 1'000'000'000;
inline constexpr int64_t kLxNanosPerTick = 10'000'000;

// Whole ticks by which expected lies ahead of now (negative: behind). The nanosecond part is truncated toward
// zero on its own, as the tick loop has always counted it.
inline int64_t LxTicksAhead(const timespec& expected, const timespec& now) {
  return (static_cast<int64_t>(expected.tv_sec) - now.tv_sec) * 100 +
         (static_cast<int64_t>(expected.tv_nsec) - now.tv_nsec) / kLxNanosPerTick;
}

// Moves expected on by k ticks of tickMicros microseconds each (whole seconds per 100 ticks).
inline void LxAdvanceExpected(timespec& expected, uint32_t k, uint32_t tickMicros) {
  int64_t nanos = expected.tv_nsec + static_cast<int64_t>(tickMicros) * (k % 100) * 1000;
  int64_t seconds = static_cast<int64_t>(expected.tv_sec) + k / 100;
  while (nanos >= kLxNanosPerSecond) {
    nanos -= kLxNanosPerSecond;
    ++seconds;
  }
  expected.tv_sec = static_cast<time_t>(seconds);
  expected.tv_nsec = static_cast<long>(nanos);
}
