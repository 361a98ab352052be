// What the state machine does with a matched record: one platform action by priority, through the power manager
// or the NMI callback, the OEM hook before, instead of or after it, the PEF Action records, and the startup delay
// that holds the action back.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "drivers/drivers.h"
#include "ipmistack/os.h"
#include "ipmistack/power.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef_fixture.h"
#include "power/power_manager.h"
#include "support/wait_until.h"

namespace {

using PEFActions = PEFTest;

constexpr uint8_t kTemperature = 0x01;
constexpr uint8_t kVoltage = 0x02;
constexpr uint8_t kCauseBits = 0x3F;

uint8_t RestartCause() { return GetRestartReason() & kCauseBits; }

struct PriorityCase {
  const char* what;
  std::vector<uint8_t> filterActions;
  uint8_t allowed;
  uint8_t expectedAction;
};

TEST_F(PEFActions, OnlyTheHighestAllowedPlatformActionIsTaken) {
  SettleHost(kHostPowerOff);  // the requests find nothing to switch; what PEF decided is the subject here
  const PriorityCase cases[] = {
      {"power off over reset", {kPEFActionReset, kPEFActionPowerOff}, 0x3F, kPEFActionPowerOff},
      {"power cycle over reset and NMI",
       {kPEFActionDiagInterrupt, kPEFActionReset, kPEFActionPowerCycle},
       0x3F,
       kPEFActionPowerCycle},
      {"reset over NMI", {kPEFActionDiagInterrupt | kPEFActionReset}, 0x3F, kPEFActionReset},
      {"power off not allowed", {kPEFActionPowerOff, kPEFActionReset}, 0x3F & ~kPEFActionPowerOff, kPEFActionReset},
      {"nothing allowed", {kPEFActionPowerOff}, 0x00, 0x00},
  };
  for (const PriorityCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint8_t>> filters;
    for (const uint8_t a : c.filterActions) filters.push_back(FilterFor(kVoltage, a));
    Configure(filters, kPEFControlEnable, c.allowed);
    EXPECT_EQ(Process(EventRecord(kVoltage), kPEFOriginNowhere), kPEFGoQueued);
    EXPECT_EQ(GetPEFAction(), c.expectedAction);
    EXPECT_EQ(GetPEFAction(), 0) << "read once";
  }
}

TEST_F(PEFActions, ActionsReachThePowerManagerAndTheNMICallback) {
  SetRestartReason(kRestartCauseUnknown, 0);
  Configure({FilterFor(kVoltage, kPEFActionReset)}, kPEFControlEnable, 0x3F);
  Process(EventRecord(kVoltage), kPEFOriginNowhere);
  EXPECT_TRUE(WaitUntil([] { return RestartCause() == kRestartCausePEFReset; }));

  const uint32_t nmis = BoardHostNMICount();
  Configure({FilterFor(kVoltage, kPEFActionDiagInterrupt)}, kPEFControlEnable, 0x3F);
  Process(EventRecord(kVoltage), kPEFOriginNowhere);
  EXPECT_EQ(BoardHostNMICount(), nmis + 1);

  Configure({FilterFor(kVoltage, kPEFActionPowerOff)}, kPEFControlEnable, 0x3F);
  Process(EventRecord(kVoltage), kPEFOriginNowhere);
  EXPECT_TRUE(WaitUntil([] { return GetSystemPowerStatus() == kHostPowerOff; }));
}

// Waits until the power manager has recorded the reset PEF asked of it, and forgets the cause again, so that no
// reset is left queued to record its cause in the middle of a later test.
void AwaitPEFReset() {
  EXPECT_TRUE(WaitUntil([] { return RestartCause() == kRestartCausePEFReset; }));
  SetRestartReason(kRestartCauseUnknown, 0);
}

TEST_F(PEFActions, ActionRecordsAreLoggedOnlyWhenAsked) {
  SetRestartReason(kRestartCauseUnknown, 0);
  Configure({FilterFor(kVoltage, kPEFActionReset)}, kPEFControlEnable, 0x3F);
  Process(EventRecord(kVoltage), kPEFOriginNowhere);
  EXPECT_TRUE(LoggedActions().empty());
  AwaitPEFReset();
  Configure({FilterFor(kVoltage, kPEFActionReset), FilterFor(kVoltage, kPEFActionPowerCycle)},
            kPEFControlEnable | kPEFControlActionEvents, 0x3F & ~kPEFActionPowerCycle);
  Process(EventRecord(kVoltage), kPEFOriginNowhere);
  EXPECT_EQ(LoggedActions(), std::vector<uint8_t>{kPEFActionReset});
  AwaitPEFReset();
}

std::mutex g_hookLock;
std::vector<uint32_t> g_hookCalls;
uint8_t g_queryAnswer = kPEFOEMRunFirst;
uint32_t g_thermal = 0;

uint32_t RecordingHook(uint32_t operation, uintptr_t arg1, uintptr_t arg2) {
  const std::lock_guard lock(g_hookLock);
  g_hookCalls.push_back(operation);
  if (operation == kPEFHookQueryOEMAction) *reinterpret_cast<uint8_t*>(arg2) = g_queryAnswer;
  if (operation == kPEFHookRunOEMAction) g_thermal = *reinterpret_cast<const uint32_t*>(arg1);
  return 0;
}

struct OEMCase {
  uint8_t answer;
  bool resetTaken;
};

TEST_F(PEFActions, OEMHookRunsBeforeInsteadOfOrAfterTheStandardAction) {
  PEFRegisterPEFHookFunction(RecordingHook);
  EXPECT_NE(PEFGetSupportAction() & kPEFActionOEM, 0);
  for (const OEMCase c : {OEMCase{kPEFOEMReplaces, false}, OEMCase{kPEFOEMRunFirst, true}, OEMCase{0x05, true}}) {
    SCOPED_TRACE(+c.answer);
    SetRestartReason(kRestartCauseUnknown, 0);
    {
      const std::lock_guard lock(g_hookLock);
      g_hookCalls.clear();
      g_queryAnswer = c.answer;
      g_thermal = 0;
    }
    Configure({FilterFor(kTemperature, kPEFActionOEM), FilterFor(kTemperature, kPEFActionReset)}, kPEFControlEnable,
              0x3F);
    Process(EventRecord(kTemperature), kPEFOriginNowhere);
    EXPECT_EQ(GetPEFAction(), kPEFActionOEM | kPEFActionReset) << "both are recorded as decided";
    const std::lock_guard lock(g_hookLock);
    EXPECT_EQ(g_hookCalls, (std::vector<uint32_t>{kPEFHookQueryOEMAction, kPEFHookRunOEMAction}));
    EXPECT_EQ(g_thermal, 1u) << "an OEM filter for a temperature sensor";
    if (c.resetTaken) {
      EXPECT_TRUE(WaitUntil([] { return RestartCause() == kRestartCausePEFReset; }));
    } else {
      EXPECT_NE(RestartCause(), kRestartCausePEFReset);
    }
  }
}

TEST_F(PEFActions, StartupDelayHoldsTheActionUntilItEnds) {
  Configure({FilterFor(kVoltage, kPEFActionReset)}, kPEFControlEnable | kPEFControlStartupDelay, 0x3F, 1);
  SetRestartReason(kRestartCauseUnknown, 0);
  ASSERT_EQ(PEFStartStartupDelay(), kPEFDelayOk);
  ASSERT_NE(G_u8PEFFlags & kPEFFlagStartupDelay, 0);
  SELRecord record = EventRecord(kVoltage);
  ASSERT_EQ(PEFGo(kPEFOriginNowhere, &record), kPEFGoQueued);
  ASSERT_TRUE(WaitUntil([] { return G_u8PEFState == kPEFStateWait; }));
  EXPECT_NE(RestartCause(), kRestartCausePEFReset) << "held back";
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(G_u8PEFFlags & kPEFFlagStartupDelay, 0);
  EXPECT_TRUE(WaitUntil([] { return RestartCause() == kRestartCausePEFReset; }));
}

// A timer that cannot be started leaves its own flag as it was and keeps neither delay from the other.
TEST_F(PEFActions, BothStartupDelaysStartWhateverBecomesOfTheOther) {
  struct Case {
    const char* what;
    LxTimer* broken;
    const char* name;
    uintptr_t input;
    uint8_t flagsLeft;
  };
  const Case cases[] = {
      {"startup timer gone", &G_sPEFStartupTimer, "PEFStartup", kPEFTimeoutStartup, kPEFFlagAlertStartupDelay},
      {"alert startup timer gone", &G_sPEFAlertStartupTimer, "PEFAlertStartup", kPEFTimeoutAlertStartup,
       kPEFFlagStartupDelay},
  };
  constexpr uint8_t kBoth = kPEFFlagStartupDelay | kPEFFlagAlertStartupDelay;
  const auto stopBoth = [] {
    _lx_TimerDeactivate(&G_sPEFStartupTimer);
    _lx_TimerDeactivate(&G_sPEFAlertStartupTimer);
    G_u8PEFFlags &= static_cast<uint8_t>(~kBoth);
  };
  const auto setAlertDelay = [](uint8_t seconds) {
    const SemaphoreGuard lock(G_sPEFSemaphore, 100);
    ASSERT_TRUE(lock);
    PEFSeldomConfig()[kPEFAlertStartupDelayOffset] = seconds;
    PEFControlChanged();
  };
  Configure({}, kPEFControlEnable | kPEFControlStartupDelay | kPEFControlAlertStartupDelay, 0x3F, 30);
  setAlertDelay(30);

  EXPECT_TRUE(PEFStartStartupDelays());
  EXPECT_EQ(G_u8PEFFlags & kBoth, kBoth);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stopBoth();
    ASSERT_EQ(_lx_TimerDelete(c.broken), kLxSuccess);
    EXPECT_FALSE(PEFStartStartupDelays());
    EXPECT_EQ(G_u8PEFFlags & kBoth, c.flagsLeft);
    ASSERT_EQ(_lx_TimerCreate(c.broken, c.name, PEFTimeout, c.input, 100, 0, 0), kLxSuccess);
  }
  stopBoth();
  setAlertDelay(0);
}

