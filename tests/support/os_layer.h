// Bringing up the OS layer once for a test program, as the firmware's main does: the log, the calling thread
// as the layer's first thread, the timer thread, and the tick loop on a thread of its own; and what a test
// reads of a timer.
#pragma once

#include <initializer_list>

#include "ipmistack/os.h"

void StartOsLayerWithTicks();

// A task a test program runs for its whole length, as the firmware's start does, on a stack of its own.
struct TestTask {
  const char* name;
  LxThreadEntry entry;
};
// Starts each task at once. Fatal failures are reported in the caller: call it under ASSERT_NO_FATAL_FAILURE.
void StartTestTasks(std::initializer_list<TestTask> tasks);

// What the layer tells of a timer; a failed query is reported in the caller.
struct TimerInfo {
  const char* name = nullptr;
  uint16_t active = 0;
  uint32_t remaining = 0;
  uint32_t reschedule = 0;
};
TimerInfo InfoOf(LxTimer* timer);
inline bool TimerActive(LxTimer* timer) { return InfoOf(timer).active != 0; }
