// Timers on the tick, the tick arithmetic, and the tick-based wall-clock calls.
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <thread>
#include <vector>

#include "layer_fixture.h"
#include "os/layer.h"
#include "os/tick_math.h"
#include "platform/wall_clock.h"
#include "support/os_layer.h"

namespace {

std::atomic<int> g_expiries[8];

void CountExpiry(uintptr_t slot) { ++g_expiries[slot]; }

void ResetCounts() {
  for (auto& count : g_expiries) count = 0;
}

// Waits until a probe timer has seen the given number of further ticks.
void WaitTicks(uint32_t ticks) {
  LxTimer probe = nullptr;
  g_expiries[7] = 0;
  ASSERT_EQ(_lx_TimerCreate(&probe, "probe", CountExpiry, 7, 1, 1, 1), kLxSuccess);
  EXPECT_TRUE(WaitUntil([ticks] { return g_expiries[7].load() >= static_cast<int>(ticks); }));
  EXPECT_EQ(_lx_TimerDelete(&probe), kLxSuccess);
}

TEST(TimerCreate, RefusesBadArguments) {
  LxTimer timer = nullptr;
  EXPECT_EQ(_lx_TimerCreate(nullptr, "t", CountExpiry, 0, 5, 0, 1), kLxTimerError);
  EXPECT_EQ(_lx_TimerCreate(&timer, "t", nullptr, 0, 5, 0, 1), kLxTimerError);
  EXPECT_EQ(_lx_TimerCreate(&timer, "t", CountExpiry, 0, 0, 0, 1), kLxTickError);
  EXPECT_EQ(_lx_TimerCreate(&timer, "t", CountExpiry, 0, 5, 0, 2), kLxActivateError);
  EXPECT_EQ(timer, nullptr);
  ASSERT_EQ(_lx_TimerCreate(&timer, "a name longer than thirty characters", CountExpiry, 0, 5, 0, 0), kLxSuccess);
  char* name = nullptr;
  uint16_t active;
  uint32_t remaining, reschedule;
  LxTimer* next;
  ASSERT_EQ(_lx_TimerInfoGet(&timer, &name, &active, &remaining, &reschedule, &next), kLxSuccess);
  EXPECT_STREQ(name, "a name longer than thirty char");
  // The name handed out is the record itself, which begins with it.
  EXPECT_EQ(static_cast<void*>(name), static_cast<void*>(timer));
  EXPECT_EQ(_lx_TimerInfoGet(&timer, &name, &active, nullptr, &reschedule, &next), kLxPtrError);
  EXPECT_EQ(_lx_TimerCreate(&timer, "again", CountExpiry, 0, 5, 0, 0), kLxTimerError);
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
}

TEST(TimerExpiry, OneShotExpiresOnceAndStopsItself) {
  ResetCounts();
  LxTimer timer = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&timer, "oneshot", CountExpiry, 0, 5, 0, 1), kLxSuccess);
  EXPECT_TRUE(WaitUntil([] { return g_expiries[0].load() == 1; }));
  WaitTicks(20);
  EXPECT_EQ(g_expiries[0].load(), 1);
  EXPECT_EQ(InfoOf(&timer).active, 0);
  // Activated again without a change, its count is spent: it expires at the next tick.
  EXPECT_EQ(_lx_TimerActivate(&timer), kLxSuccess);
  EXPECT_TRUE(WaitUntil([] { return g_expiries[0].load() == 2; }));
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
}

TEST(TimerExpiry, PeriodicTimerReloadsItsReschedule) {
  ResetCounts();
  LxTimer timer = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&timer, "periodic", CountExpiry, 1, 3, 2, 1), kLxSuccess);
  EXPECT_TRUE(WaitUntil([] { return g_expiries[1].load() >= 3; }));
  const TimerInfo info = InfoOf(&timer);
  EXPECT_EQ(info.active, 1);
  EXPECT_EQ(info.reschedule, 2u);
  EXPECT_LE(info.remaining, 2u);
  EXPECT_EQ(_lx_TimerDeactivate(&timer), kLxSuccess);
  EXPECT_EQ(InfoOf(&timer).active, 0);
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
}

