// The thread record behind an LxThread handle, and the start-up state that the thread unit shares with the
// tick loop.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "ipmistack/os.h"

inline constexpr uint32_t kLxThreadNameChars = 31;

struct LxThreadRecord {
  char name[kLxThreadNameChars + 1];
  pthread_t threadId;
  uintptr_t stackStart;  // recorded only
  LxThreadEntry entry;
  uintptr_t input;
  uint16_t autoStart;
  uint32_t stackSize;  // recorded only: the POSIX thread has the default stack
  uint16_t timeSlice;  // recorded only
  std::atomic<uint16_t> priority;
  std::atomic<uint16_t> threshold;
  std::atomic<uint16_t> state;
  LxThread* handle;
  uint32_t poolIndex;
  sem_t semaphore;  // the private suspend semaphore
  pid_t kernelId;
  bool createdOnTickProcessor;  // would inherit the one processor: it takes the process's own at start
  bool foreign;                 // entered the pool from a thread the layer did not start
  sigset_t foreignMask;         // that thread's signal mask before it entered
};

// Non-zero holds new threads inside their start-up; cleared by _lx_thread_schedule.
extern std::atomic<uint8_t> G_u8ThreadLock;

// Opened once by the tick loop; afterwards the threads waiting at it start one at a time.
void LxOpenStartGate();
LxThread* LxSchedulerHandle();

// The POSIX thread of a record, read under the pool lock (a new thread's ID is written by two threads).
pthread_t LxThreadIdOf(const LxThreadRecord* record);
// Tells the thread-information callback, if one is set, of a priority change (kind 0).
void LxNotifyPriorityChanged(const sched_param* parameter);
// The tick loop and the timer thread take turns: the loop wakes the timer thread and sleeps again, so the two
// never need to run at once. On one processor that hand-over costs a fraction of waking a thread asleep on
// another, which rouses that processor and finds its caches cold, a hundred times a second; at rest it is most
// of what the firmware costs. The tick loop keeps to the processor it runs on, and the timer thread joins it.
// A thread of the layer created on either starts on the processors the process had when the layer began.
void LxKeepToThisProcessor();
void LxJoinTickProcessor();
