// Bringing up the OS layer once for a test program.
#include "support/os_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <thread>

void StartOsLayerWithTicks() {
  RTOS_LogInit();
  _lx_ThreadInitialize();
  _lx_TimerInitialize();
  std::thread([] { _lx_thread_schedule(); }).detach();
}

void StartTestTasks(std::initializer_list<TestTask> tasks) {
  constexpr uint32_t kStackBytes = 16384;
  struct Running {
    LxThread thread;
    std::array<uint8_t, kStackBytes> stack;
  };
  // The tasks never end, so their records stay where they are for the program's run, and past its end: a
  // task still starting while the program exits reads its handle, so the list is never destroyed.
  static auto* const running = new std::deque<Running>;
  for (const TestTask& task : tasks) {
    Running& slot = running->emplace_back();
    ASSERT_EQ(_lx_ThreadCreate(&slot.thread, task.name, task.entry, 0, slot.stack.data(), kStackBytes, 32, 32, 4,
                               kLxStartAtOnce),
              kLxSuccess)
        << task.name;
  }
}

TimerInfo InfoOf(LxTimer* timer) {
  TimerInfo info;
  char* name = nullptr;
  LxTimer* next = nullptr;
  EXPECT_EQ(_lx_TimerInfoGet(timer, &name, &info.active, &info.remaining, &info.reschedule, &next), kLxSuccess);
  info.name = name;
  return info;
}
