// Chassis Control: codes refused for their byte, the host's state or the callback's answer leave the host and
// the callback alone; accepted ones switch the simulated host; a control that switches the host drops a
// pending soft-shutdown cycle with its timers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "chassis_fixture.h"
#include "drivers/chassis_callbacks.h"
#include "drivers/drivers.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/power.h"
#include "platform/config_framework.h"
#include "platform/device_table.h"
#include "power/power_internal.h"
#include "support/os_layer.h"
#include "support/wait_until.h"

namespace {

bool Contains(const std::vector<uint32_t>& operations, uint32_t operation) {
  return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

TEST_F(ChassisTest, RefusedControlsChangeNothing) {
  struct Case {
    const char* what;
    uint8_t code;
    uint8_t host;
    bool diag;
    bool soft;
    uint8_t softCyclePending;
    uint8_t expected;
  };
  const Case cases[] = {
      {"reserved bits", 0x10, kHostPowerOn, true, true, 0, kCcInvalidDataField},
      {"code 6", 0x06, kHostPowerOn, true, true, 0, kCcInvalidDataField},
      {"code 9", 0x09, kHostPowerOn, true, true, 0, kCcInvalidDataField},
      {"code 11", 0x0B, kHostPowerOn, true, true, 0, kCcInvalidDataField},
      {"cycle, host off", kChassisCtrlPowerCycle, kHostPowerOff, true, true, 0, kCcNotSupportedInPresentState},
      {"reset, host off", kChassisCtrlHardReset, kHostPowerOff, true, true, 0, kCcNotSupportedInPresentState},
      {"diag unsupported", kChassisCtrlDiagInterrupt, kHostPowerOn, false, true, 0, kCcNotSupportedInPresentState},
      {"diag, host off", kChassisCtrlDiagInterrupt, kHostPowerOff, true, true, 0, kCcNotSupportedInPresentState},
      {"soft unsupported", kChassisCtrlSoftShutdown, kHostPowerOn, true, false, 0, kCcInvalidDataField},
      {"soft cycle, host off", kChassisCtrlSoftShutdownCycle, kHostPowerOff, true, true, 0,
       kCcNotSupportedInPresentState},
      {"soft cycle unsupported", kChassisCtrlSoftShutdownCycle, kHostPowerOn, true, false, 0, kCcInvalidDataField},
      {"soft while a cycle is pending", kChassisCtrlSoftShutdown, kHostPowerOn, true, true, 1, kCcBusy},
      {"soft cycle while one is pending", kChassisCtrlSoftShutdownCycle, kHostPowerOn, true, true, 1, kCcBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettleHost(c.host);
    g_supportsDiag.store(c.diag);
    g_supportsSoftShutdown.store(c.soft);
    G_u8PowerCycleSShutdownFlag.store(c.softCyclePending);
    const Answer answer = Handle(CmdChassisControl, {c.code});
    EXPECT_EQ(answer.cc, c.expected);
    EXPECT_TRUE(answer.data.empty());
    WaitForControls();
    EXPECT_EQ(BoardHostPowerState(), c.host);
    const std::vector<uint32_t> operations = CallbackOperations();
    EXPECT_FALSE(Contains(operations, kChassisOpBeforeControl)) << "no control was handed on";
    EXPECT_FALSE(TimerActive(&G_PowerOffDelayTimer)) << "no power-off delay was armed";
    G_u8PowerCycleSShutdownFlag.store(0);
  }
}

TEST_F(ChassisTest, PowerUpAndDownSwitchTheHostAndPublishTheRequestedState) {
  SettleHost(kHostPowerOff);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerUp}).cc, kCcOk);
  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOn; }));
  uint32_t published = 0;
  ASSERT_NE(yvo_config_get_int("requested_pwr_state", &published), 0);
  EXPECT_EQ(published, 2u);
  WaitForControls();
  const std::vector<uint32_t> around = CallbackOperations();
  EXPECT_EQ(around, (std::vector<uint32_t>{kChassisOpBeforeControl, kChassisOpAfterControl}));

  // A power up of a host that is on is accepted and does nothing.
  SettleHost(kHostPowerOn);
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerUp}).cc, kCcOk);
  WaitForControls();
  EXPECT_TRUE(CallbackOperations().empty());

  // The host's own virtual KCS interface is neither published nor reported.
  ASSERT_NE(yvo_config_set_int("requested_pwr_state", 0, 0), 0);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerDown}, kIpcHandle).cc, kCcOk);
  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
  ASSERT_NE(yvo_config_get_int("requested_pwr_state", &published), 0);
  EXPECT_EQ(published, 0u);
}

