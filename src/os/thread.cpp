// Threads of the layer: one POSIX thread per LxThread, a pool through which every call finds the record of
// its caller, the start gate that holds new threads until the tick loop runs, and a private semaphore per
// thread on which it suspends itself.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "os/handle.h"
#include "os/layer.h"
#include "os/thread_record.h"
#include "os/tick_math.h"
#include "os/wait_semaphore.h"

std::atomic<uint8_t> G_u8ThreadLock{0};

namespace {

constexpr uint32_t kMinStackSize = 100;
constexpr uint16_t kMaxPriority = 32;
constexpr const char* kSchedulerName = "Scheduler";

std::mutex G_sThreadPoolLock;
LxThreadRecord* S_paThreadPool[kLxThreadPoolSlots];
int32_t S_i32ThreadPoolIndex = 0;
std::mutex G_sThreadCreateLock;
// The start gate: closed until the tick loop posts it once. Threads of the layer run on through the exit of
// the process, past static destruction, so the gate is never destroyed under them.
WaitSemaphore& G_sThreadInitLock = *new WaitSemaphore(0);
std::mutex G_sSemaphoreLock;
LxThread S_SchedulerThread = nullptr;
std::atomic<LxThreadInfoCallback> thread_info_cb{nullptr};
sigset_t G_sSignalMasktTble;
struct sigaction S_sigusr1Action;
cpu_set_t S_sProcessProcessors;  // where the process could run when the layer began
bool S_bProcessProcessorsKnown = false;
std::atomic<pid_t> S_tickLoopKernelId{0};
thread_local bool t_onTickProcessor = false;  // the tick loop and the timer thread, once they keep to it
thread_local cpu_set_t t_tickProcessor;
std::atomic<uint8_t> S_u8YieldCount{1};
thread_local LxThreadRecord* t_ownRecord = nullptr;

LxThreadRecord* RecordOf(LxThread* thread) { return LxHandleLoad(thread); }

void SleepOneTick() { _lx_ThreadSleep(1); }

// The terminated mark is final: a suspend, resume or reset that runs after the terminate, by the thread
// itself before it ends or by a peer, leaves it for the owner's delete to find.
void MarkState(LxThreadRecord* record, uint16_t state) {
  uint16_t now = record->state.load();
  while (now != kLxThreadTerminated && !record->state.compare_exchange_weak(now, state)) {
  }
}

// Callers hold G_sThreadPoolLock.
bool PoolHoldsHandleLocked(const LxThread* thread) {
  for (int32_t i = 0; i < S_i32ThreadPoolIndex; ++i) {
    if (S_paThreadPool[i]->handle == thread) return true;
  }
  return false;
}

bool PoolHoldsThreadLocked(pthread_t id) {
  for (int32_t i = 0; i < S_i32ThreadPoolIndex; ++i) {
    if (pthread_equal(S_paThreadPool[i]->threadId, id)) return true;
  }
  return false;
}

void PoolAppendLocked(LxThreadRecord* record) {
  record->poolIndex = static_cast<uint32_t>(S_i32ThreadPoolIndex);
  S_paThreadPool[S_i32ThreadPoolIndex++] = record;
  S_paThreadPool[S_i32ThreadPoolIndex] = nullptr;
}

// The last used slot moves into the freed one, so that used slots stay contiguous.
void PoolRemoveLocked(const LxThreadRecord* record) {
  for (int32_t i = 0; i < S_i32ThreadPoolIndex; ++i) {
    if (S_paThreadPool[i] != record) continue;
    S_paThreadPool[i] = S_paThreadPool[S_i32ThreadPoolIndex - 1];
    S_paThreadPool[--S_i32ThreadPoolIndex] = nullptr;
    return;
  }
}

LxThreadRecord* NewRecord(LxThread* thread, const char* name) {
  auto* record = new (std::nothrow) LxThreadRecord{};
  if (record == nullptr) return nullptr;
  LxCopyName(record->name, name, kLxThreadNameChars);
  record->handle = thread;
  sem_init(&record->semaphore, 0, 0);
  return record;
}

void FreeRecord(LxThreadRecord* record) {
  sem_destroy(&record->semaphore);
  delete record;
}

void BlockLayerSignals() { pthread_sigmask(SIG_BLOCK, &G_sSignalMasktTble, nullptr); }

void InstallSignalAction() { sigaction(SIGUSR1, &S_sigusr1Action, nullptr); }

// Each pass yields a few more times than the last, so that a long hold costs little processor time.
void YieldWhileHeld() {
  while (G_u8ThreadLock.load() != 0) {
    const uint8_t passes = S_u8YieldCount.fetch_add(2);
    for (uint8_t i = 0; i < passes; ++i) sched_yield();
  }
}

bool TerminateAsked(const LxThreadRecord* record) { return record->state.load() == kLxThreadTerminated; }

// The steps between the start of a thread and its entry; false when the thread was terminated while it
// waited at the gate, which it then never took.
bool StartUp(LxThreadRecord* record) {
  t_ownRecord = record;
  record->kernelId = gettid();
  if (record->createdOnTickProcessor && S_bProcessProcessorsKnown) {
    sched_setaffinity(0, sizeof S_sProcessProcessors, &S_sProcessProcessors);
  }
  {
    const std::lock_guard pool(G_sThreadPoolLock);
    record->threadId = pthread_self();
  }
  SaveLogFile(kLxThreadListFile, "Name: %s, pid:%ld\n", record->name, static_cast<long>(record->kernelId));
  if (LxThreadInfoCallback callback = thread_info_cb.load()) callback(getpid(), 1, record);
  const bool gated = record->autoStart != kLxStartAtOnce;
  if (gated && !G_sThreadInitLock.TakeUnless([record] { return TerminateAsked(record); })) return false;
  {
    const std::lock_guard create(G_sThreadCreateLock);
    BlockLayerSignals();
    InstallSignalAction();
    YieldWhileHeld();
    uint16_t old = 0;
    _lx_ThreadPreemptionChange(record->handle, record->threshold.load(), &old);
    _lx_ThreadPriorityChange(record->handle, record->priority.load(), &old);
  }
  if (gated) G_sThreadInitLock.Post();
  return true;
}

void RunChild(LxThreadRecord* record) {
  // Start-up runs with cancellation off: a thread cancelled inside the gate's wait, or while it holds the
  // gate or the create lock, would end inside state that other threads share. A terminate asked meanwhile
  // is acted on as soon as start-up is over.
  int cancelState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
  const bool started = StartUp(record);
  pthread_setcancelstate(cancelState, nullptr);
  if (!started) pthread_exit(nullptr);
  pthread_testcancel();
  // A thread that starts suspended waits only after the gate and the create lock are free again, so that
  // it holds up neither the threads behind it nor later creates.
  if (record->autoStart == kLxStartSuspended) _lx_ThreadSuspend(record->handle);
  record->entry(record->input);
  SaveLogFile(kLxThreadListFile, "Name: %s, pid:%ld returning!\n", record->name, static_cast<long>(record->kernelId));
}

#if defined(__SANITIZE_ADDRESS__)
// A terminated thread ends in a jump inside the C library that AddressSanitizer does not see, so the frames
// it leaves keep their poison and would trip the sanitizer's own thread teardown, which reuses them.
__attribute__((noinline)) void UnpoisonLeftFrames() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  char* const here = static_cast<char*>(__builtin_frame_address(0));
  __asan_unpoison_memory_region(low, static_cast<size_t>(here - static_cast<char*>(low)));
}
#else
void UnpoisonLeftFrames() {}
#endif

