// Power sampling and limiting started once for the test program over a memory NVRAM and one simulated power
// supply whose draw the test sets. The sampling task is not run: tests take the samples themselves, so that
// the history holds exactly what they put there.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "ipmistack/command.h"
#include "ipmistack/records.h"
#include "support/handler_call.h"

extern std::atomic<uint16_t> g_psuWatts;

// Calls of the OEM action hook as operation codes, and its registration.
std::vector<uint32_t> OEMActionCalls();
void UseOEMActionHook(bool on);

// Waits until the high-speed event task is done with what it is running: one task serves the group, so an
// event raised now is served only after that.
void WaitForHiSpeedTask();

using Answer = HandlerAnswer;
Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data);

class PowerLimitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sets a limit with the sampling period given (the store is emptied when the period changes).
  static void SetLimit(uint16_t watts, uint32_t correctionMs, uint16_t period, uint8_t action = 0x01);
  // One sample at the watts given, then the limit check as the sampling task runs it.
  static void Sample(uint16_t watts, uint32_t count = 1);
};