TEST_F(ChassisTest, SMMModeRefusesEveryControl) {
  SettleHost(kHostPowerOff);
  ASSERT_NE(yvo_config_set_bool("smm_mode_flag", 1, 0), 0);
  ASSERT_NE(yvo_config_set_bool("smm_risky_event", 1, 0), 0);
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerUp}).cc, kCcNotSupportedInPresentState);
  uint8_t risky = 1;
  ASSERT_NE(yvo_config_get_bool("smm_risky_event", &risky), 0);
  EXPECT_EQ(risky, 0);
  WaitForControls();
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOff);
}

TEST_F(ChassisTest, DiagnosticInterruptGoesThroughTheCallback) {
  SettleHost(kHostPowerOn);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlDiagInterrupt}).cc, kCcOk);
  WaitForControls();
  const std::vector<uint32_t> operations = CallbackOperations();
  EXPECT_EQ(operations, (std::vector<uint32_t>{kChassisOpQuerySupport, kChassisOpBeforeControl, kChassisOpDiagInterrupt,
                                               kChassisOpAfterControl}));
}

uint32_t RefuseAll(uint32_t phase, uint32_t) { return phase == kPowerMgrHookBefore ? 0 : 1; }

TEST_F(ChassisTest, SwitchingControlsDropAPendingSoftShutdownCycle) {
  // The power manager refuses the actions themselves: only what chassis control does at once is looked at.
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, reinterpret_cast<uintptr_t>(RefuseAll));
  struct Case {
    const char* what;
    uint8_t code;
  };
  for (const Case& c : {Case{"power down", kChassisCtrlPowerDown}, Case{"cycle", kChassisCtrlPowerCycle},
                        Case{"reset", kChassisCtrlHardReset}, Case{"diag", kChassisCtrlDiagInterrupt}}) {
    SCOPED_TRACE(c.what);
    SettleHost(kHostPowerOn);
    G_u8PowerCycleSShutdownFlag.store(1);
    G_u8PowerCycle.store(1);
    ASSERT_TRUE(RestartOneShot(G_PowerCycleDelayTimer, 3000));
    ASSERT_TRUE(RestartOneShot(G_PowerCycleSShutdownTimer, 6000));
    EXPECT_EQ(Handle(CmdChassisControl, {c.code}).cc, kCcOk);
    EXPECT_FALSE(TimerActive(&G_PowerCycleDelayTimer)) << "the old cycle's forced power off is gone";
    EXPECT_FALSE(TimerActive(&G_PowerCycleSShutdownTimer));
    EXPECT_EQ(G_u8PowerCycleSShutdownFlag.load(), 0);
    EXPECT_EQ(G_u8PowerCycle.load(), 0);
  }
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, 0);
}

uint32_t RefuseCycles(uint32_t phase, uint32_t action) {
  return phase == kPowerMgrHookBefore && action == kChassisCtrlPowerCycle ? 0 : 1;
}

TEST_F(ChassisTest, SoftShutdownCycleThatFailsToStartLeavesNothingPending) {
  SettleHost(kHostPowerOn);
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, reinterpret_cast<uintptr_t>(RefuseCycles));
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdownCycle}).cc, kCcOk);
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, 0);
  EXPECT_EQ(G_u8PowerCycleSShutdownFlag.load(), 0);
  EXPECT_EQ(G_u8PowerCycle.load(), 0);
  // Nothing pending: a soft shutdown is taken, not refused as busy.
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdown}).cc, kCcOk);
  WaitForControls();
  EXPECT_TRUE(Contains(CallbackOperations(), kChassisOpSoftShutdown));
}