// The start routine of every thread of the layer. It keeps no locals of its own, so that a terminated
// thread leaves nothing behind in this frame.
void* ChildThreadEntry(void* argument) {
  try {
    RunChild(static_cast<LxThreadRecord*>(argument));
  } catch (...) {  // the unwinding of a terminated thread, which must go on
    UnpoisonLeftFrames();
    throw;
  }
  return nullptr;
}

LxStatus CheckCreateArguments(LxThread* thread, LxThreadEntry entry, void* stackStart, uint32_t stackSize,
                              uint16_t priority, uint16_t preemptThreshold, uint16_t autoStart) {
  if (thread == nullptr) return kLxThreadError;
  if (priority > kMaxPriority) return kLxPriorityError;
  if (autoStart > kLxStartAtOnce) return kLxStartError;
  if (entry == nullptr || stackStart == nullptr) return kLxPtrError;
  if (stackSize < kMinStackSize) return kLxSizeError;
  if (priority < preemptThreshold) return kLxThresholdError;
  return kLxSuccess;
}

}  // namespace

LxThread* LxSchedulerHandle() { return &S_SchedulerThread; }

pthread_t LxThreadIdOf(const LxThreadRecord* record) {
  const std::lock_guard pool(G_sThreadPoolLock);
  return record->threadId;
}

