// The run-time memory block is made once in a process, as the host does: every test shares this one.
#pragma once

#include "ipmistack/entry.h"

inline constexpr uint32_t kTestRunTimeBytes = 256;

inline void* TestRunTimeBlock() {
  static void* const block = _lx_set_run_time_memory_size(kTestRunTimeBytes);
  return block;
}