TEST_F(ChassisTest, HardResetTellsTheCallbackBeforeTheReset) {
  SettleHost(kHostPowerOn);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlHardReset}).cc, kCcOk);
  ASSERT_TRUE(WaitUntil([] { return GetRestartReason() == (0xC0 | kRestartCauseChassisControl); }));
  EXPECT_TRUE(WaitUntil([] { return Contains(CallbackOperations(), kChassisOpBeforeHardReset); }));
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOn);
}

TEST_F(ChassisTest, SoftShutdownCycleBringsTheHostBackAfterItShutDown) {
  SettleHost(kHostPowerOn);
  g_hostObeysSoftShutdown.store(true);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdownCycle}).cc, kCcOk);
  // The shutdown is asked of the host on the command's own thread.
  EXPECT_TRUE(Contains(CallbackOperations(), kChassisOpSoftShutdown));
  EXPECT_EQ(G_u8PowerCycle.load(), 1);
  EXPECT_EQ(GetRestartReason(), 0x80 | kRestartCauseChassisControl);
  // A second soft shutdown while the cycle waits for the host is refused.
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdown}).cc, kCcBusy);

  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
  EXPECT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOn && G_u8PowerCycle.load() == 0; },
                        std::chrono::seconds(20)));
  EXPECT_EQ(G_u8PowerCycleSShutdownFlag.load(), 0);
}

// A power cycle's pause leaves the host off only for a while; a power down asked then must keep it off.
TEST_F(ChassisTest, PowerDownDuringACyclePauseKeepsTheHostOff) {
  SetPowerCycleInterval(7);
  SettleHost(kHostPowerOn);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerCycle}).cc, kCcOk);
  ASSERT_TRUE(WaitUntil([] { return PowerCycleUnderway(); }));
  ASSERT_EQ(BoardHostPowerState(), kHostPowerOff);
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerDown}).cc, kCcOk);
  EXPECT_EQ(G_u8PowerCycle.load(), 1) << "the cycle runs to its end";
  ASSERT_TRUE(WaitUntil([] { return G_u8PowerCycle.load() == 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOff);
  // With the cycle over, a power up is served as usual.
  WaitForControls();
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerUp}).cc, kCcOk);
  EXPECT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOn; }));
}

// A real host switched on reads on only once its supplies are good. The board's host reads on at once, so the
// veto hook's after-call of a cycle, which comes between the cycle's power on and its wait for the host,
// holds the host off until the test lets its supplies come good.
std::atomic<bool> g_powerGoodHeld{false};
std::atomic<bool> g_waitingForPowerGood{false};
uint32_t PowerGoodLate(uint32_t phase, uint32_t action) {
  constexpr uint32_t kHookCycle = 2;
  if (phase != kPowerMgrHookAfter || action != kHookCycle || !g_powerGoodHeld.load()) return 1;
  RawPowerOff(kPowerDevice, 0, 0);
  g_waitingForPowerGood.store(true);
  WaitUntil([] { return !g_powerGoodHeld.load(); }, std::chrono::seconds(20));
  RawPowerOn(kPowerDevice, 0, 0);
  return 1;
}

// A power down asked after the pause, while the cycle waits for the host to come back on, follows the cycle:
// the host reads off then, but it is about to run again.
TEST_F(ChassisTest, PowerDownWhileACycleBringsTheHostBackFollowsTheCycle) {
  SetPowerCycleInterval(7);
  SettleHost(kHostPowerOn);
  g_powerGoodHeld.store(true);
  g_waitingForPowerGood.store(false);
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, reinterpret_cast<uintptr_t>(PowerGoodLate));
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerCycle}).cc, kCcOk);
  ASSERT_TRUE(WaitUntil([] { return g_waitingForPowerGood.load(); }, std::chrono::seconds(20)));
  ASSERT_EQ(GetSystemPowerStatus(), kHostPowerOff);
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerDown}).cc, kCcOk);
  g_powerGoodHeld.store(false);
  ASSERT_TRUE(WaitUntil([] { return G_u8PowerCycle.load() == 0; }, std::chrono::seconds(20)));
  WaitForControls();
  EXPECT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }))
      << "the power down was lost: the cycle left the host on";
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, 0);
}