void LxNotifyPriorityChanged(const sched_param* parameter) {
  if (LxThreadInfoCallback callback = thread_info_cb.load()) callback(getpid(), 0, parameter);
}

void LxOpenStartGate() { G_sThreadInitLock.Post(); }

void LxKeepToThisProcessor() {
  S_tickLoopKernelId = gettid();
  const int processor = sched_getcpu();
  if (processor < 0) return;
  CPU_ZERO(&t_tickProcessor);
  CPU_SET(processor, &t_tickProcessor);
  t_onTickProcessor = sched_setaffinity(0, sizeof t_tickProcessor, &t_tickProcessor) == 0;
}

void LxJoinTickProcessor() {
  const pid_t tickLoop = S_tickLoopKernelId.load();
  if (tickLoop == 0 || sched_getaffinity(tickLoop, sizeof t_tickProcessor, &t_tickProcessor) != 0) return;
  t_onTickProcessor = sched_setaffinity(0, sizeof t_tickProcessor, &t_tickProcessor) == 0;
}

bool LxLeaveTickProcessor() {
  if (!t_onTickProcessor || !S_bProcessProcessorsKnown) return false;
  if (sched_setaffinity(0, sizeof S_sProcessProcessors, &S_sProcessProcessors) != 0) return false;
  t_onTickProcessor = false;
  return true;
}

void LxReturnToTickProcessor() {
  t_onTickProcessor = sched_setaffinity(0, sizeof t_tickProcessor, &t_tickProcessor) == 0;
}

void _lx_ThreadInitialize(void) {
  S_bProcessProcessorsKnown = sched_getaffinity(0, sizeof S_sProcessProcessors, &S_sProcessProcessors) == 0;
  // The start gate begins closed: nothing to take here.
  LxThreadRecord* record = NewRecord(&S_SchedulerThread, kSchedulerName);
  if (record != nullptr) {
    record->threadId = pthread_self();
    record->kernelId = gettid();
    S_SchedulerThread = record;
    t_ownRecord = record;
    const std::lock_guard pool(G_sThreadPoolLock);
    PoolAppendLocked(record);
  }
  sigemptyset(&G_sSignalMasktTble);
  sigaddset(&G_sSignalMasktTble, SIGUSR1);
  sigaddset(&G_sSignalMasktTble, SIGUSR2);
  BlockLayerSignals();
  S_sigusr1Action = {};
  S_sigusr1Action.sa_handler = ThreadSignalServiceRoutine;
  sigemptyset(&S_sigusr1Action.sa_mask);
  S_sigusr1Action.sa_flags = 0;
}