TEST(TimerChange, RefusesZeroTicksAndLeavesTheTimerAlone) {
  LxTimer timer = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&timer, "changed", CountExpiry, 0, 500, 300, 0), kLxSuccess);
  EXPECT_EQ(_lx_TimerChange(&timer, 0, 7), kLxTickError);
  TimerInfo info = InfoOf(&timer);
  EXPECT_EQ(info.remaining, 500u);
  EXPECT_EQ(info.reschedule, 300u);
  EXPECT_EQ(_lx_TimerChange(&timer, 40, 7), kLxSuccess);
  info = InfoOf(&timer);
  EXPECT_EQ(info.remaining, 40u);
  EXPECT_EQ(info.reschedule, 7u);
  EXPECT_EQ(info.active, 0);
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
}

TEST(TimerDelete, NullsTheHandleSoThatItCanBeCreatedAgain) {
  LxTimer timer = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&timer, "deleted", CountExpiry, 0, 500, 0, 1), kLxSuccess);
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
  EXPECT_EQ(timer, nullptr);
  EXPECT_EQ(_lx_TimerActivate(&timer), kLxTimerError);
  EXPECT_EQ(_lx_TimerChange(&timer, 5, 0), kLxTimerError);
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxTimerError);
  ASSERT_EQ(_lx_TimerCreate(&timer, "deleted", CountExpiry, 0, 500, 0, 1), kLxSuccess);
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
}

// An expiry slow to finish, as one doing real work is: it says it has begun, holds on for a while (or until let
// go), then stores its own value over the shared one, as a postponement expiry zeroes its countdown.
constexpr int kExpiryValue = 1;
constexpr int kCallerValue = 2;
std::atomic<bool> g_slowBegun{false};
std::atomic<bool> g_slowLetGo{false};
std::atomic<bool> g_slowDone{false};
std::atomic<int> g_shared{0};

void SlowExpiry(uintptr_t) {
  g_slowBegun = true;
  WaitUntil([] { return g_slowLetGo.load(); }, std::chrono::milliseconds(300));
  g_shared = kExpiryValue;
  g_slowDone = true;
}

// Once a deactivate has returned, the timer's expiry is not running, so what the caller stores next stays.
TEST(TimerDeactivate, WaitsForAnExpiryAlreadyRunning) {
  LxTimer timer = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&timer, "slow", SlowExpiry, 0, 1, 0, 1), kLxSuccess);
  ASSERT_TRUE(WaitUntil([] { return g_slowBegun.load(); }));
  EXPECT_EQ(_lx_TimerDeactivate(&timer), kLxSuccess);
  EXPECT_TRUE(g_slowDone.load()) << "the deactivate returned while the expiry still ran";
  g_shared = kCallerValue;
  g_slowLetGo = true;
  EXPECT_TRUE(WaitUntil([] { return g_slowDone.load(); }));
  EXPECT_EQ(g_shared.load(), kCallerValue) << "the expiry undid what the caller stored after its deactivate";
  EXPECT_EQ(_lx_TimerDelete(&timer), kLxSuccess);
}

LxTimer g_selfStopping = nullptr;
std::atomic<LxStatus> g_selfStopResult{kLxTimerError};

void StopsItself(uintptr_t slot) {
  g_selfStopResult = _lx_TimerDeactivate(&g_selfStopping);
  ++g_expiries[slot];
}

// On the timer thread the running expiry is the caller's own: stopping its own timer returns at once.
TEST(TimerDeactivate, AnExpiryMayStopItsOwnTimer) {
  ResetCounts();
  ASSERT_EQ(_lx_TimerCreate(&g_selfStopping, "self-stopping", StopsItself, 5, 1, 1, 1), kLxSuccess);
  EXPECT_TRUE(WaitUntil([] { return g_expiries[5].load() == 1; }));
  WaitTicks(5);
  EXPECT_EQ(g_selfStopResult.load(), kLxSuccess);
  EXPECT_EQ(g_expiries[5].load(), 1);
  EXPECT_EQ(InfoOf(&g_selfStopping).active, 0);
  EXPECT_EQ(_lx_TimerDelete(&g_selfStopping), kLxSuccess);
}

