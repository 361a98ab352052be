// Mutexes: not recursive, without priority inheritance, owned by the thread that took them. A finite wait
// ends on the monotonic clock.
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "os/deadline.h"
#include "os/handle.h"
#include "os/layer.h"

// Each handle leads to a heap record whose std::mutex guards held and owner only for the length of
// a call. The mutex that callers see is the held flag, so a thread that keeps it between get and
// put keeps no std::mutex locked. A get sleeps on the condition variable until the flag is clear
// and sets it under the same lock; a put checks the owner, clears the flag and wakes one waiter.
struct LxMutexRecord {
  std::mutex lock;
  std::condition_variable released;
  bool held = false;
  pthread_t owner{};
};

namespace {

bool TryTakeLocked(LxMutexRecord& record) {
  if (record.held) return false;
  record.held = true;
  record.owner = pthread_self();
  return true;
}

LxStatus Take(LxMutexRecord& record, LxWaitOption wait) {
  std::unique_lock lock(record.lock);
  if (wait == kLxNoWait) return TryTakeLocked(record) ? kLxSuccess : kLxNotAvailable;
  const auto free = [&record] { return !record.held; };
  if (wait == kLxWaitForever) {
    record.released.wait(lock, free);
  } else if (!record.released.wait_until(lock, LxDeadlineAfter(wait), free)) {
    return kLxNotAvailable;
  }
  // Both waits return with the lock taken and held false, so this take cannot fail.
  TryTakeLocked(record);
  return kLxSuccess;
}

}  // namespace

LxStatus _lx_MutexCreate(LxMutex* mutex, const char*, uint32_t inherit) {
  if (mutex == nullptr) return kLxMutexError;
  if (inherit > 1) return kLxInheritError;
  auto* record = new (std::nothrow) LxMutexRecord;
  if (record == nullptr) return kLxMutexError;
  LxHandleStore(mutex, record);
  return kLxSuccess;
}

LxStatus _lx_MutexGet(LxMutex* mutex, LxWaitOption wait) {
  LxMutexRecord* const record = LxHandleLoad(mutex);
  if (record == nullptr) return kLxMutexError;
  if (LxOnTimerThread()) return kLxCallerError;
  return Take(*record, wait);
}

LxStatus _lx_MutexPut(LxMutex* mutex) {
  LxMutexRecord* const found = LxHandleLoad(mutex);
  if (found == nullptr) return kLxMutexError;
  if (LxOnTimerThread()) return kLxCallerError;
  LxMutexRecord& record = *found;
  {
    const std::lock_guard lock(record.lock);
    // The flag is tested too because owner keeps its old value after a put.
    if (!record.held || !pthread_equal(record.owner, pthread_self())) return kLxNotOwned;
    record.held = false;
  }
  record.released.notify_one();
  return kLxSuccess;
}
