// The 10 ms tick: the main thread's loop that keeps the tick count in step with the monotonic clock and
// wakes the timer thread, and the tick-based wall-clock calls.
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "os/layer.h"
#include "os/thread_record.h"
#include "os/tick_math.h"
#include "os/timer_record.h"
#include "platform/wall_clock.h"

namespace {

// Runs the endless tick loop and the clock calls around it. The loop sleeps about one tick, hands
// the ticks to the timer thread and wakes it; at intervals it compares its expected time with the
// monotonic clock and makes up what it missed. The tuner, a timer driven by those same ticks,
// measures them against the wall clock and corrects the tick length the loop uses to advance its
// expected time. That length and the tuner's last reading are atomics, since the loop and the
// timer thread both work with this state.
constexpr uint32_t kDefaultTickMicros = 10'000;
constexpr uint32_t kCatchUpEveryTicks = 10;
// Must match kTunerMillis: 300 ticks of 10 ms are 3000 ms.
constexpr uint32_t kTunerTicks = 300;
constexpr float kTunerMillis = 3000.0f;
constexpr int kTunerCreateLine = 381;

std::atomic<uint32_t> S_u32TickMicros{kDefaultTickMicros};
LxTimer S_TunerTimer = nullptr;
std::atomic<int64_t> S_i64TunerNoteMillis{0};

timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

int64_t WallMillis() {
  timespec now{};
  if (platform_wall_clock_get(&now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

const char* SchedulerName() {
  LxThread* scheduler = LxSchedulerHandle();
  return *scheduler != nullptr ? (*scheduler)->name : "Scheduler";
}

void TunerTimeout(uintptr_t) { _lx_TickAdjust(); }

}  // namespace

// Does not return. The processor is settled before the gate opens, because the timer thread waits
// at that gate and joins this processor as its first step.
void _lx_SoftTimerEnable(void) {
  SaveLogFile(kLxThreadListFile, "Name: %s, pid:%ld\n", SchedulerName(), static_cast<long>(gettid()));
  LxKeepToThisProcessor();
  LxOpenStartGate();
  timespec expected = MonotonicNow();
  uint32_t late = 0;
  uint32_t produced = 0;
  for (;;) {
    // Moves on by the ticks produced in the last round. After a round that was 3 late, 4 ticks
    // went out, so expected advances by 4.
    LxAdvanceExpected(expected, late + 1, S_u32TickMicros.load());
    _lx_Sleep_1msUnit(10);
    late = 0;
    // Between checks produced grows by one, so it reaches the next multiple of ten whatever a
    // catch-up added.
    if (produced % kCatchUpEveryTicks == 0) {
      timespec remainder{};
      uint32_t behind = 0;
      if (_lx_TimeCompare(static_cast<uint32_t>(expected.tv_sec), static_cast<uint32_t>(expected.tv_nsec), &remainder,
                          &behind) == kLxTimeBehind) {
        late = behind;
      }
    }
    // The ticks must be counted before the wake-up, or the timer thread could find none and treat
    // it as surplus.
    LxTicksProduce(late + 1);
    produced += late + 1;
    _lx_ThreadResume(G_psTimer);
  }
}

uint32_t _lx_TimeCompare(uint32_t sec, uint32_t nsec, struct timespec* remainder, uint32_t* lateTicks) {
  const timespec now = MonotonicNow();
  const timespec expected{.tv_sec = static_cast<time_t>(sec), .tv_nsec = static_cast<long>(nsec)};
  // Expected 4.995 s against now 5.005 s gives -100 + 99 = -1, one tick behind. In that case
  // remainder is left unwritten.
  const int64_t ahead = LxTicksAhead(expected, now);
  if (ahead < 0) {
    if (lateTicks != nullptr) *lateTicks = static_cast<uint32_t>(-ahead);
    return kLxTimeBehind;
  }
  if (lateTicks != nullptr) *lateTicks = 0;
  if (remainder != nullptr) {
    int64_t toGo = (static_cast<int64_t>(expected.tv_sec) - now.tv_sec) * kLxNanosPerSecond +
                   (static_cast<int64_t>(expected.tv_nsec) - now.tv_nsec);
    if (toGo < 0) toGo = 0;  // less than one tick behind counts as due now
    remainder->tv_sec = static_cast<time_t>(toGo / kLxNanosPerSecond);
    remainder->tv_nsec = static_cast<long>(toGo % kLxNanosPerSecond);
  }
  return kLxTimeAhead;
}

void _lx_Sleep_1msUnit(uint32_t ms) {
  timespec request{.tv_sec = static_cast<time_t>(ms / 1000), .tv_nsec = static_cast<long>(ms % 1000) * 1'000'000};
  timespec remain{};
  for (;;) {
    // The sleep is relative and returns its error directly, not in errno. After a signal only the
    // remaining time is slept, so interruptions do not restart the full wait.
    const int error = clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remain);
    if (error == 0) return;
    if (error == EINTR) {
      request = remain;
      continue;
    }
    syslog(LOG_USER | LOG_ERR, "%s() - clock_nanosleep error: %d, remain <sec=%ld, nsec=%ld>\n", "_lx_Sleep_1msUnit",
           error, static_cast<long>(remain.tv_sec), remain.tv_nsec);
    return;
  }
}

uint32_t _lx_TimeGet(void) {
  timespec now{};
  if (platform_wall_clock_get(&now) != 0) return 0;
  const uint64_t ticks =
      static_cast<uint64_t>(now.tv_sec) * kLxTicksPerSecond + static_cast<uint64_t>(now.tv_nsec / kLxNanosPerTick);
  // Keeps the low 32 bits, so at 10 ms a tick the count wraps about every 497 days.
  return static_cast<uint32_t>(ticks);
}

int _lx_TimeSet(uint32_t ticks) {
  const timespec to{.tv_sec = static_cast<time_t>(ticks / kLxTicksPerSecond),
                    .tv_nsec = static_cast<long>((ticks % kLxTicksPerSecond) * kLxNanosPerTick)};
  return platform_wall_clock_set(&to) == 0 ? 0 : -1;
}

void _lx_TimeInitialize(void) {}

void _lx_TimerTunerStart(void) {
  // Created inactive and without a reschedule, so it expires once, and only after the start time
  // below has been noted.
  if (_lx_TimerCreate(&S_TunerTimer, "_lx_TunerTimeout", TunerTimeout, 0, kTunerTicks, 0, 0) != kLxSuccess) {
    std::printf("%s - %d: Failed to call tx_timer_create(_lx_TunerTimeout)!\n", "_lx_TimerTunerStart",
                kTunerCreateLine);
  }
  S_i64TunerNoteMillis = WallMillis();
  _lx_TimerActivate(&S_TunerTimer);
}

// Scales the tick length by how much longer than 3 s the 300 ticks took on the wall clock.
uint32_t _lx_TickAdjust(void) {
  const int64_t now = WallMillis();
  const int64_t elapsed = now - S_i64TunerNoteMillis.load();
  // A clock set backwards (or not moving) gives no measure; dividing by it would make the tick unusable.
  if (elapsed > 0) {
    const float scale = static_cast<float>(elapsed) / kTunerMillis;
    // If 300 ticks took 3030 ms, the scale is 1.01 and 10000 becomes 9900. Expected then advances
    // more slowly, the loop finds itself behind and produces more ticks.
    const auto adjusted = static_cast<uint32_t>(static_cast<float>(S_u32TickMicros.load()) / scale);
    // From 10000, a forward clock jump of more than 30,000 s would truncate to 0; the old length
    // is kept then.
    if (adjusted != 0) S_u32TickMicros = adjusted;
  }
  S_i64TunerNoteMillis = now;
  return static_cast<uint32_t>(now / 1000);
}