LxStatus _lx_ThreadCreate(LxThread* thread, const char* name, LxThreadEntry entry, uintptr_t input, void* stackStart,
                          uint32_t stackSize, uint16_t priority, uint16_t preemptThreshold, uint32_t timeSlice,
                          uint16_t autoStart) {
  const LxStatus checked =
      CheckCreateArguments(thread, entry, stackStart, stackSize, priority, preemptThreshold, autoStart);
  if (checked != kLxSuccess) return checked;
  {
    const std::lock_guard pool(G_sThreadPoolLock);
    if (PoolHoldsHandleLocked(thread)) return kLxThreadError;
    if (static_cast<uint32_t>(S_i32ThreadPoolIndex) >= kLxThreadPoolLimit) return kLxThreadError;
  }
  LxThreadRecord* record = NewRecord(thread, name);
  if (record == nullptr) return kLxThreadError;
  record->stackStart = reinterpret_cast<uintptr_t>(stackStart);
  record->entry = entry;
  record->input = input;
  record->autoStart = autoStart;
  record->stackSize = stackSize;
  record->timeSlice = static_cast<uint16_t>(timeSlice);
  record->priority = priority;
  record->threshold = preemptThreshold;
  record->state = kLxThreadReady;
  record->createdOnTickProcessor = t_onTickProcessor;
  {
    // Checked again under the lock: two creates may race for the last slot or the same handle.
    const std::lock_guard pool(G_sThreadPoolLock);
    if (PoolHoldsHandleLocked(thread) || static_cast<uint32_t>(S_i32ThreadPoolIndex) >= kLxThreadPoolLimit) {
      FreeRecord(record);
      return kLxThreadError;
    }
    LxHandleStore(thread, record);
    PoolAppendLocked(record);
  }
  const std::lock_guard create(G_sThreadCreateLock);
  pthread_t id;
  if (pthread_create(&id, nullptr, ChildThreadEntry, record) != 0) {
    {
      const std::lock_guard pool(G_sThreadPoolLock);
      PoolRemoveLocked(record);
      LxHandleStore(thread, nullptr);
    }
    FreeRecord(record);
    return kLxThreadError;
  }
  const std::lock_guard pool(G_sThreadPoolLock);
  record->threadId = id;
  return kLxSuccess;
}

LxThread* _lx_ThreadIdentify(void) {
  // A thread of the layer knows its own record, which stays in the pool for as long as the thread runs.
  if (t_ownRecord != nullptr) return t_ownRecord->handle;
  const pthread_t self = pthread_self();
  const std::lock_guard pool(G_sThreadPoolLock);
  for (int32_t i = S_i32ThreadPoolIndex - 1; i >= 0; --i) {
    if (pthread_equal(S_paThreadPool[i]->threadId, self)) return S_paThreadPool[i]->handle;
  }
  return nullptr;
}

bool LxIsLayerThread() { return _lx_ThreadIdentify() != nullptr; }

uint32_t LxThreadPoolCount() {
  const std::lock_guard pool(G_sThreadPoolLock);
  return static_cast<uint32_t>(S_i32ThreadPoolIndex);
}

LxStatus LxThreadPoolEnterForeign(LxThread* thread, const char* name) {
  if (thread == nullptr) return kLxThreadError;
  LxThreadRecord* record = NewRecord(thread, name);
  if (record == nullptr) return kLxThreadError;
  record->threadId = pthread_self();
  record->kernelId = gettid();
  record->foreign = true;
  record->priority = kMaxPriority;
  record->state = kLxThreadReady;
  {
    const std::lock_guard pool(G_sThreadPoolLock);
    if (PoolHoldsHandleLocked(thread) || PoolHoldsThreadLocked(record->threadId) ||
        static_cast<uint32_t>(S_i32ThreadPoolIndex) >= kLxThreadPoolLimit) {
      FreeRecord(record);
      return kLxThreadError;
    }
    LxHandleStore(thread, record);
    PoolAppendLocked(record);
  }
  pthread_sigmask(SIG_BLOCK, &G_sSignalMasktTble, &record->foreignMask);
  t_ownRecord = record;
  return kLxSuccess;
}

LxStatus LxThreadPoolLeaveForeign(LxThread* thread) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr || !record->foreign || !pthread_equal(record->threadId, pthread_self())) {
    return kLxThreadError;
  }
  {
    const std::lock_guard pool(G_sThreadPoolLock);
    PoolRemoveLocked(record);
    LxHandleStore(thread, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &record->foreignMask, nullptr);
  t_ownRecord = nullptr;
  FreeRecord(record);
  return kLxSuccess;
}

