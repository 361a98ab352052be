// Priority, preemption threshold and information of the layer's threads. Linux applies a priority only
// under the time-sharing policy at scheduling priority 0, so the record keeps what was asked for.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/handle.h"
#include "os/layer.h"
#include "os/thread_record.h"

namespace {

// Changes a thread's priority or preemption threshold and reads back its record. The calls check
// handle, range, pointers and caller before they write anything, so a refused call leaves the
// record and the outputs as they were. A priority change goes through the POSIX scheduling
// parameters, a threshold change through the nice value. The info call reports what those two
// stored in the record, not what the kernel holds.
constexpr uint32_t kMaxPriority = 32;
constexpr int kGetSchedParamLine = 759;
constexpr int kSetSchedParamLine = 772;
constexpr uint32_t kNiceStepThreshold = 3;

LxThreadRecord* RecordOf(LxThread* thread) { return LxHandleLoad(thread); }

// The old priority comes from the live thread, not from the record. If the read fails, current
// stays zero and the result is 32 - 0 / 2 = 32.
void ApplySchedulingPriority(LxThreadRecord* record, uint32_t newPriority, uint16_t* oldPriority) {
  const pthread_t id = LxThreadIdOf(record);
  int policy = SCHED_OTHER;
  sched_param current{};
  if (pthread_getschedparam(id, &policy, &current) != 0) {
    std::printf("%s - %d: Failed to call pthread_getschedparam()!\n", "_lx_ThreadPriorityChange", kGetSchedParamLine);
  }
  *oldPriority = static_cast<uint16_t>(kMaxPriority - static_cast<uint32_t>(current.sched_priority) / 2);
  sched_param wanted{};
  // The caller has already limited newPriority to 32, so the unsigned subtraction cannot wrap.
  // Priority 32 gives 0 and priority 30 gives 4.
  wanted.sched_priority = static_cast<int>((kMaxPriority - newPriority) * 2);
  if (pthread_setschedparam(id, SCHED_OTHER, &wanted) == 0) {
    LxNotifyPriorityChanged(&wanted);
  } else {
    std::printf("%s - %d: Failed to call pthread_setschedparam()!\n", "_lx_ThreadPriorityChange", kSetSchedParamLine);
  }
}

}  // namespace

LxStatus _lx_ThreadPriorityChange(LxThread* thread, uint32_t newPriority, uint16_t* oldPriority) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr) return kLxThreadError;
  if (newPriority > kMaxPriority) return kLxPriorityError;
  if (oldPriority == nullptr) return kLxPtrError;
  if (LxOnTimerThread()) return kLxCallerError;
  ApplySchedulingPriority(record, newPriority, oldPriority);
  // Stored even when the scheduler refused the value, so the info call still returns the requested
  // priority.
  record->priority = static_cast<uint16_t>(newPriority);
  return kLxSuccess;
}

// The threshold is emulated on the calling thread by a higher nice value.
LxStatus _lx_ThreadPreemptionChange(LxThread* thread, uint32_t newThreshold, uint16_t* oldThreshold) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr) return kLxThreadError;
  if (newThreshold > kMaxPriority) return kLxThresholdError;
  if (oldThreshold == nullptr) return kLxPtrError;
  if (LxOnTimerThread()) return kLxCallerError;
  *oldThreshold = record->threshold.load();
  // Integer division groups thresholds in threes: 0 to 2 give 0 and leave the nice value alone, 10
  // gives 3 * 2 = 6.
  const int niceRaise = static_cast<int>(newThreshold / kNiceStepThreshold) * 2;
  if (niceRaise != 0) {
    const id_t self = static_cast<id_t>(gettid());
    // getpriority may return -1 as a genuine nice value, so only errno, cleared beforehand, tells
    // a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno == 0) setpriority(PRIO_PROCESS, self, nice + niceRaise);
  }
  record->threshold = static_cast<uint16_t>(niceRaise);
  return kLxSuccess;
}

LxStatus _lx_ThreadInfoGet(LxThread* thread, char** name, uint16_t* state, uint32_t* runCount, uint16_t* priority,
                           uint16_t* threshold, uint32_t* timeSlice, LxThread** next, LxThread** nextSuspended) {
  LxThreadRecord* record = RecordOf(thread);
  if (record == nullptr) return kLxThreadError;
  if (name == nullptr || state == nullptr || runCount == nullptr || priority == nullptr || threshold == nullptr ||
      timeSlice == nullptr || next == nullptr || nextSuspended == nullptr) {
    return kLxPtrError;
  }
  *name = record->name;
  *state = record->state.load();
  *runCount = 0;
  *priority = record->priority.load();
  *threshold = record->threshold.load();
  *timeSlice = record->timeSlice;
  *next = nullptr;
  *nextSuspended = nullptr;
  return kLxSuccess;
}
