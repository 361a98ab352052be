// Chassis control: a control code is checked against the host's power and ACPI state here and handed on as
// a low-speed event, whose callback tells the host's chassis callback and queues the power manager request.
#include <cstdio>

#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "core/deferred.h"
#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/power.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"
#include "power/power_manager.h"

std::atomic<uint32_t> G_au32ChassisCtrlEventID[kChassisCtrlEvents];
std::atomic<uint8_t> G_u8PowerOnCmdIssued{0};
std::atomic<uint8_t> G_u8LastPowerOnStateViaIPMICmd{0};

namespace {

constexpr uint8_t kLastSupportedCode = kChassisCtrlSoftShutdownCycle;
constexpr uint8_t kFirstUnsupportedCode = 6;
constexpr uint8_t kLastUnsupportedCode = 9;
constexpr uint8_t kNoEvent = 0xFF;

bool HostOn() { return GetSystemPowerStatus() == kHostPowerOn; }

// The host is not in a state for the control. The identified platform accepts and does nothing.
uint8_t WrongState() { return hal_is_iana(kHalPlatformIdentitySelector) != 0 ? kCcOk : kCcNotSupportedInPresentState; }

// A chassis control that switches the host drops a pending soft-shutdown power cycle whole, timers included:
// its forced power off would otherwise hit the host this control has just restarted.
void DropPendingSoftShutdownCycle() { CancelPowerCycleSShutdown(); }

void ClearWatchdogResetFlag() { yvo_config_set_bool("watchdog_sys_reset_flag", 0, 1); }

void StopBootOptionTimer() {
  if (_lx_TimerDeactivate(&G_BootOptionTimer) != kLxSuccess) LOG_TRACE(kLogSyslog, kLogError, kTimerFailureText);
}

uint8_t RaiseOrFail(uint8_t index) {
  if (ChassisRaiseControlEvent(index) != kChassisEventRaised) LOG_TRACE(kLogSyslog, kLogError, kUnspecifiedErrorText);
  return kCcOk;
}

uint8_t PowerDown() {
  // A cycle is looked at on both sides of the host: a queued one is marked from before it switches the host
  // off, a soft-shutdown one from the start of its pause, each until the host is seen on again, so a host read
  // as off with no cycle either side is off for good, and not one that has just come back from a cycle.
  const bool queuedCycleBefore = PowerCycleUnderway();
  const bool softCycleBefore = PowerCycleSShutdownUnderway();
  // Read before the soft-shutdown cycle: a host the poll has not yet seen go off is reported now, so a cycle
  // waiting for that is in its pause before it is looked at.
  const bool hostOn = HostOn();
  // A host that is off only for a cycle's pause is about to come back: the power off still goes ahead. A
  // soft-shutdown cycle in its pause ends here and leaves the host off; a queued cycle, or a soft-shutdown
  // cycle already switching the host on, finishes first and the queued power off follows it.
  if (!hostOn && EndPowerCycleSShutdownPause()) {
    ClearWatchdogResetFlag();
    return kCcOk;
  }
  // A soft-shutdown cycle seen before a host read off, whose pause could not be ended, was switching the host
  // on. One seen in its pause with a host that is on, which came on by other means, is dropped as usual: the
  // pause's end would otherwise switch the host on again after this power off.
  const bool cyclePause =
      queuedCycleBefore || (softCycleBefore && !hostOn) || PowerCycleUnderway() || PowerCycleSShutdownPoweringOn();
  if (!cyclePause && GetACPISystemPowerState() == kACPIStateSoftOff) return WrongState();
  if (!cyclePause && !hostOn) return kCcOk;
  // The running cycle ends by itself and clears its flag; only a soft-shutdown cycle is dropped here.
  if (!cyclePause) DropPendingSoftShutdownCycle();
  RaiseOrFail(kChassisCtrlEventPowerDown);
  ClearWatchdogResetFlag();
  return kCcOk;
}

uint8_t PowerUp() {
  const uint8_t acpi = GetACPISystemPowerState();
  if (acpi == kACPIStateS3 || acpi == kACPIStateWorking) return WrongState();
  if (HostOn()) return kCcOk;
  return RaiseOrFail(kChassisCtrlEventPowerUp);
}

uint8_t CycleOrReset(uint8_t index) {
  if (!HostOn()) return WrongState();
  StopBootOptionTimer();
  DropPendingSoftShutdownCycle();
  RaiseOrFail(index);
  ClearWatchdogResetFlag();
  return kCcOk;
}

uint8_t DiagInterrupt() {
  if (!ChassisHasCallback()) return kCcNotSupportedInPresentState;
  if (!ChassisCallbackSupports(kChassisFeatureDiagInterrupt)) return kCcNotSupportedInPresentState;
  if (!HostOn()) return WrongState();
  StopBootOptionTimer();
  DropPendingSoftShutdownCycle();
  return RaiseOrFail(kChassisCtrlEventDiagInterrupt);
}

// The delay backs up a soft shutdown the host agreed to; armed for a refused request, or with the host off,
// it would cut the power of a host nobody asked to stop, or of the next one powered on.
uint8_t SoftShutdown() {
  if (!ChassisHasCallback()) return kCcInvalidDataField;
  if (!ChassisCallbackSupports(kChassisFeatureSoftShutdown)) return kCcInvalidDataField;
  if (HostOn()) {
    std::printf("--> Soft shutdown with power off delay timeout.\n");
    ChassisArmPowerOffDelayTimer(kRestartCauseChassisControl, nullptr);
  }
  std::printf("--> Soft shutdown.\n");
  RaiseOrFail(kChassisCtrlEventSoftShutdown);
  ClearWatchdogResetFlag();
  return kCcOk;
}

uint8_t SoftShutdownCycle() {
  if (!HostOn()) return WrongState();
  StopBootOptionTimer();
  if (!ChassisHasCallback()) return kCcInvalidDataField;
  if (!ChassisCallbackSupports(kChassisFeatureSoftShutdown)) return kCcInvalidDataField;
  G_u8PowerCycleSShutdownFlag.store(1);
  if (SetSystemPowerCycleSShutdownImp(kRestartCauseChassisControl) != kPowerActionOk) {
    LOG_TRACE(kLogSyslog, kLogError, kUnspecifiedErrorText);
    // A cycle left marked pending would refuse the next soft shutdown and turn the next ordinary power off
    // into a power on.
    DropPendingSoftShutdownCycle();
  }
  ClearWatchdogResetFlag();
  return kCcOk;
}

uint8_t IndexOfBit(uint32_t bit) {
  for (uint8_t index = 0; index < kChassisCtrlEvents; ++index) {
    if (G_au32ChassisCtrlEventID[index].load() == bit) return index;
  }
  return kNoEvent;
}

void LogIfFailed(uint32_t result) {
  if (result != 0) LOG_TRACE(kLogSyslog, kLogError, kUnspecifiedErrorText);
}

// Hands a control on; false for the two that need the chassis callback when there is none.
bool HandOn(uint8_t index) {
  switch (index) {
    case kChassisCtrlEventPowerDown:
      LogIfFailed(SetSystemPowerOff(kRestartCauseChassisControl));
      return true;
    case kChassisCtrlEventPowerUp:
      G_u8PowerOnCmdIssued.store(1);
      SetRestartReason(kRestartCauseChassisControl, kRestartMaskPowerAction);
      LogIfFailed(SetSystemPowerOn());
      return true;
    case kChassisCtrlEventPowerCycle:
      LogIfFailed(SetSystemPowerCycle(kRestartCauseChassisControl));
      return true;
    case kChassisCtrlEventHardReset:
      LogIfFailed(SetSystemRestart(kRestartCauseChassisControl));
      return true;
    case kChassisCtrlEventDiagInterrupt:
      return ChassisCallCallback(kChassisOpDiagInterrupt, 0, 0) == kChassisCallbackCalled;
    case kChassisCtrlEventSoftShutdown:
      return ChassisCallCallback(kChassisOpSoftShutdown, 0, 0) == kChassisCallbackCalled;
    default:
      return false;
  }
}

void ChassisControlAction(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  const uint8_t index = IndexOfBit(bit);
  if (index == kNoEvent) return;
  ChassisCallCallback(kChassisOpBeforeControl, reinterpret_cast<uintptr_t>(&index), 0);
  if (!HandOn(index)) return;
  ChassisCallCallback(kChassisOpAfterControl, reinterpret_cast<uintptr_t>(&index), 0);
}

}  // namespace

