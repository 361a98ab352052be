// The power manager's workers: power on, off, cycle and hard reset as the task runs them, with the veto
// hook, the restart cause and the reports that follow each one.
#include <syslog.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "chassis/chassis.h"
#include "ipmistack/hal.h"
#include "platform/log_service.h"
#include "platform/platform_hal.h"
#include "power/power_internal.h"

namespace {

// Veto-hook actions: the chassis control numbering.
constexpr uint32_t kHookOff = 0;
constexpr uint32_t kHookOn = 1;
constexpr uint32_t kHookCycle = 2;
constexpr uint32_t kHookReset = 3;

constexpr uint32_t kResetSettleTicks = 5;
constexpr uint32_t kCycleBackOnPolls = 200;
constexpr uint32_t kCycleBackOnPollTicks = 5;

// Where a queued cycle is once it switches the host off: in its pause, or switching the host back on until
// it is seen on. A power off asked in the pause ends the cycle there: the off request itself waits in the
// queue behind the cycle and would find the host off, so the cycle must not switch it on. One asked while
// the host comes back follows the cycle.
enum class CyclePhase : uint8_t { kNone, kPause, kPoweringOn };
std::atomic<CyclePhase> S_eCyclePhase{CyclePhase::kNone};
// Orders the end of the pause against a power off's note, so that either the cycle sees the note or the off
// follows it; the note, and the phase on its way into and out of the pause, change only under it.
std::mutex S_CycleLock;
bool S_bOffDuringPause = false;

bool HostOn() { return GetSystemPowerStatus() != kHostPowerOff; }

// Every power on outside the identified platform is preceded by the FPGA's power-on delay.
uint32_t PowerOnDevice() {
  WriteFPGAPowerOnDelay(1);
  return RawPowerOn(kPowerDevice, 0, 0);
}

// The identified platform cycles the host itself when asked through the chassis callback.
std::optional<uint32_t> CycleThroughCallback() {
  if (ChassisCallCallback(kChassisOpPowerCycle, 0, 0) != kChassisCallbackCalled) return std::nullopt;
  GetSystemPowerStatus();
  return kPowerActionOk;
}

// A cycle's off phase: the host is given the interval to stay off, then switched on if it went off and
// nobody asked for it to stay off meanwhile (nullopt).
std::optional<uint32_t> CycleThroughDevice(const char* name) {
  {
    const std::lock_guard lock(S_CycleLock);
    S_bOffDuringPause = false;
    S_eCyclePhase.store(CyclePhase::kPause);
  }
  uint32_t result = RawPowerOff(kPowerDevice, 0, 0);
  _lx_ThreadSleep(GetPowerCycleInterval() * kTicksPerSecond);
  bool offAsked = false;
  {
    const std::lock_guard lock(S_CycleLock);
    offAsked = std::exchange(S_bOffDuringPause, false);
    S_eCyclePhase.store(offAsked ? CyclePhase::kNone : CyclePhase::kPoweringOn);
  }
  if (offAsked) {
    rz_log(kPwrLogAction, "%s - power off asked during the cycle: the host stays off\n", name);
    return std::nullopt;
  }
  if (GetSystemPowerStatus() == kHostPowerOff) {
    result = PowerOnDevice();
    if (result != kPowerActionOk) syslog(LOG_USER | LOG_ERR, "%s - Failed to trun on host power\n", name);
  } else {
    syslog(LOG_USER | LOG_ERR, "%s - Failed to trun off host power\n", name);
  }
  return result;
}

// The cycle holds its phase until the host is seen on (or given up), so that a power off meanwhile is never
// taken for one of a host that is off for good.
void WaitForHostBackOn(const char* name) {
  bool backOn = false;
  for (uint32_t poll = 0; poll < kCycleBackOnPolls && !backOn; ++poll) {
    backOn = GetSystemPowerStatus() == kHostPowerOn;
    if (!backOn) _lx_ThreadSleep(kCycleBackOnPollTicks);
  }
  if (!backOn) syslog(LOG_USER | LOG_ERR, "%s - host power is still off\n", name);
  S_eCyclePhase.store(CyclePhase::kNone);
}

void ReportCycleDone() {
  RaisePowerStateChangeEvent(kPowerStateChangeCycleDone);
  G_u8PowerCycle.store(0);
  OnPowerStateChange(kPowerStateChangeCycleDone);
}

// What follows a cycle that switched the host back on (or tried to): the hook, the reports, the wait.
uint32_t FinishCycle(const char* name, uint32_t result) {
  PowerMgrHookAfter(kHookCycle);
  ReportToPowerUnitSensor(kPowerUnitEventPowerCycle);
  WaitForHostBackOn(name);
  ReportCycleDone();
  rz_log(kPwrLogAction, "%s\n end ok", name);
  return result;
}

}  // namespace