// A delay that ends while an event is being fetched, or after its actions, must not send the state machine
// back to the actions of whatever match list is left.
TEST_F(PEFActions, DelayExpiryMovesOnlyAWaitingEvent) {
  for (const uint8_t state : {kPEFStateFetch, kPEFStateAwaitAck, kPEFStatePolicies, kPEFStateFinish}) {
    G_u8PEFState = state;
    G_u8PEFFlags |= kPEFFlagEventInProgress | kPEFFlagStartupDelay;
    PEFTimeout(kPEFTimeoutStartup);
    EXPECT_EQ(G_u8PEFState, state);
    EXPECT_EQ(G_u8PEFFlags & kPEFFlagStartupDelay, 0);
  }
  // Waiting with its alerts sent, for the acknowledgement timer of the last one.
  G_u8PEFState = kPEFStateWait;
  G_u8PEFFlags |= kPEFFlagEventInProgress | kPEFFlagAlertDecided | kPEFFlagAlertStartupDelay;
  PEFTimeout(kPEFTimeoutAlertStartup);
  EXPECT_EQ(G_u8PEFState, kPEFStateWait) << "the alerts are not sent again";
  G_u8PEFState = kPEFStateFinish;
  G_u8PEFFlags &= static_cast<uint8_t>(~(kPEFFlagEventInProgress | kPEFFlagAlertDecided));
}

TEST_F(PEFActions, DisabledPEFOrTestModeOnlyCountsRecordsAsProcessed) {
  Configure({FilterFor(kVoltage, kPEFActionPowerOff)}, kPEFControlEnable, 0x3F);
  PEFSetEnable(0);
  EXPECT_EQ(PEFSeldomConfig()[kPEFControlOffset] & kPEFControlEnable, kPEFControlEnable)
      << "the stored configuration keeps PEF on";
  const uint16_t id = StoreInSEL(EventRecord(kVoltage));
  SELRecord record = EventRecord(kVoltage);
  SetSELRecordID(record, id);
  EXPECT_EQ(Process(record, kPEFOriginSEL), kPEFGoDisabled);
  EXPECT_EQ(GetPEFAction(), 0);
  EXPECT_EQ(StoredProcessedIDs().bmc, id);
  EXPECT_EQ(GetSystemPowerStatus(), kHostPowerOn);
  PEFControlChanged();
}

}  // namespace