// Two long-running clocks, one counted before the watchdog in each pass and one after it, and their
// difference between passes, taken by a gauge counted after both.
LxTimer g_clockBefore = nullptr;
LxTimer g_clockAfter = nullptr;
std::atomic<int64_t> g_clockGap{-1};

void GaugeClocks(uintptr_t) {
  g_clockGap = static_cast<int64_t>(InfoOf(&g_clockAfter).remaining) - InfoOf(&g_clockBefore).remaining;
}

// A timer fed continuously from another thread (a watchdog reset) never loses a feed, however its feeding
// interleaves with the timer thread's count (under the thread sanitizer, an unlocked count shows here).
// The clocks bound the ticks counted since a feed: the "after" clock read before the change has not yet
// counted any pass that counts the watchdog after it, and the "before" clock read after the watchdog has
// counted every pass the watchdog has. A fed watchdog is below a fresh count by no more than that, whatever
// the scheduling; a feeder starved long enough lets it run out, and it is then started again.
TEST(TimerChange, FeedingFromAnotherThreadIsNeverLost) {
  constexpr uint32_t kFeedTicks = 100;
  constexpr uint32_t kClockTicks = 1'000'000;
  constexpr int64_t kSpanTicks = 150;
  ResetCounts();
  g_clockGap = -1;
  ASSERT_EQ(_lx_TimerCreate(&g_clockBefore, "clock before", CountExpiry, 3, kClockTicks, 0, 1), kLxSuccess);
  LxTimer watchdog = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&watchdog, "watchdog", CountExpiry, 2, kFeedTicks, 0, 1), kLxSuccess);
  ASSERT_EQ(_lx_TimerCreate(&g_clockAfter, "clock after", CountExpiry, 4, kClockTicks, 0, 1), kLxSuccess);
  LxTimer gauge = nullptr;
  ASSERT_EQ(_lx_TimerCreate(&gauge, "gauge", GaugeClocks, 0, 1, 0, 1), kLxSuccess);
  ASSERT_TRUE(WaitUntil([] { return g_clockGap.load() >= 0; }));
  const int64_t gap = g_clockGap.load();
  const int64_t start = InfoOf(&g_clockBefore).remaining;
  uint32_t feeds = 0;
  uint32_t lost = 0;
  int64_t counted = 0;
  do {
    const int64_t afterClock = InfoOf(&g_clockAfter).remaining;
    EXPECT_EQ(_lx_TimerChange(&watchdog, kFeedTicks, 0), kLxSuccess);
    const TimerInfo fed = InfoOf(&watchdog);
    const int64_t beforeClock = InfoOf(&g_clockBefore).remaining;
    const int64_t sinceFeed = afterClock - gap - beforeClock;
    ++feeds;
    if (fed.remaining + sinceFeed < kFeedTicks) ++lost;
    if (fed.active == 0) {
      EXPECT_EQ(_lx_TimerActivate(&watchdog), kLxSuccess);
    }
    counted = start - beforeClock;
    _lx_ThreadRelinquish();
  } while (counted < kSpanTicks);
  EXPECT_EQ(lost, 0u) << "of " << feeds << " feeds";
  EXPECT_EQ(g_expiries[3].load() + g_expiries[4].load(), 0) << "the clocks outlast the test";
  EXPECT_EQ(_lx_TimerDelete(&gauge), kLxSuccess);
  EXPECT_EQ(_lx_TimerDelete(&watchdog), kLxSuccess);
  EXPECT_EQ(_lx_TimerDelete(&g_clockBefore), kLxSuccess);
  EXPECT_EQ(_lx_TimerDelete(&g_clockAfter), kLxSuccess);
}