uint8_t ChassisControlImp(uint8_t code) {
  const bool softCyclePending = G_u8PowerCycleSShutdownFlag.load() == 1;
  if (softCyclePending && (code == kChassisCtrlSoftShutdown || code == kChassisCtrlSoftShutdownCycle)) {
    return kCcBusy;
  }
  if (code > kLastSupportedCode || (code >= kFirstUnsupportedCode && code <= kLastUnsupportedCode)) {
    return kCcInvalidDataField;
  }
  switch (code) {
    case kChassisCtrlPowerDown:
      return PowerDown();
    case kChassisCtrlPowerUp:
      return PowerUp();
    case kChassisCtrlPowerCycle:
      return CycleOrReset(kChassisCtrlEventPowerCycle);
    case kChassisCtrlHardReset:
      return CycleOrReset(kChassisCtrlEventHardReset);
    case kChassisCtrlDiagInterrupt:
      return DiagInterrupt();
    case kChassisCtrlSoftShutdown:
      return SoftShutdown();
    default:
      return SoftShutdownCycle();
  }
}

uint32_t ChassisRaiseControlEvent(uint8_t index) {
  if (index >= kChassisCtrlEvents) return kChassisEventNotRaised;
  const uint32_t bit = G_au32ChassisCtrlEventID[index].load();
  if (bit == 0) return kChassisEventNotRaised;
  return SetGPTaskEvent(bit, kChassisEventGroup) == kGPEventSet ? kChassisEventRaised : kChassisEventNotRaised;
}

uint32_t ChassisPowerAction(uint8_t action) {
  const uint8_t state = GetSystemPowerStatus();
  if (action > kChassisPowerActionHardReset) return state;
  const bool needsOn = action != kChassisPowerActionOn;
  if ((state == kHostPowerOn) != needsOn) return state;
  return ChassisRaiseControlEvent(action);
}

uint8_t ChassisGetPowerStatus(void) { return GetSystemPowerStatus(); }

void ChassisRegisterControlEvents() {
  static const GPEventEntry kControl{kGPEventPersistent, ChassisControlAction};
  for (std::atomic<uint32_t>& id : G_au32ChassisCtrlEventID) {
    const int32_t bit = RegisterGPEvent(&kControl, kChassisEventGroup);
    id.store(bit == kGPEventRegisterFailed ? 0 : static_cast<uint32_t>(bit));
  }
}
