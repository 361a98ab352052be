// Software timers and the timer thread "TimerISR", which the tick loop wakes once per tick and which runs
// the expiry functions of the timers that are due.
//
// The list lock is recursive and held across a whole walk, so that an expiry function may create a timer
// and a delete never frees a record under the walk. The counting fields have a leaf lock of their own,
// never held during an expiry call, so that a reload from another thread (a watchdog reset) is not lost to
// the timer thread's decrement.
//
// Once a deactivate returns, the timer's expiry is not running: a caller that stops a timer and then stores
// a new state (an armed countdown) must not have it undone by an expiry that was already under way.
#include <sched.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "os/handle.h"
#include "os/layer.h"
#include "os/thread_record.h"
#include "os/timer_record.h"
#include "platform/log_service.h"

// The name comes first: the info call hands out the record itself as the timer's name.
struct LxTimerRecord {
  char name[32];
  LxTimerExpiry expiry;
  LxTimerExpiry expiryCheck;  // a second copy: a mismatch at expiry deactivates the timer
  uintptr_t input;
  uint16_t active;  // this and the three counts under S_timerFieldLock
  uint32_t remaining;
  uint32_t initial;
  uint32_t reschedule;
  LxTimerRecord* next;  // under S_timerListLock
};

namespace {

constexpr uint32_t kTimerNameChars = 30;
constexpr uint32_t kLogCategoryOs = 0x2000;
constexpr uint16_t kTimerThreadStackSize = 100;
constexpr uint16_t kTimerThreadPriority = 1;

std::recursive_mutex S_timerListLock;
LxTimerRecord* S_timerListHead = nullptr;
uint32_t S_u32TimerCount = 0;
std::mutex S_timerFieldLock;
// The record whose expiry the timer thread is calling, under S_timerFieldLock; S_expiryDone tells when it
// returns.
const LxTimerRecord* S_runningRecord = nullptr;
std::condition_variable S_expiryDone;

std::mutex G_sThreadTickLock;
uint32_t G_i32Ticks = 0;

LxThread S_TimerThread = nullptr;

// Records are handed out from blocks of consecutive slots, under S_timerListLock. Timers are mostly created
// one after another at start-up, so the list runs through memory in order and the walk at every tick does not
// wait for a cache line a timer; freed slots are used again.
constexpr size_t kRecordsABlock = 64;
LxTimerRecord* S_freeRecords = nullptr;

LxTimerRecord* NewRecordLocked() {
  if (S_freeRecords == nullptr) {
    auto* block = new (std::nothrow) LxTimerRecord[kRecordsABlock];
    if (block == nullptr) return nullptr;
    for (size_t i = kRecordsABlock; i-- > 0;) {
      block[i].next = S_freeRecords;
      S_freeRecords = &block[i];
    }
  }
  LxTimerRecord* record = S_freeRecords;
  S_freeRecords = record->next;
  *record = LxTimerRecord{};
  return record;
}

void FreeRecordLocked(LxTimerRecord* record) {
  record->next = S_freeRecords;
  S_freeRecords = record;
}

// Callers hold S_timerListLock.
bool ListHoldsLocked(const LxTimerRecord* record) {
  for (const LxTimerRecord* node = S_timerListHead; node != nullptr; node = node->next) {
    if (node == record) return true;
  }
  return false;
}

void AppendLocked(LxTimerRecord* record) {
  LxTimerRecord** link = &S_timerListHead;
  while (*link != nullptr) link = &(*link)->next;
  *link = record;
  ++S_u32TimerCount;
}

bool UnlinkLocked(const LxTimerRecord* record) {
  for (LxTimerRecord** link = &S_timerListHead; *link != nullptr; link = &(*link)->next) {
    if (*link != record) continue;
    *link = record->next;
    --S_u32TimerCount;
    return true;
  }
  return false;
}

uint32_t TakeTicks() {
  const std::lock_guard lock(G_sThreadTickLock);
  const uint32_t ticks = G_i32Ticks;
  G_i32Ticks = 0;
  return ticks;
}

// Counts one timer down by n ticks; returns its expiry when it is due, after reloading or deactivating it.
// Callers hold S_timerFieldLock.
LxTimerExpiry CountDownLocked(LxTimerRecord* timer, uint32_t n) {
  if (timer->active == 0) return nullptr;
  if (timer->remaining > n) {
    timer->remaining -= n;
    return nullptr;
  }
  if (timer->expiry != timer->expiryCheck) {
    timer->active = 0;
    return nullptr;
  }
  if (timer->reschedule != 0) {
    timer->remaining = timer->reschedule;
  } else {
    timer->active = 0;
  }
  return timer->expiry;
}

// The field lock is held across the timers that are not due and let go around each expiry call, which may
// activate or change timers itself.
void ExpireTimers(uint32_t n) {
  const std::lock_guard list(S_timerListLock);
  std::unique_lock fields(S_timerFieldLock);
  for (LxTimerRecord* timer = S_timerListHead; timer != nullptr; timer = timer->next) {
    const LxTimerExpiry expiry = CountDownLocked(timer, n);
    if (expiry == nullptr) continue;
    const uintptr_t input = timer->input;
    S_runningRecord = timer;
    fields.unlock();
    expiry(input);
    fields.lock();
    S_runningRecord = nullptr;
    S_expiryDone.notify_all();
  }
}

LxTimerRecord* RecordOf(LxTimer* timer) { return LxHandleLoad(timer); }

}  // namespace

