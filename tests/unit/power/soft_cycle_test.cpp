// The soft-shutdown power cycle: a start that fails drops the whole cycle, a cancelled cycle leaves no timer
// behind, the grace period forces the host off, and a host that shut down is powered on after the interval.
#include "drivers/drivers.h"
#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "power/power_internal.h"
#include "power_fixture.h"
#include "support/os_layer.h"
#include "support/wait_until.h"

namespace {

using Codes = std::vector<std::pair<int, uint8_t>>;

TEST_F(PowerTest, SoftShutdownCycleThatCannotStartIsDroppedWhole) {
  SettleHost(kHostPowerOn);
  ASSERT_NE(yvo_config_set_int("watchdog_power_off_delay", 30, 0), 0);
  struct Case {
    const char* what;
    uint32_t vetoed;
  };
  // Vetoed before anything was armed, or refused for want of anyone to ask for the shutdown after the grace
  // period was armed.
  for (const Case& c : {Case{"veto", 2}, Case{"no one to ask", kVetoNothing}}) {
    SCOPED_TRACE(c.what);
    g_vetoedAction.store(c.vetoed);
    G_u8PowerCycleSShutdownFlag.store(1);  // as chassis control sets it before the start
    EXPECT_EQ(SetSystemPowerCycleSShutdownImp(kRestartCauseChassisControl), 1u);
    EXPECT_EQ(G_u8PowerCycleSShutdownFlag.load(), 0);
    EXPECT_EQ(G_u8PowerCycle.load(), 0);
    EXPECT_FALSE(TimerActive(&G_PowerCycleDelayTimer)) << "no forced power-off is left armed";
  }
  ASSERT_NE(yvo_config_set_int("watchdog_power_off_delay", 0, 0), 0);
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOn);
}

TEST_F(PowerTest, CancelledSoftShutdownCycleStopsBothTimers) {
  SettleHost(kHostPowerOn);
  G_u8PowerCycleSShutdownFlag.store(1);
  G_u8PowerCycle.store(1);
  ASSERT_TRUE(RestartOneShot(G_PowerCycleDelayTimer, 3000));
  ASSERT_TRUE(RestartOneShot(G_PowerCycleSShutdownTimer, 6000));
  CancelPowerCycleSShutdown();
  EXPECT_FALSE(TimerActive(&G_PowerCycleDelayTimer));
  EXPECT_FALSE(TimerActive(&G_PowerCycleSShutdownTimer));
  EXPECT_EQ(G_u8PowerCycleSShutdownFlag.load(), 0);
  EXPECT_EQ(G_u8PowerCycle.load(), 0);
}

TEST_F(PowerTest, GracePeriodForcesTheHostOff) {
  SettleHost(kHostPowerOn);
  ASSERT_TRUE(RestartOneShot(G_PowerCycleDelayTimer, 5));
  EXPECT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
}

TEST_F(PowerTest, HostThatShutDownIsPoweredOnAfterTheInterval) {
  SettleHost(kHostPowerOn);
  G_u8PowerCycleSShutdownFlag.store(1);
  G_u8PowerCycle.store(1);
  ASSERT_TRUE(BoardHostRequestSoftShutdown());
  ASSERT_TRUE(WaitUntil([] { return CallbackCalls().size() >= 2; }));
  // The power-off report takes the flag on its own task, which may run after the callbacks were seen.
  EXPECT_TRUE(WaitUntil([] { return G_u8PowerCycleSShutdownFlag.load() == 0; })) << "taken by the power-off report";
  EXPECT_TRUE(TimerActive(&G_PowerCycleSShutdownTimer));
  EXPECT_EQ(G_u8PowerCycle.load(), 1);

  ASSERT_TRUE(WaitUntil([] { return CallbackCalls().size() >= 6; }, std::chrono::seconds(20)));
  const Codes expected{{1, kPowerStateChangeOff}, {2, kPowerStateChangeOff},       {1, kPowerStateChangeOn},
                       {2, kPowerStateChangeOn},  {1, kPowerStateChangeCycleDone}, {2, kPowerStateChangeCycleDone}};
  EXPECT_EQ(CallbackCalls(), expected);
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOn);
  EXPECT_EQ(G_u8PowerCycle.load(), 0);
  EXPECT_EQ(HookCalls(), (std::vector<HookCall>{{1, 2}}));
}

TEST(ManagedHost, TakesNMIsOnlyWhileOn) {
  ASSERT_EQ(RawPowerOn(kPowerDevice, 0, 0), 0u);
  const uint32_t before = BoardHostNMICount();
  EXPECT_TRUE(BoardHostTakeNMI());
  EXPECT_EQ(BoardHostNMICount(), before + 1);
  ASSERT_EQ(RawPowerOff(kPowerDevice, 0, 0), 0u);
  EXPECT_FALSE(BoardHostTakeNMI());
  EXPECT_FALSE(BoardHostRequestSoftShutdown());
  EXPECT_EQ(BoardHostNMICount(), before + 1);
}

}  // namespace
