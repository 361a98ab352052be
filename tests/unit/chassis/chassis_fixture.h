// Chassis control started once for the test program as at the board's start: the simulated host, the power
// manager with its task, both general-purpose event tasks and the chassis module, with a recording chassis
// callback whose support answers a test chooses, and a notification tool on the search path that notes its
// arguments.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ipmistack/records.h"

// What the recording chassis callback answers and does.
extern std::atomic<bool> g_supportsDiag;
extern std::atomic<bool> g_supportsSoftShutdown;
// When set, a soft shutdown request is passed to the simulated host, which then powers off by itself.
extern std::atomic<bool> g_hostObeysSoftShutdown;
std::vector<uint32_t> CallbackOperations();
// The recording callback the environment registers; a test that registers another puts this one back.
uint32_t RecordingCallback(uint32_t operation, uintptr_t in, uintptr_t out);

// Arguments the notification tool was started with, oldest first.
std::vector<std::string> NotifyCalls();

inline constexpr uint8_t kKcsHandle = 0x70;  // KCS-HOST, "IPMIKCS"
inline constexpr uint8_t kIpcHandle = 0x60;  // the local IPC channel, "IPMIVKCS"

struct Answer {
  uint8_t cc;
  std::vector<uint8_t> data;
};
// Runs a chassis handler on a request from the KCS channel at operator privilege.
Answer Handle(uint8_t (*handler)(IPMIMsg*, uint8_t*, uint8_t*), std::initializer_list<uint8_t> data,
              uint8_t handle = kKcsHandle);

class ChassisTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Puts the simulated host in the state, lets every module see it and forgets what was recorded.
  static void SettleHost(uint8_t state);
  // Waits until the low-speed event task has run every control raised so far.
  static void WaitForControls();
};
