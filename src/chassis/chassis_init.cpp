// The chassis module's start and its answer to host power changes: the record is loaded (with the intrusion
// sensor's presence read on the one platform that wires it), the boot options are cleared, the events and
// timers are made and the module joins the power manager's after-change list.
#include <strings.h>

#include <cstdlib>

#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "core/log.h"
#include "ipmistack/power.h"
#include "platform/platform_hal.h"
#include "power/power_manager.h"

LxTimer G_BootOptionTimer;

namespace {

constexpr const char* kIntrusionPlatform = "0x00500031";
constexpr size_t kPlatformCompareChars = 10;
constexpr const char* kIntrusionBitName = "INTRUSION_PRSNT_N";
constexpr uint8_t kCauseBits = 0x0F;
constexpr uint8_t kKeepValidAfterPEF = 0x10;
constexpr uint8_t kKeepValidAfterWatchdog = 0x04;

PowerMgrAfterStateChangeCB ChassisServiceFunc{ChassisOnPowerStateChange, nullptr};

bool PlatformWiresIntrusionSensor() {
  const char* platform = std::getenv("PLATFORM");
  return platform != nullptr && strncasecmp(platform, kIntrusionPlatform, kPlatformCompareChars) == 0;
}

// The presence pin is active low: a successful read of 0 means the sensor is fitted.
void ReadIntrusionPresence() {
  CioBitHandle handle = 0;
  if (cio_bit_open(kIntrusionBitName, &handle) != 0) return;
  if (cio_bit_config(handle, kCioBitDirectionInput) != 0) return;
  LOG_TRACE(kLogSyslog, kLogInfo, "ChassisInit: cio bit ready\n");
  uint8_t value = 1;
  const bool read = cio_bit_get(handle, &value) == 0;
  if (read && value == 0) {
    LOG_TRACE(kLogSyslog, kLogInfo, "ChassisInit: cio bit is 0\n");
    ChassisRecordSetIntrusionBit(true);
    return;
  }
  LOG_TRACE(kLogSyslog, kLogInfo, "ChassisInit: cio bit is %d\n", read ? value : -1);
  ChassisRecordSetIntrusionBit(false);
}

void LogTimerFailure(LxStatus status) {
  if (status != kLxSuccess) LOG_TRACE(kLogSyslog, kLogError, kTimerFailureText);
}

bool ResetClearsValidBit() {
  const uint8_t cause = GetRestartReason() & kCauseBits;
  const uint8_t clearing = BootOptionsValidBitClearing();
  if (cause == kRestartCausePEFReset) return (clearing & kKeepValidAfterPEF) == 0;
  if (cause == kRestartCauseWatchdog) return (clearing & kKeepValidAfterWatchdog) == 0;
  return false;
}

}  // namespace

void ChassisCreateTimers() {
  LogTimerFailure(
      _lx_TimerCreate(&G_BootOptionTimer, "BootOptionTimer", ClearValidBitTimerFunc, 0, kBootOptionTimerTicks, 0, 0));
  LogTimerFailure(_lx_TimerCreate(&G_PowerOffDelayTimer, "PowerOffDelayTimer", PowerOffDelayTimeoutFunc, 0,
                                  kPowerOffDelayTimerTicks, 0, 0));
}

void ChassisOnPowerStateChange(uint8_t code) {
  switch (code) {
    case kPowerStateChangeOff:
      _lx_TimerDeactivate(&G_PowerOffDelayTimer);
      G_u8PowerOnCmdIssued.store(0);
      break;
    case kPowerStateChangeOn:
      G_u8LastPowerOnStateViaIPMICmd.store(G_u8PowerOnCmdIssued.load() == 1 ? 1 : 0);
      return;
    case kPowerStateChangeCycleDone:
    case kPowerStateChangeResetDone:
      if (ResetClearsValidBit()) BootOptionsClearValidBit();
      break;
    default:
      return;
  }
  BootOptionsEndSetInProgress();
}

uint8_t ChassisInit(void) {
  ChassisRecordLoad();
  if (PlatformWiresIntrusionSensor()) ReadIntrusionPresence();
  BootOptionsClear();
  SetPowerCycleInterval(ChassisRecordGet().powerCycleInterval);
  ChassisRegisterControlEvents();
  PowerOffDelayRegisterEvent();
  ChassisCreateTimers();
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&ChassisServiceFunc));
  return kInitRowOk;
}