// The soft-shutdown cycle's pause likewise: the power down ends the cycle at once and nothing switches the
// host on when the pause would have ended.
TEST_F(ChassisTest, PowerDownDuringASoftShutdownCyclePauseKeepsTheHostOff) {
  SetPowerCycleInterval(7);
  SettleHost(kHostPowerOn);
  g_hostObeysSoftShutdown.store(true);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdownCycle}).cc, kCcOk);
  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerDown}).cc, kCcOk);
  EXPECT_EQ(G_u8PowerCycle.load(), 0) << "the cycle ended with the power down";
  char* name = nullptr;
  uint16_t active = 1;
  uint32_t remaining = 0, reschedule = 0;
  LxTimer* next = nullptr;
  ASSERT_EQ(_lx_TimerInfoGet(&G_PowerCycleSShutdownTimer, &name, &active, &remaining, &reschedule, &next), kLxSuccess);
  EXPECT_EQ(active, 0u) << "the pause's power on is no longer due";
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOff);
}

// The board's power device with its status read wrapped: once armed, the first read on the arming thread that
// finds the host off lets the held cycle go on and returns only when that cycle is over. The read then answers
// off for a host that is already back on, as a read can when the host comes on just after it.
std::atomic<bool> g_lateReadArmed{false};
std::thread::id g_lateReadThread;
decltype(PowerDeviceIOAPI::Status) g_boardStatus = nullptr;
uint32_t StatusReadLate(uint16_t param1, uint16_t param2, uint32_t param3, uint8_t* state) {
  const uint32_t result = g_boardStatus(param1, param2, param3, state);
  if (result == 0 && *state == kHostPowerOff && std::this_thread::get_id() == g_lateReadThread &&
      g_lateReadArmed.exchange(false)) {
    g_powerGoodHeld.store(false);
    WaitUntil([] { return G_u8PowerCycle.load() == 0; }, std::chrono::seconds(20));
  }
  return result;
}

// The board's device table with the power row's status read wrapped, in force until the object goes. The copy
// is kept for the life of the program: another thread may still hold one of its rows.
class LateStatusReads {
 public:
  LateStatusReads() : savedHeader_(G_sIOTableHeaderVer3Ptr), savedRows_(G_sIOTablePtr) {
    static DeviceTableHeader header{};
    static std::vector<DeviceTableEntry> rows;
    static PowerDeviceIOAPI power{};
    if (rows.empty()) {
      std::copy_n(savedHeader_, header.size(), header.begin());
      size_t count = 0;
      for (size_t word = 0; word + 1 < header.size(); word += 2) {
        count = std::max<size_t>(count, header[word] + header[word + 1]);
      }
      rows.assign(savedRows_, savedRows_ + count);
      const size_t powerClass = static_cast<size_t>(DeviceClass::kPower);
      DeviceTableEntry& row = rows[header[powerClass + 1]];
      power = *row.psIOAPI.power;
      g_boardStatus = power.Status;
      power.Status = StatusReadLate;
      row.psIOAPI.power = &power;
    }
    G_sIOTableHeaderVer3Ptr = header.data();
    G_sIOTablePtr = rows.data();
  }
  ~LateStatusReads() {
    G_sIOTableHeaderVer3Ptr = savedHeader_;
    G_sIOTablePtr = savedRows_;
  }
  LateStatusReads(const LateStatusReads&) = delete;
  LateStatusReads& operator=(const LateStatusReads&) = delete;

 private:
  const uint16_t* savedHeader_;
  const DeviceTableEntry* savedRows_;
};