// Expiry functions run on the timer thread, where nothing may wait and nothing may be created.
TEST(TimerExpiry, CallsThatWaitOrCreateAreRefusedOnTheTimerThread) {
  LxSemaphore& semaphore = KeptHandle<LxSemaphore>();
  LxMutex& mutex = KeptHandle<LxMutex>();
  LxQueue& queue = KeptHandle<LxQueue>();
  LxEventFlags& group = KeptHandle<LxEventFlags>();
  ASSERT_EQ(_lx_SemaphoreCreate(&semaphore, "s", 0), kLxSuccess);
  ASSERT_EQ(_lx_MutexCreate(&mutex, "m", 0), kLxSuccess);
  ASSERT_EQ(_lx_QueueCreate(&queue, "timerside", 1, nullptr, 16), kLxSuccess);
  ASSERT_EQ(_lx_EventFlagsCreate(&group, "g"), kLxSuccess);
  struct Result {
    const char* call;
    LxStatus got;
    LxStatus expected;
  };
  std::vector<Result> results;
  LxTimer created = nullptr;
  RunOnTimerThread([&] {
    uint32_t word = 0;
    uint16_t old = 0;
    LxSemaphore newSemaphore = nullptr;
    LxQueue newQueue = nullptr;
    LxEventFlags newGroup = nullptr;
    LxBlockPool newPool = nullptr;
    LxTimer self = nullptr;
    EXPECT_EQ(_lx_ThreadIdentify(), G_psTimer);
    results = {
        {"semaphore get with a wait", _lx_SemaphoreGet(&semaphore, 1), kLxWaitError},
        {"semaphore get without a wait", _lx_SemaphoreGet(&semaphore, 0), kLxNoInstance},
        {"semaphore create", _lx_SemaphoreCreate(&newSemaphore, "n", 0), kLxCallerError},
        {"mutex get", _lx_MutexGet(&mutex, 0), kLxCallerError},
        {"mutex put", _lx_MutexPut(&mutex), kLxCallerError},
        {"queue create", _lx_QueueCreate(&newQueue, "n", 1, nullptr, 16), kLxCallerError},
        {"queue send with a wait", _lx_QueueSend(&queue, &word, 1), kLxWaitError},
        {"queue receive without a wait", _lx_QueueReceive(&queue, &word, 0), kLxQueueEmpty},
        {"queue flush", _lx_QueueFlush(&queue), kLxCallerError},
        {"event flags create", _lx_EventFlagsCreate(&newGroup, "n"), kLxCallerError},
        {"event flags get with a wait", _lx_EventFlagsGet(&group, 1, kLxOr, &word, 1), kLxWaitError},
        {"event flags get without a wait", _lx_EventFlagsGet(&group, 1, kLxOr, &word, 0), kLxNoEvents},
        {"block pool create", _lx_BlockPoolCreate(&newPool, "n", 16, nullptr, 64), kLxCallerError},
        {"priority change", _lx_ThreadPriorityChange(G_psTimer, 5, &old), kLxCallerError},
        {"threshold change", _lx_ThreadPreemptionChange(G_psTimer, 5, &old), kLxCallerError},
        {"timer create", _lx_TimerCreate(&created, "inner", CountExpiry, 0, 1000, 0, 0), kLxSuccess},
        {"timer delete", _lx_TimerDelete(&created), kLxCallerError},
        {"timer delete of an unknown handle", _lx_TimerDelete(&self), kLxTimerError},
    };
  });
  ASSERT_FALSE(results.empty());
  for (const Result& r : results) EXPECT_EQ(r.got, r.expected) << r.call;
  EXPECT_EQ(_lx_TimerDelete(&created), kLxSuccess);
}

int ProcessorsOfThisThread() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