void set_thread_info_cb(LxThreadInfoCallback callback) { thread_info_cb.store(callback); }

// Runs only on a thread that does not block SIGUSR1, which no thread of the layer does; it therefore finds
// its record without taking the pool lock.
void ThreadSignalServiceRoutine(int signal) {
  if (signal != SIGUSR1 || t_ownRecord == nullptr) return;
  MarkState(t_ownRecord, kLxThreadSuspended);
  while (sem_wait(&t_ownRecord->semaphore) != 0 && errno == EINTR) {
  }
}

LxStatus _lx_ThreadSuspend(LxThread* thread) {
  LxThreadRecord* record = RecordOf(thread);
  LxThread* self = _lx_ThreadIdentify();
  if (record == nullptr || self == nullptr) {
    SleepOneTick();
    return kLxThreadError;
  }
  if (self != thread) {
    // Stays pending: every thread of the layer blocks SIGUSR1.
    pthread_kill(LxThreadIdOf(record), SIGUSR1);
    return kLxSuccess;
  }
  MarkState(record, kLxThreadSuspended);
  while (sem_wait(&record->semaphore) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL) sem_init(&record->semaphore, 0, 0);
    return kLxSemaphoreError;
  }
  return kLxSuccess;
}

LxStatus _lx_ThreadResume(LxThread* thread) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr) return kLxThreadError;
  const std::lock_guard lock(G_sSemaphoreLock);
  sem_post(&record->semaphore);
  MarkState(record, kLxThreadReady);
  return kLxSuccess;
}

LxStatus _lx_ThreadWaitAbort(LxThread* thread) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr) return kLxThreadError;
  sem_post(&record->semaphore);
  MarkState(record, kLxThreadReady);
  return kLxSuccess;
}

LxStatus _lx_ThreadResetSemaphore(LxThread* thread) {
  LxThreadRecord* record = RecordOf(thread);
  LxThread* self = _lx_ThreadIdentify();
  if (record == nullptr || self == nullptr) {
    SleepOneTick();
    return kLxSuccess;
  }
  if (self != thread) return kLxThreadError;
  const std::lock_guard lock(G_sSemaphoreLock);
  MarkState(record, kLxThreadSuspended);
  // Only the owner waits on it, and it is here: draining drops the pending posts.
  while (sem_trywait(&record->semaphore) == 0) {
  }
  return kLxSuccess;
}

LxStatus _lx_ThreadSleep(uint32_t ticks) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(ticks / kLxTicksPerSecond);
  until.tv_nsec += static_cast<long>(ticks % kLxTicksPerSecond * kLxNanosPerTick);
  if (until.tv_nsec >= kLxNanosPerSecond) {
    until.tv_nsec -= kLxNanosPerSecond;
    ++until.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  return kLxSuccess;
}

LxStatus _lx_ThreadRelinquish(void) {
  sched_yield();
  return kLxSuccess;
}

LxStatus _lx_ThreadTerminate(LxThread* thread) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr) return kLxThreadError;
  // Marked terminated also when a thread ends itself, so that its owner can delete and create it again.
  record->state = kLxThreadTerminated;
  if (_lx_ThreadIdentify() == thread) pthread_exit(nullptr);
  pthread_cancel(LxThreadIdOf(record));
  // A thread still waiting at the start gate is not cancelled there: it sees the mark and ends itself.
  G_sThreadInitLock.WakeAll();
  return kLxSuccess;
}

LxStatus _lx_ThreadDelete(LxThread* thread) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr) return kLxThreadError;
  if (record->state.load() != kLxThreadTerminated || record->foreign) return kLxDeleteError;
  const pthread_t id = LxThreadIdOf(record);
  if (pthread_equal(id, pthread_self())) return kLxDeleteError;
  // The thread may still be unwinding through its record: it is freed only once the thread has ended.
  pthread_join(id, nullptr);
  {
    const std::lock_guard pool(G_sThreadPoolLock);
    PoolRemoveLocked(record);
    LxHandleStore(thread, nullptr);
  }
  FreeRecord(record);
  return kLxSuccess;
}
