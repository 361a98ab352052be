// A counting semaphore whose timed take waits on the monotonic clock. The layer's semaphores, event-flag
// waiters and start gate are built on it; POSIX sem_timedwait would measure the wait on the wall clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "os/deadline.h"

class WaitSemaphore {
 public:
  explicit WaitSemaphore(uint32_t count = 0) : count_(count) {}
  WaitSemaphore(const WaitSemaphore&) = delete;
  WaitSemaphore& operator=(const WaitSemaphore&) = delete;

  // false when the count is at its limit, as sem_post refuses at SEM_VALUE_MAX.
  bool Post() {
    {
      const std::lock_guard lock(mutex_);
      if (count_ == kMaxCount) return false;
      ++count_;
    }
    available_.notify_one();
    return true;
  }

  bool TryTake() {
    const std::lock_guard lock(mutex_);
    return TakeLocked();
  }

  void Take() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return count_ != 0; });
    --count_;
  }

  // Waits for the count unless abandon() holds; false, and nothing taken, once it does. Whoever makes
  // abandon() true calls WakeAll afterwards.
  template <typename Abandon>
  bool TakeUnless(Abandon abandon) {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return count_ != 0 || abandon(); });
    if (abandon()) return false;
    --count_;
    return true;
  }

  // Lets every waiter test its abandon condition again.
  void WakeAll() {
    { const std::lock_guard lock(mutex_); }
    available_.notify_all();
  }

  bool TakeUntil(LxClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!available_.wait_until(lock, deadline, [this] { return count_ != 0; })) return false;
    --count_;
    return true;
  }

  // One take with the layer's wait option: 0 try once, kLxWaitForever, or at most that many ticks.
  bool Take(LxWaitOption wait) {
    if (wait == kLxNoWait) return TryTake();
    if (wait == kLxWaitForever) {
      Take();
      return true;
    }
    return TakeUntil(LxDeadlineAfter(wait));
  }

 private:
  static constexpr uint32_t kMaxCount = 0x7FFFFFFF;

  bool TakeLocked() {
    if (count_ == 0) return false;
    --count_;
    return true;
  }

  std::mutex mutex_;
  std::condition_variable available_;
  uint32_t count_;
};
