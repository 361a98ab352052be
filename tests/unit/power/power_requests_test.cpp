// Queued power requests: their order, the queue's limit, the veto hook, and the after-change callbacks.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "drivers/drivers.h"
#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "power/power_internal.h"
#include "power_fixture.h"
#include "support/wait_until.h"

namespace {

using Calls = std::vector<HookCall>;
using Codes = std::vector<std::pair<int, uint8_t>>;

bool HookSaw(const HookCall& call) {
  const Calls calls = HookCalls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

size_t CountOf(const Calls& calls, const HookCall& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST_F(PowerTest, RequestsRunOneAtATimeInTheOrderQueued) {
  SettleHost(kHostPowerOff);
  EXPECT_EQ(SetSystemPowerOn(), kPwrMgrQueued);
  EXPECT_EQ(SetSystemRestart(kRestartCausePEFReset), kPwrMgrQueued);
  EXPECT_EQ(SetSystemPowerOff(kRestartCauseWatchdog), kPwrMgrQueued);
  // A second power off finds the host off: no hook call, no cause recorded.
  EXPECT_EQ(SetSystemPowerOff(kRestartCauseChassisControl), kPwrMgrQueued);
  EXPECT_EQ(SetSystemPowerOn(), kPwrMgrQueued);
  ASSERT_TRUE(WaitUntil([] { return HookCalls().size() >= 8; }));
  const Calls expected{{0, 1}, {1, 1}, {0, 3}, {1, 3}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
  EXPECT_EQ(HookCalls(), expected);
  EXPECT_EQ(GetRestartReason(), 0x80 | kRestartCauseWatchdog);
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOn);
}

TEST_F(PowerTest, RequestBeyondSixteenWaitingIsRefusedAndNeverRuns) {
  SettleHost(kHostPowerOff);
  g_holdPowerOn.store(true);
  ASSERT_EQ(SetSystemPowerOn(), kPwrMgrQueued);
  ASSERT_TRUE(WaitUntil([] { return HookSaw({0, 1}); }));
  for (uint32_t i = 0; i < kPwrMgrQueueDepth; ++i) ASSERT_EQ(SetSystemPowerCycle(1), kPwrMgrQueued) << i;
  EXPECT_EQ(SetSystemPowerOff(kRestartCauseOEM), kPwrMgrQueueRefused);

  // Every waiting cycle is vetoed, so only the hook shows what ran: sixteen cycles and no power off.
  g_vetoedAction.store(2);
  g_holdPowerOn.store(false);
  ASSERT_TRUE(WaitUntil([] { return CountOf(HookCalls(), {0, 2}) == kPwrMgrQueueDepth; }));
  ASSERT_EQ(SetSystemPowerOn(), kPwrMgrQueued);  // finds the host on: nothing to ask the hook
  ASSERT_EQ(SetSystemRestart(kRestartCauseSoftReset), kPwrMgrQueued);
  ASSERT_TRUE(WaitUntil([] {
    const Codes calls = CallbackCalls();
    return !calls.empty() && calls.back() == std::pair<int, uint8_t>{2, kPowerStateChangeResetDone};
  }));
  EXPECT_TRUE(HookSaw({1, 3}));
  EXPECT_EQ(CountOf(HookCalls(), {0, 0}), 0u);
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOn);
}

TEST_F(PowerTest, VetoedCycleChangesNothing) {
  SettleHost(kHostPowerOn);
  SetRestartReason(15, 0);
  g_vetoedAction.store(2);
  ASSERT_EQ(SetSystemPowerCycle(kRestartCausePEFPowerCycle), kPwrMgrQueued);
  // The reset behind it shows that the cycle has had its turn.
  ASSERT_EQ(SetSystemRestart(kRestartCauseSoftReset), kPwrMgrQueued);
  ASSERT_TRUE(WaitUntil([] { return CallbackCalls().size() >= 2; }));
  EXPECT_EQ(HookCalls(), (Calls{{0, 2}, {0, 3}, {1, 3}}));
  EXPECT_EQ(CallbackCalls(), (Codes{{1, kPowerStateChangeResetDone}, {2, kPowerStateChangeResetDone}}));
  EXPECT_EQ(G_u8PowerCycle.load(), 0);
  EXPECT_EQ(G_u8SystemPowerDownCause.load(), 0);
  EXPECT_EQ(GetRestartReason(), 0xC0 | kRestartCauseSoftReset);
}

TEST_F(PowerTest, CallbacksHearEveryChangeInRegistrationOrder) {
  SettleHost(kHostPowerOff);
  ASSERT_EQ(SetSystemPowerOn(), kPwrMgrQueued);  // reported by the next poll
  ASSERT_TRUE(WaitUntil([] { return CallbackCalls().size() >= 2; }));
  ASSERT_EQ(SetSystemRestart(kRestartCausePEFReset), kPwrMgrQueued);
  ASSERT_TRUE(WaitUntil([] { return CallbackCalls().size() >= 4; }));
  ASSERT_EQ(SetSystemPowerOff(kRestartCauseChassisControl), kPwrMgrQueued);
  ASSERT_TRUE(WaitUntil([] { return CallbackCalls().size() >= 6; }));
  const Codes expected{{1, kPowerStateChangeOn},        {2, kPowerStateChangeOn},  {1, kPowerStateChangeResetDone},
                       {2, kPowerStateChangeResetDone}, {1, kPowerStateChangeOff}, {2, kPowerStateChangeOff}};
  EXPECT_EQ(CallbackCalls(), expected);
}

std::mutex& g_frameworkLock = *new std::mutex;
std::vector<uint8_t>& g_frameworkCodes = *new std::vector<uint8_t>;

uint32_t RecordFrameworkEvent(uint32_t, const char*, uint32_t length, void* data) {
  if (length != 1 || data == nullptr) return 0;
  const std::lock_guard lock(g_frameworkLock);
  g_frameworkCodes.push_back(*static_cast<const uint8_t*>(data));
  return 0;
}

std::vector<uint8_t> FrameworkCodes() {
  const std::lock_guard lock(g_frameworkLock);
  return g_frameworkCodes;
}

// The timer, the power manager task and command handlers all poll; whichever sees a change first reports it,
// and the others must not report it again.
TEST_F(PowerTest, ChangeSeenByManyPollersIsReportedOnce) {
  const char* names[] = {"event_ipmi_power_state_change"};
  ASSERT_EQ(yvo_event_callback_register(1, names, RecordFrameworkEvent), 0);
  SettleHost(kHostPowerOff);
  {
    const std::lock_guard lock(g_frameworkLock);
    g_frameworkCodes.clear();
  }
  ASSERT_EQ(RawPowerOn(kPowerDevice, 0, 0), 0u);
  std::atomic<bool> go{false};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 8; ++i) {
    pollers.emplace_back([&go] {
      while (!go.load()) std::this_thread::yield();
      GetSystemPowerStatus();
    });
  }
  go.store(true);
  for (std::thread& poller : pollers) poller.join();
  // A change reported behind it shows that every report of the first one has arrived.
  ASSERT_EQ(RawPowerOff(kPowerDevice, 0, 0), 0u);
  ASSERT_EQ(GetSystemPowerStatus(), kHostPowerOff);
  ASSERT_TRUE(WaitUntil([] {
    const std::vector<uint8_t> codes = FrameworkCodes();
    return !codes.empty() && codes.back() == kPowerStateChangeOff;
  }));
  // The framework hands its events on by a thread of its own: the report of the switch-off that settled the
  // host may come in only after the list was cleared, ahead of this test's own.
  std::vector<uint8_t> codes = FrameworkCodes();
  codes.erase(codes.begin(), std::find(codes.begin(), codes.end(), kPowerStateChangeOn));
  EXPECT_EQ(codes, (std::vector<uint8_t>{kPowerStateChangeOn, kPowerStateChangeOff}));
}

TEST_F(PowerTest, CycleKeepsTheHostOffForTheInterval) {
  SettleHost(kHostPowerOn);
  ASSERT_EQ(SetPowerCycleInterval(8), 8);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(SetSystemPowerCycle(kRestartCauseChassisControl), kPwrMgrQueued);
  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
  EXPECT_EQ(G_u8PowerCycle.load(), 1);
  EXPECT_EQ(G_u8SystemPowerDownCause.load(), kRestartCauseChassisControl);
  EXPECT_EQ(GetRestartReason(), 0x80 | kRestartCauseChassisControl);
  ASSERT_TRUE(WaitUntil([] { return CallbackCalls().size() >= 6; }, std::chrono::seconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  const Codes expected{{1, kPowerStateChangeOff}, {2, kPowerStateChangeOff},       {1, kPowerStateChangeOn},
                       {2, kPowerStateChangeOn},  {1, kPowerStateChangeCycleDone}, {2, kPowerStateChangeCycleDone}};
  EXPECT_EQ(CallbackCalls(), expected);
  EXPECT_EQ(G_u8PowerCycle.load(), 0);
  EXPECT_EQ(G_u8SystemPowerDownCause.load(), 0);
  EXPECT_EQ(HookCalls(), (Calls{{0, 2}, {1, 2}}));
  SetPowerCycleInterval(7);
}

TEST(PowerCycleInterval, ShortIntervalsBecomeSeven) {
  struct Case {
    uint8_t given;
    uint8_t stored;
  };
  constexpr Case kCases[] = {{0, 7}, {1, 7}, {6, 7}, {7, 7}, {8, 8}, {255, 255}};
  for (const Case& c : kCases) {
    EXPECT_EQ(SetPowerCycleInterval(c.given), c.stored) << int{c.given};
    EXPECT_EQ(GetPowerCycleInterval(), c.stored) << int{c.given};
  }
  SetPowerCycleInterval(7);
}

TEST(PowerACPI, RawStatusMapsToTheReportedSleepState) {
  struct Case {
    uint8_t reported;
    uint8_t raw;
    uint8_t expected;
  };
  constexpr Case kCases[] = {{4, 0, 4}, {3, 0, 3}, {1, 0, 5}, {kACPIStateUnknown, 0, 5}, {4, 1, 0}, {4, 2, 0x2A}};
  for (const Case& c : kCases) {
    SetACPISystemPowerState(c.reported);
    EXPECT_EQ(PwrMgrRawPwrStatusToACPI(c.raw), c.expected) << int{c.reported} << " " << int{c.raw};
  }
  SetACPISystemPowerState(kACPIStateUnknown);
}

}  // namespace
