// The power-off delay behind a soft shutdown: armed only for a shutdown the host agreed to while it runs,
// it powers off a host that ignores the request, and a host that goes off by itself disarms it.
#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "chassis_fixture.h"
#include "drivers/drivers.h"
#include "ipmistack/command.h"
#include "platform/config_framework.h"
#include "power/power_manager.h"
#include "support/os_layer.h"
#include "support/wait_until.h"

namespace {

// Each case starts from a settled host and a stopped timer, so an active timer can only come from
// the command just handled. The delay of 30 is long enough that an armed timer is still running
// when it is checked.
TEST_F(ChassisTest, DelayIsArmedOnlyForAnAcceptedShutdownOfARunningHost) {
  ASSERT_NE(yvo_config_set_int("watchdog_power_off_delay", 30, 0), 0);
  struct Case {
    const char* what;
    uint8_t host;
    bool supported;
    uint8_t expected;
    bool armed;
  };
  const Case cases[] = {
      {"refused by the host", kHostPowerOn, false, kCcInvalidDataField, false},
      {"host off", kHostPowerOff, true, kCcOk, false},
      {"accepted, host on", kHostPowerOn, true, kCcOk, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettleHost(c.host);
    // Stopped after settling, so that nothing from the previous case or the power change counts as
    // armed.
    _lx_TimerDeactivate(&G_PowerOffDelayTimer);
    g_supportsSoftShutdown.store(c.supported);
    EXPECT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdown}).cc, c.expected);
    EXPECT_EQ(TimerActive(&G_PowerOffDelayTimer), c.armed);
  }
  // The last case leaves the timer armed.
  _lx_TimerDeactivate(&G_PowerOffDelayTimer);
}

// SetUp leaves g_hostObeysSoftShutdown false, so the callback accepts the request without passing
// it to the host, and the power-off has to come from the delay.
TEST_F(ChassisTest, HostThatIgnoresTheShutdownIsPoweredOffAfterTheDelay) {
  SettleHost(kHostPowerOn);
  ASSERT_NE(yvo_config_set_int("watchdog_power_off_delay", 1, 0), 0);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdown}).cc, kCcOk);
  EXPECT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
  EXPECT_EQ(G_u8PowerOffDelayReason.load(), kRestartCauseChassisControl);
}

TEST_F(ChassisTest, HostThatShutsDownDisarmsTheDelay) {
  SettleHost(kHostPowerOn);
  // A long delay, so that the host going off is the callback's doing and not the timer's.
  ASSERT_NE(yvo_config_set_int("watchdog_power_off_delay", 60, 0), 0);
  g_hostObeysSoftShutdown.store(true);
  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlSoftShutdown}).cc, kCcOk);
  EXPECT_TRUE(TimerActive(&G_PowerOffDelayTimer));
  ASSERT_TRUE(WaitUntil([] { return BoardHostPowerState() == kHostPowerOff; }));
  // Polled, because the timer is stopped in reaction to the host going off and may still be active
  // for a moment.
  EXPECT_TRUE(WaitUntil([] { return !TimerActive(&G_PowerOffDelayTimer); }));
}

TEST_F(ChassisTest, AuxiliaryPEFDelayIsCapped) {
  SettleHost(kHostPowerOn);
  struct Case {
    const char* what;
    uint32_t configured;
    const char* cap;
    uint32_t expectedTicks;
  };
  // One unit of delay is 100 ticks. With no variable set, 100 is cut to 30, giving 3000 ticks; 0
  // with a cap of 12 gives 1200; 5 lies under 12 and stays 500.
  const Case cases[] = {
      {"default cap", 100, nullptr, 30 * 100},
      {"below one becomes the cap", 0, "12", 12 * 100},
      {"within the cap", 5, "12", 5 * 100},
  };
  const uint8_t useAux = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(yvo_config_set_int("watchdog_power_off_delay", c.configured, 0), 0);
    if (c.cap == nullptr) {
      unsetenv("OEM_AUX_TIMEOUT");
    } else {
      setenv("OEM_AUX_TIMEOUT", c.cap, 1);
    }
    ChassisArmPowerOffDelayTimer(8, &useAux);
    const TimerInfo timer = InfoOf(&G_PowerOffDelayTimer);
    EXPECT_EQ(timer.active, 1);
    EXPECT_LE(timer.remaining, c.expectedTicks);
    // Allows for up to 99 ticks having passed since arming: for 500 expected, 401 to 500 is
    // accepted.
    EXPECT_GT(timer.remaining, c.expectedTicks - 100);
    _lx_TimerDeactivate(&G_PowerOffDelayTimer);
  }
  // The environment belongs to the whole process, so a cap left here would reach later tests.
  unsetenv("OEM_AUX_TIMEOUT");
}

}  // namespace