// The tick loop and the timer thread keep to one processor; nothing started from the timer thread may keep
// to it as well.
TEST(TimerThread, KeepsToOneProcessorWithoutHandingItOn) {
  const int processProcessors = ProcessorsOfThisThread();
  ASSERT_GT(processProcessors, 0);
  int onTimerThread = 0;
  int spawnedFrom = 0;
  int afterSpawn = 0;
  std::atomic<int> layerThread{0};
  std::unique_ptr<LayerTask> task;
  RunOnTimerThread([&] {
    onTimerThread = ProcessorsOfThisThread();
    task = std::make_unique<LayerTask>([&layerThread] { layerThread = ProcessorsOfThisThread(); });
    LxSpawnOffTickProcessor([&spawnedFrom] {
      std::thread([&spawnedFrom] { spawnedFrom = ProcessorsOfThisThread(); }).join();
      return 0;
    });
    afterSpawn = ProcessorsOfThisThread();
  });
  ASSERT_TRUE(task->WaitDone());
  EXPECT_EQ(onTimerThread, 1);
  EXPECT_EQ(afterSpawn, 1);
  EXPECT_EQ(spawnedFrom, processProcessors);
  EXPECT_EQ(layerThread.load(), processProcessors);
}

struct AheadCase {
  timespec expected;
  timespec now;
  int64_t ticks;
};

TEST(TickMath, CountsWholeTicksBetweenExpectedAndNow) {
  const AheadCase cases[] = {
      {{5, 0}, {5, 0}, 0},
      {{5, 0}, {5, 55'000'000}, -5},  // held up 55 ms: five whole ticks behind
      {{6, 0}, {5, 0}, 100},
      {{5, 0}, {5, 9'999'999}, 0},  // less than a tick: truncated toward zero
      {{5, 990'000'000}, {6, 10'000'000}, -2},
      {{4, 0}, {5, 500'000'000}, -150},
  };
  for (const AheadCase& c : cases) {
    EXPECT_EQ(LxTicksAhead(c.expected, c.now), c.ticks) << c.expected.tv_sec << "." << c.expected.tv_nsec;
  }
}

TEST(TickMath, AdvancesTheExpectedTimeWithCarry) {
  timespec t{1, 995'000'000};
  LxAdvanceExpected(t, 1, 10'000);
  EXPECT_EQ(t.tv_sec, 2);
  EXPECT_EQ(t.tv_nsec, 5'000'000);
  LxAdvanceExpected(t, 150, 10'000);
  EXPECT_EQ(t.tv_sec, 3);
  EXPECT_EQ(t.tv_nsec, 505'000'000);
  LxAdvanceExpected(t, 99, 30'000);  // a long tick carries more than one second
  EXPECT_EQ(t.tv_sec, 6);
  EXPECT_EQ(t.tv_nsec, 475'000'000);
}

TEST(TimeCompare, TellsTimeToGoOrTicksLate) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec remainder{};
  uint32_t late = 99;
  EXPECT_EQ(
      _lx_TimeCompare(static_cast<uint32_t>(now.tv_sec + 1), static_cast<uint32_t>(now.tv_nsec), &remainder, &late),
      1u);
  EXPECT_EQ(late, 0u);
  EXPECT_LE(remainder.tv_sec, 1);
  EXPECT_GT(remainder.tv_sec * 1'000'000'000L + remainder.tv_nsec, 0);
  EXPECT_EQ(
      _lx_TimeCompare(static_cast<uint32_t>(now.tv_sec - 2), static_cast<uint32_t>(now.tv_nsec), &remainder, &late),
      0u);
  EXPECT_GE(late, 200u);
}

TEST(WallTime, InTicksThroughThePlatformClock) {
  const timespec at{.tv_sec = 1000, .tv_nsec = 256'000'000};
  ASSERT_EQ(platform_wall_clock_set(&at), 0);
  const uint32_t ticks = _lx_TimeGet();
  EXPECT_GE(ticks, 100'025u);
  EXPECT_LT(ticks, 100'025u + 1000u);

  ASSERT_EQ(_lx_TimeSet(123'456'789u), 0);
  timespec now{};
  ASSERT_EQ(platform_wall_clock_get(&now), 0);
  EXPECT_GE(now.tv_sec, 1'234'567);
  EXPECT_LT(now.tv_sec, 1'234'567 + 10);
  const uint32_t back = _lx_TimeGet();
  EXPECT_GE(back, 123'456'789u);
  EXPECT_LT(back, 123'456'789u + 1000u);
}

}  // namespace