bool PowerCycleUnderway() { return S_eCyclePhase.load() != CyclePhase::kNone; }

void PowerMgrNoteOffRequest() {
  const std::lock_guard lock(S_CycleLock);
  if (S_eCyclePhase.load() == CyclePhase::kPause) S_bOffDuringPause = true;
}

uint32_t SetSystemPowerOnImp(void) {
  rz_log(kPwrLogAction, "%s\n start", __func__);
  if (HostOn()) {
    rz_log(kPwrLogAction, "%s\n end ok on", __func__);
    return kPowerActionOk;
  }
  if (!PowerMgrHookAllows(kHookOn)) return kPowerActionFailed;
  const std::optional<uint32_t> result = PowerMgrSwitchHostOn();
  if (!result.has_value()) return kPowerActionFailed;
  PowerMgrHookAfter(kHookOn);
  rz_log(kPwrLogAction, "%s\n end ok", __func__);
  return *result;
}

uint32_t SetSystemPowerOffImp(uint8_t cause) {
  rz_log(kPwrLogAction, "%s\n start", __func__);
  if (!HostOn()) {
    rz_log(kPwrLogAction, "%s\n end ok off", __func__);
    return kPowerActionOk;
  }
  if (!PowerMgrHookAllows(kHookOff)) return kPowerActionFailed;
  G_u8PowerOff.store(1);
  SetRestartReason(cause, kRestartMaskPowerAction);
  const uint32_t result = RawPowerOff(kPowerDevice, 0, 0);
  PowerMgrHookAfter(kHookOff);
  ReportToPowerUnitSensor(kPowerUnitEventPowerOff);
  G_u8PowerOff.store(0);
  rz_log(kPwrLogAction, "%s\n end ok", __func__);
  return result;
}

uint32_t SetSystemPowerCycleImp(uint8_t cause) {
  rz_log(kPwrLogAction, "%s\n start", __func__);
  if (!HostOn()) {
    rz_log(kPwrLogAction, "%s\n end fail", __func__);
    return kPowerActionFailed;
  }
  if (!PowerMgrHookAllows(kHookCycle)) return kPowerActionFailed;
  G_u8PowerCycle.store(1);
  SetRestartReason(cause, kRestartMaskPowerAction);
  G_u8SystemPowerDownCause.store(cause);
  // Without a callback the identified platform cannot cycle; the cycle flag stays set until the next control.
  if (PowerMgrIdentifiedPlatform()) {
    const std::optional<uint32_t> result = CycleThroughCallback();
    if (!result.has_value()) return kPowerActionFailed;
    return FinishCycle(__func__, *result);
  }
  const std::optional<uint32_t> result = CycleThroughDevice(__func__);
  if (!result.has_value()) {
    // Ended by a power off: the host stays off and the cycle is over, though it never completed.
    PowerMgrHookAfter(kHookCycle);
    ReportToPowerUnitSensor(kPowerUnitEventPowerOff);
    G_u8PowerCycle.store(0);
    return kPowerActionOk;
  }
  return FinishCycle(__func__, *result);
}

uint32_t SetSystemRestartImp(uint8_t cause) {
  rz_log(kPwrLogAction, "%s\n start", __func__);
  if (!HostOn()) {
    rz_log(kPwrLogAction, "%s\n end fail", __func__);
    return kPowerActionFailed;
  }
  if (!PowerMgrHookAllows(kHookReset)) return kPowerActionFailed;
  ChassisCallCallback(kChassisOpBeforeHardReset, 0, 0);
  SetRestartReason(cause, kRestartMaskPowerAction | kRestartMaskHardReset);
  _lx_ThreadSleep(kResetSettleTicks);
  const uint32_t result = RawPowerReset(kPowerDevice, 0, 0);
  PowerMgrHookAfter(kHookReset);
  RaisePowerStateChangeEvent(kPowerStateChangeResetDone);
  OnPowerStateChange(kPowerStateChangeResetDone);
  rz_log(kPwrLogAction, "%s\n end ok", __func__);
  return result;
}

std::optional<uint32_t> PowerMgrSwitchHostOn() {
  if (!PowerMgrIdentifiedPlatform()) return PowerOnDevice();
  if (ChassisCallCallback(kChassisOpPowerOn, 0, 0) != kChassisCallbackCalled) return std::nullopt;
  return kPowerActionOk;
}

int WriteFPGAPowerOnDelay(uint8_t value) {
  constexpr int kAttempts = 4;
  const HalFPGAWriteRequest request{.selector = {4, 13, 2}, .length = 1, .data = {value, 0, 0, 0}};
  int result = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    result = hal_write_fpga_register(&request);
    if (result == 0) break;
  }
  return result;
}
