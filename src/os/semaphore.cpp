// Counting semaphores. They take no lock of the layer; a finite wait ends on the monotonic clock.
#include <new>

#include "os/handle.h"
#include "os/layer.h"
#include "os/wait_semaphore.h"

// Puts a WaitSemaphore in a heap record behind a handle. Create stores the record with its
// starting count; get and put load it and pass on to Take and Post, turning a false result into a
// status. No owner is kept, so a put may come from a thread that never did a get.
struct LxSemaphoreRecord {
  explicit LxSemaphoreRecord(uint32_t count) : semaphore(count) {}
  WaitSemaphore semaphore;
};

LxStatus _lx_SemaphoreCreate(LxSemaphore* semaphore, const char*, uint32_t initialCount) {
  if (semaphore == nullptr) return kLxSemaphoreError;
  if (LxOnTimerThread()) return kLxCallerError;
  auto* record = new (std::nothrow) LxSemaphoreRecord(initialCount);
  if (record == nullptr) return kLxSemaphoreError;
  LxHandleStore(semaphore, record);
  return kLxSuccess;
}

LxStatus _lx_SemaphoreGet(LxSemaphore* semaphore, LxWaitOption wait) {
  if (semaphore == nullptr) return kLxSemaphoreError;
  if (wait != kLxNoWait && LxOnTimerThread()) return kLxWaitError;
  LxSemaphoreRecord* const record = LxHandleLoad(semaphore);
  // A handle without a record gives kLxWaitError, a null pointer kLxSemaphoreError; put does the
  // same.
  if (record == nullptr) return kLxWaitError;
  return record->semaphore.Take(wait) ? kLxSuccess : kLxNoInstance;
}

LxStatus _lx_SemaphorePut(LxSemaphore* semaphore) {
  if (semaphore == nullptr) return kLxSemaphoreError;
  LxSemaphoreRecord* const record = LxHandleLoad(semaphore);
  if (record == nullptr) return kLxWaitError;
  return record->semaphore.Post() ? kLxSuccess : kLxSemaphoreError;
}
