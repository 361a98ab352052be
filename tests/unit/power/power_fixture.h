// The power manager started once for the test program, as at the board's start, with the simulated host, the
// general-purpose event tasks and the power manager task running, and recorders on its hooks and callbacks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

// Counter files written before the power manager's start, which loads them.
inline constexpr uint32_t kHoursAtStart = 0x01020304;  // POH.dat holds only this first word
inline constexpr uint32_t kRebootsAtStart = 5;

// Calls of the veto hook as (phase, action); the hook refuses the before-call of vetoedAction.
struct HookCall {
  uint32_t phase;
  uint32_t action;
  bool operator==(const HookCall&) const = default;
};
inline constexpr uint32_t kVetoNothing = 0xFF;
extern std::atomic<uint32_t> g_vetoedAction;
// While set, the hook's before-call of a power on waits until it is cleared: the task is then busy.
extern std::atomic<bool> g_holdPowerOn;
std::vector<HookCall> HookCalls();

// Codes seen by the two registered after-change callbacks, as (callback 1 or 2, code) in call order.
std::vector<std::pair<int, uint8_t>> CallbackCalls();

class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Puts the simulated host in the state, lets the power manager see it and forgets what was recorded.
  static void SettleHost(uint8_t state);
  static void ClearRecords();
};
