// The soft-shutdown power cycle: the host's operating system is asked to shut down, a grace period may force
// the power off, and once the host is seen off it is powered on again after the power-cycle interval.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "chassis/chassis.h"
#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "power/power_internal.h"

namespace {

constexpr uint32_t kHookCycle = 2;
constexpr uint32_t kBackOnPolls = 300;
constexpr uint32_t kBackOnPollTicks = 1;

// Where a soft-shutdown cycle is once the host is off: in its pause, or switching the host back on. Moved
// only by exchanges, so that a power off asked in the pause and the pause's end never both take the cycle.
enum class SoftCyclePhase : uint8_t { kNone, kPause, kPoweringOn };
std::atomic<SoftCyclePhase> S_eSoftCyclePhase{SoftCyclePhase::kNone};

bool TakePhase(SoftCyclePhase from, SoftCyclePhase to) { return S_eSoftCyclePhase.compare_exchange_strong(from, to); }

// Orders the start of the pause (on whichever thread saw the host go off) against a power off or another
// control that ends the cycle: one of them sees the other's work whole, so a cycle that was ended never
// starts its pause afterwards. Only timer fields are touched under it, whose lock is a leaf.
std::mutex S_SoftCycleLock;

// A cycle that cannot go on is dropped whole: the flags would otherwise make chassis control refuse the next
// soft shutdown and turn the next ordinary power off into a power on, and an armed grace period would force
// off a host that nobody asked to switch.
uint32_t AbandonCycle(bool cycleStarted) {
  _lx_TimerDeactivate(&G_PowerCycleDelayTimer);
  G_u8PowerCycleSShutdownFlag.store(0);
  if (cycleStarted) G_u8PowerCycle.store(0);
  return kPowerActionFailed;
}

bool ArmGracePeriod() {
  uint32_t seconds = 0;
  if (yvo_config_get_int("watchdog_power_off_delay", &seconds) == 0) seconds = 0;
  if (seconds == 0) return true;
  return RestartOneShot(G_PowerCycleDelayTimer, seconds * kTicksPerSecond);
}

}  // namespace

uint32_t SetSystemPowerCycleSShutdownImp(uint8_t cause) {
  rz_log(kPwrLogAction, "%s\n start", __func__);
  if (GetSystemPowerStatus() == kHostPowerOff) {
    rz_log(kPwrLogAction, "%s\n end fail", __func__);
    return AbandonCycle(false);
  }
  if (!PowerMgrHookAllows(kHookCycle)) return AbandonCycle(false);
  G_u8PowerCycle.store(1);
  SetRestartReason(cause, kRestartMaskPowerAction);
  G_u8SystemPowerDownCause.store(cause);
  if (!ArmGracePeriod()) return AbandonCycle(true);
  // The soft shutdown itself is asked of the host through its chassis callback; without one there is
  // nobody to ask.
  if (ChassisCallCallback(kChassisOpSoftShutdown, 0, 0) != kChassisCallbackCalled) return AbandonCycle(true);
  return kPowerActionOk;
}

void CancelPowerCycleSShutdown() {
  const std::lock_guard lock(S_SoftCycleLock);
  _lx_TimerDeactivate(&G_PowerCycleDelayTimer);
  _lx_TimerDeactivate(&G_PowerCycleSShutdownTimer);
  TakePhase(SoftCyclePhase::kPause, SoftCyclePhase::kNone);
  G_u8PowerCycleSShutdownFlag.store(0);
  G_u8PowerCycle.store(0);
}

void PowerCycleSShutdownHostOff() {
  const std::lock_guard lock(S_SoftCycleLock);
  if (G_u8PowerCycleSShutdownFlag.load() == 0) return;
  const uint8_t interval = GetPowerCycleInterval();
  std::printf("--> Power cycle soft shutdown cycle time=%d sec.\r\n", interval);
  S_eSoftCyclePhase.store(SoftCyclePhase::kPause);
  RestartOneShot(G_PowerCycleSShutdownTimer, interval * kTicksPerSecond);
  G_u8PowerCycleSShutdownFlag.store(0);
}

// A power off asked while the cycle keeps the host off ends the cycle there, as it does a queued cycle: the
// host stays off instead of being switched on when the pause is over. A cycle still marked as waiting for
// the host to go off, with the host off, is one whose pause the poll that saw it is about to start.
bool EndPowerCycleSShutdownPause() {
  {
    const std::lock_guard lock(S_SoftCycleLock);
    const bool pauseAboutToStart = G_u8PowerCycleSShutdownFlag.exchange(0) != 0;
    if (!TakePhase(SoftCyclePhase::kPause, SoftCyclePhase::kNone) && !pauseAboutToStart) return false;
    _lx_TimerDeactivate(&G_PowerCycleDelayTimer);
    _lx_TimerDeactivate(&G_PowerCycleSShutdownTimer);
  }
  rz_log(kPwrLogAction, "%s - power off asked during the cycle: the host stays off\n", __func__);
  PowerMgrHookAfter(kHookCycle);
  G_u8PowerCycle.store(0);
  ReportToPowerUnitSensor(kPowerUnitEventPowerOff);
  return true;
}

bool PowerCycleSShutdownPoweringOn() { return S_eSoftCyclePhase.load() == SoftCyclePhase::kPoweringOn; }

bool PowerCycleSShutdownUnderway() { return S_eSoftCyclePhase.load() != SoftCyclePhase::kNone; }

void PowerCycleDelayEvent() {
  if (GetSystemPowerStatus() != kHostPowerOff) RawPowerOff(kPowerDevice, 0, 0);
}

void PowerCycleSShutdownEvent() {
  if (GetSystemPowerStatus() != kHostPowerOff) {
    TakePhase(SoftCyclePhase::kPause, SoftCyclePhase::kNone);
    return;
  }
  // A cycle ended by a power off during its pause has nothing left to switch on.
  if (!TakePhase(SoftCyclePhase::kPause, SoftCyclePhase::kPoweringOn)) return;
  _lx_TimerDeactivate(&G_PowerCycleDelayTimer);
  _lx_TimerDeactivate(&G_PowerCycleSShutdownTimer);
  std::printf("--> PowerCycleSShutdownEvent: Set power on");
  if (!PowerMgrSwitchHostOn().has_value()) {
    S_eSoftCyclePhase.store(SoftCyclePhase::kNone);
    return;
  }
  PowerMgrHookAfter(kHookCycle);
  ReportToPowerUnitSensor(kPowerUnitEventPowerCycle);
  for (uint32_t poll = 0; poll < kBackOnPolls && GetSystemPowerStatus() != kHostPowerOn; ++poll) {
    _lx_ThreadSleep(kBackOnPollTicks);
  }
  GetSystemPowerStatus();
  S_eSoftCyclePhase.store(SoftCyclePhase::kNone);
  RaisePowerStateChangeEvent(kPowerStateChangeCycleDone);
  G_u8PowerCycle.store(0);
  OnPowerStateChange(kPowerStateChangeCycleDone);
}
