// Scope guards for the layer's semaphores and mutexes: a lock is taken by construction, tested with
// operator bool, and given back by destruction only when it was taken.
#pragma once

#include "ipmistack/os.h"

class SemaphoreGuard {
 public:
  SemaphoreGuard(LxSemaphore& semaphore, LxWaitOption wait)
      : semaphore_(&semaphore), status_(_lx_SemaphoreGet(&semaphore, wait)) {}
  ~SemaphoreGuard() {
    if (status_ == kLxSuccess) _lx_SemaphorePut(semaphore_);
  }
  SemaphoreGuard(const SemaphoreGuard&) = delete;
  SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

  explicit operator bool() const { return status_ == kLxSuccess; }
  LxStatus Status() const { return status_; }

 private:
  LxSemaphore* semaphore_;
  LxStatus status_;
};

class MutexGuard {
 public:
  MutexGuard(LxMutex& mutex, LxWaitOption wait) : mutex_(&mutex), status_(_lx_MutexGet(&mutex, wait)) {}
  ~MutexGuard() {
    if (status_ == kLxSuccess) _lx_MutexPut(mutex_);
  }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

  explicit operator bool() const { return status_ == kLxSuccess; }
  LxStatus Status() const { return status_; }

 private:
  LxMutex* mutex_;
  LxStatus status_;
};