LxThread* const G_psTimer = &S_TimerThread;

bool LxOnTimerThread() {
  LxThread* self = _lx_ThreadIdentify();
  return self != nullptr && self == G_psTimer;
}

void LxTicksProduce(uint32_t ticks) {
  const std::lock_guard lock(G_sThreadTickLock);
  G_i32Ticks += ticks;
}

void _lx_TimerInitialize(void) {
  void* const stackPlaceholder = reinterpret_cast<void*>(uintptr_t{10});
  const LxStatus status =
      _lx_ThreadCreate(G_psTimer, "TimerISR", _lx_TimerISR, 0, stackPlaceholder, kTimerThreadStackSize,
                       kTimerThreadPriority, kTimerThreadPriority, 1, kLxStartAtGate);
  if (status != kLxSuccess) rz_log(kLogCategoryOs, "%s failed\n", "_lx_TimerInitialize");
}

void _lx_TimerISR(uintptr_t) {
  LxJoinTickProcessor();
  for (;;) {
    if (_lx_ThreadSuspend(G_psTimer) != kLxSuccess) continue;
    const uint32_t n = TakeTicks();
    if (n == 0) {
      // A surplus wake-up: the ticks it announced were taken with an earlier one.
      _lx_ThreadResetSemaphore(G_psTimer);
      sched_yield();
      continue;
    }
    ExpireTimers(n);
  }
}

LxStatus _lx_TimerCreate(LxTimer* timer, const char* name, LxTimerExpiry expiry, uintptr_t input, uint32_t initialTicks,
                         uint32_t rescheduleTicks, uint16_t autoActivate) {
  if (timer == nullptr) return kLxTimerError;
  const std::lock_guard list(S_timerListLock);
  LxTimerRecord* const existing = RecordOf(timer);
  if (existing != nullptr && ListHoldsLocked(existing)) return kLxTimerError;
  if (expiry == nullptr) return kLxTimerError;
  if (initialTicks == 0) return kLxTickError;
  if (autoActivate > 1) return kLxActivateError;
  LxTimerRecord* record = NewRecordLocked();
  if (record == nullptr) return kLxTimerError;
  LxCopyName(record->name, name, kTimerNameChars);
  record->expiry = expiry;
  record->expiryCheck = expiry;
  record->input = input;
  record->active = autoActivate;
  record->remaining = initialTicks;
  record->initial = initialTicks;
  record->reschedule = rescheduleTicks;
  AppendLocked(record);
  LxHandleStore(timer, record);
  return kLxSuccess;
}

LxStatus _lx_TimerActivate(LxTimer* timer) {
  LxTimerRecord* record = RecordOf(timer);
  if (record == nullptr) return kLxTimerError;
  const std::lock_guard fields(S_timerFieldLock);
  record->active = 1;
  return kLxSuccess;
}

// Waits for an expiry of this timer that is already running, except on the timer thread, where that expiry is
// the caller itself (or none runs). So an expiry function may stop its own timer, and a caller must not hold,
// while it stops a timer, a lock that the timer's expiry function takes.
LxStatus _lx_TimerDeactivate(LxTimer* timer) {
  LxTimerRecord* record = RecordOf(timer);
  if (record == nullptr) return kLxTimerError;
  const bool onTimerThread = LxOnTimerThread();
  std::unique_lock fields(S_timerFieldLock);
  record->active = 0;
  if (!onTimerThread) S_expiryDone.wait(fields, [record] { return S_runningRecord != record; });
  return kLxSuccess;
}

LxStatus _lx_TimerChange(LxTimer* timer, uint32_t initialTicks, uint32_t rescheduleTicks) {
  LxTimerRecord* record = RecordOf(timer);
  if (record == nullptr) return kLxTimerError;
  if (initialTicks == 0) return kLxTickError;
  const std::lock_guard fields(S_timerFieldLock);
  record->initial = initialTicks;
  record->reschedule = rescheduleTicks;
  record->remaining = initialTicks;
  return kLxSuccess;
}

LxStatus _lx_TimerDelete(LxTimer* timer) {
  LxTimerRecord* record = RecordOf(timer);
  if (record == nullptr) return kLxTimerError;
  if (LxOnTimerThread()) return kLxCallerError;
  const std::lock_guard list(S_timerListLock);
  if (!UnlinkLocked(record)) return kLxSuccess;
  LxHandleStore(timer, nullptr);
  FreeRecordLocked(record);
  return kLxSuccess;
}

LxStatus _lx_TimerInfoGet(LxTimer* timer, char** name, uint16_t* active, uint32_t* remaining, uint32_t* reschedule,
                          LxTimer** next) {
  LxTimerRecord* record = RecordOf(timer);
  if (record == nullptr) return kLxTimerError;
  if (name == nullptr || active == nullptr || remaining == nullptr || reschedule == nullptr || next == nullptr) {
    return kLxPtrError;
  }
  const std::lock_guard fields(S_timerFieldLock);
  *name = record->name;
  *active = record->active;
  *remaining = record->remaining == 0xFFFFFFFFu ? 0 : record->remaining;
  *reschedule = record->reschedule;
  return kLxSuccess;
}