// A power down whose look at the host finds it off just before a cycle has it back on follows the cycle: the
// cycle, queued or soft-shutdown, was switching the host on when the power down began.
TEST_F(ChassisTest, PowerDownThatReadsTheHostOffAsACycleEndsFollowsTheCycle) {
  struct Case {
    const char* what;
    uint8_t code;
    bool (*poweringOn)();
  };
  const Case cases[] = {
      {"queued cycle", kChassisCtrlPowerCycle, PowerCycleUnderway},
      {"soft-shutdown cycle", kChassisCtrlSoftShutdownCycle, PowerCycleSShutdownPoweringOn},
  };
  SetPowerCycleInterval(7);
  g_lateReadThread = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettleHost(kHostPowerOn);
    g_hostObeysSoftShutdown.store(true);
    g_powerGoodHeld.store(true);
    g_waitingForPowerGood.store(false);
    PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, reinterpret_cast<uintptr_t>(PowerGoodLate));
    {
      const LateStatusReads lateReads;
      ASSERT_EQ(Handle(CmdChassisControl, {c.code}).cc, kCcOk);
      ASSERT_TRUE(WaitUntil([] { return g_waitingForPowerGood.load(); }, std::chrono::seconds(20)));
      ASSERT_TRUE(c.poweringOn());
      g_lateReadArmed.store(true);
      EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerDown}).cc, kCcOk);
      EXPECT_FALSE(g_lateReadArmed.exchange(false)) << "the power down read the host off";
      g_powerGoodHeld.store(false);
      ASSERT_TRUE(WaitUntil([] { return G_u8PowerCycle.load() == 0; }, std::chrono::seconds(20)));
    }
    PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, 0);
    WaitForControls();
    EXPECT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }))
        << "the power down was lost: the cycle left the host on";
  }
}

TEST_F(ChassisTest, BoardCallbackDrivesTheManagedHost) {
  ASSERT_EQ(BoardChassisCallbacksRegister(), 0);
  struct Case {
    const char* what;
    uint32_t operation;
    uint8_t before;
  };
  for (const Case& c : {Case{"power on", kChassisOpPowerOn, kHostPowerOff},
                        Case{"cycle a host that is off", kChassisOpPowerCycle, kHostPowerOff},
                        Case{"cycle a running host", kChassisOpPowerCycle, kHostPowerOn}}) {
    SCOPED_TRACE(c.what);
    SettleHost(c.before);
    EXPECT_EQ(ChassisCallCallback(c.operation, 0, 0), 0u);
    EXPECT_EQ(BoardHostPowerState(), kHostPowerOn);
  }
  const uint8_t feature = kChassisFeatureSoftShutdown;
  uint32_t supported = 0;
  EXPECT_EQ(ChassisCallCallback(kChassisOpQuerySupport, reinterpret_cast<uintptr_t>(&feature),
                                reinterpret_cast<uintptr_t>(&supported)),
            0u);
  EXPECT_EQ(supported, 1u);
  ChassisRegisterCallbackFunction(RecordingCallback);
}

}  // namespace

// The whole soft-shutdown cycle as a console asks for it: the host's operating system is asked to shut down,
// and once it is off the host is powered on again after the interval.
TEST_F(ChassisTest, SoftShutdownCycleAsksTheHostAndBringsItBackOn) {
  SettleHost(kHostPowerOn);
  g_hostObeysSoftShutdown.store(true);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdownCycle}).cc, kCcOk);
  EXPECT_TRUE(Contains(CallbackOperations(), kChassisOpSoftShutdown));
  EXPECT_EQ(G_u8PowerCycle.load(), 1) << "the cycle is under way";
  EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdown}).cc, kCcBusy) << "one cycle at a time";

  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOn; }, std::chrono::seconds(20)));
  EXPECT_TRUE(WaitUntil([] { return G_u8PowerCycle.load() == 0; }));
  EXPECT_EQ(G_u8PowerCycleSShutdownFlag.load(), 0);
}
