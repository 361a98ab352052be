// The power-off delay: after a soft shutdown was asked of the host, the host is powered off when it is
// still on once the delay ("watchdog_power_off_delay" seconds) has passed.
#include <cstdio>
#include <cstdlib>

#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "core/deferred.h"
#include "core/log.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "power/power_manager.h"

std::atomic<uint8_t> G_u8PowerOffDelayReason{0};
std::atomic<uint32_t> G_au32PowerOffDelayEventID{0};
LxTimer G_PowerOffDelayTimer;

namespace {

constexpr uint8_t kReasonPEF = 8;
constexpr uint8_t kUseAux = 1;
constexpr uint32_t kDefaultAuxCapSeconds = 30;
constexpr uint32_t kDelayLogCategory = 0x8000;

uint32_t ConfiguredDelaySeconds() {
  uint32_t seconds = 0;
  if (yvo_config_get_int("watchdog_power_off_delay", &seconds) == 0) return 0;
  return seconds;
}

// A PEF request on the auxiliary path is bounded by the platform's own cap.
uint32_t AuxCappedDelay(uint32_t delay) {
  LOG_TRACE(kLogSyslog, kLogInfo, "CAPODT: PEF, USE_AUX, %d\n", static_cast<int>(delay));
  uint32_t cap = kDefaultAuxCapSeconds;
  if (const char* text = std::getenv("OEM_AUX_TIMEOUT")) {
    cap = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    LOG_TRACE(kLogSyslog, kLogInfo, "CAPODT: OEM_AUX_TIMEOUT=%s, %d\n", text, static_cast<int>(cap));
  }
  if (delay < 1 || delay > cap) return cap;
  return delay;
}

void LogTimerFailure(LxStatus status) {
  if (status != kLxSuccess) LOG_TRACE(kLogSyslog, kLogError, kTimerFailureText);
}

void PowerOffDelayEvent(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  if (GetSystemPowerStatus() != kHostPowerOn) return;
  if (SetSystemPowerOff(G_u8PowerOffDelayReason.load()) != kPwrMgrQueued)
    LOG_TRACE(kLogSyslog, kLogError, kUnspecifiedErrorText);
}

}  // namespace

void ChassisArmPowerOffDelayTimer(uint8_t reason, const uint8_t* useAux) {
  G_u8PowerOffDelayReason.store(reason);
  uint32_t delay = ConfiguredDelaySeconds();
  if (useAux != nullptr && reason == kReasonPEF && *useAux == kUseAux) delay = AuxCappedDelay(delay);
  rz_log(kDelayLogCategory, "CAPODT: Delay Time, %d\n", static_cast<int>(delay));
  if (delay < 1) return;

  std::printf("--> Arm soft shutdown power off delay timeout.\n");
  LogTimerFailure(_lx_TimerDeactivate(&G_PowerOffDelayTimer));
  LogTimerFailure(_lx_TimerChange(&G_PowerOffDelayTimer, delay * kChassisTicksPerSecond, 0));
  LogTimerFailure(_lx_TimerActivate(&G_PowerOffDelayTimer));
}

// Expiry functions may not wait, so the power off is left to the low-speed event task.
void PowerOffDelayTimeoutFunc(uintptr_t /*input*/) {
  const uint32_t bit = G_au32PowerOffDelayEventID.load();
  if (bit != 0) SetGPTaskEvent(bit, kChassisEventGroup);
}

void PowerOffDelayRegisterEvent() {
  static const GPEventEntry kDelay{kGPEventPersistent, PowerOffDelayEvent};
  const int32_t bit = RegisterGPEvent(&kDelay, kChassisEventGroup);
  G_au32PowerOffDelayEventID.store(bit == kGPEventRegisterFailed ? 0 : static_cast<uint32_t>(bit));
}
