// The power manager's reporting side: the poll that notices every change of the host's power, the framework
// event and the after-change callbacks it is reported to, and the driver's own change reports.
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/deferred.h"
#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "power/power_internal.h"
#include "watchdog/watchdog.h"

namespace {

constexpr uint8_t kStateUnknown = 0xFF;
constexpr int kFrameworkEventType = 4;
constexpr const char* kPowerStateChangeEvent = "event_ipmi_power_state_change";

// The remembered state is shared by every poller (timer thread, power manager task, command handlers); the
// poller whose exchange moves it is the one that reports the change, so each change is reported once.
std::atomic<uint8_t> G_u8PreviousPowerState{kStateUnknown};

std::mutex S_CallbackListLock;
PowerMgrAfterStateChangeCB* S_pPowerMgrAfterStateChangeCBList = nullptr;
PowerMgrAfterStateChangeCB* S_pPowerMgrAfterStateChangeCBTail = nullptr;
std::atomic<PowerStateChangeHookFn> PowerStateChangeHook{nullptr};

void StartPowerOnTimer() {
  if (_lx_TimerActivate(&G_PwrOnTimerTimer) != kLxSuccess) {
    std::printf("%s[%d]: Activate PwrOnTimerTimer failed!! \n", __FILE__, __LINE__);
  }
}

void PowerStateChangeHandler(uint32_t bit, GPEventEntry*, uint32_t) {
  uint8_t code = 0;
  for (size_t i = 0; i < std::size(G_au32PwrChangeEventID); ++i) {
    if (G_au32PwrChangeEventID[i] == bit) code = static_cast<uint8_t>(i);
  }
  const std::lock_guard lock(S_CallbackListLock);
  for (PowerMgrAfterStateChangeCB* node = S_pPowerMgrAfterStateChangeCBList; node != nullptr; node = node->next) {
    if (node->fn != nullptr) node->fn(code);
  }
}

void AppendCallback(PowerMgrAfterStateChangeCB* node) {
  if (node == nullptr) return;
  const std::lock_guard lock(S_CallbackListLock);
  node->next = nullptr;
  if (S_pPowerMgrAfterStateChangeCBTail == nullptr) {
    S_pPowerMgrAfterStateChangeCBList = node;
  } else {
    S_pPowerMgrAfterStateChangeCBTail->next = node;
  }
  S_pPowerMgrAfterStateChangeCBTail = node;
}

// A power off ends the count of power-on time and, while a soft-shutdown cycle waits for it, starts the
// pause after which the host is switched on again.
void OnHostOff() {
  if (_lx_TimerDeactivate(&G_PwrOnTimerTimer) != kLxSuccess) {
    std::printf("%s[%d]: Deactivate PwrOnTimerTimer failed! \n", __FILE__, __LINE__);
  }
  PowerCycleSShutdownHostOff();
  CalculatePOHValue(1);
}

}  // namespace

uint32_t G_au32PwrChangeEventID[4];

void RaisePowerStateChangeEvent(uint8_t code) {
  yvo_event_type_occurred(kFrameworkEventType, kPowerStateChangeEvent, 1, &code);
}

uint8_t GetSystemPowerStatus() {
  uint8_t status = kHostPowerOff;
  if (RawPowerStatus(kPowerDevice, 0, &status) != 0) status = kHostPowerOff;
  if (status != kHostPowerOff && status != kHostPowerOn) return status;

  uint8_t remembered = G_u8PreviousPowerState.load();
  if (remembered == status) return status;
  if (!G_u8PreviousPowerState.compare_exchange_strong(remembered, status)) return status;

  if (remembered == kStateUnknown) {
    if (status == kHostPowerOn) {
      G_u8SystemPowerDownCause.store(0);
      StartPowerOnTimer();
    }
    return status;
  }
  if (status == kHostPowerOff) {
    RaisePowerStateChangeEvent(kPowerStateChangeOff);
    OnPowerStateChange(kPowerStateChangeOff);
  } else {
    RaisePowerStateChangeEvent(kPowerStateChangeOn);
    G_u8SystemPowerDownCause.store(0);
    OnPowerStateChange(kPowerStateChangeOn);
  }
  return status;
}

void OnPowerStateChange(uint8_t code) {
  if (code < std::size(G_au32PwrChangeEventID)) SetGPTaskEvent(G_au32PwrChangeEventID[code], kGPEventGroupHiSpeed);
  if (code == kPowerStateChangeOn) StartPowerOnTimer();
  if (code == kPowerStateChangeOff) OnHostOff();
}

void PowerScanFunc(uintptr_t /*input*/) { GetSystemPowerStatus(); }

bool PowerStateReportInit() {
  for (uint32_t& bit : G_au32PwrChangeEventID) {
    const GPEventEntry entry{.mode = kGPEventPersistent, .callback = PowerStateChangeHandler};
    const int32_t registered = RegisterGPEvent(&entry, kGPEventGroupHiSpeed);
    if (registered == kGPEventRegisterFailed) return false;
    bit = static_cast<uint32_t>(registered);
  }
  return true;
}

void PowerMgrRegisterCallbackFunction(uint32_t kind, uintptr_t pointer) {
  if (kind == kPowerMgrRegisterActionHook) {
    SetPowerMgrActionHook(reinterpret_cast<PowerMgrActionHookFn>(pointer));
  } else if (kind == kPowerMgrRegisterAfterChange) {
    AppendCallback(reinterpret_cast<PowerMgrAfterStateChangeCB*>(pointer));
  }
}

void PowerHookFuncRegister(PowerStateChangeHookFn fn) { PowerStateChangeHook.store(fn); }

void OnHWPowerStateChange(uint8_t state) {
  constexpr uint8_t kDriverStateReset = 3;  // the only driver code the library itself acts on
  if (const PowerStateChangeHookFn hook = PowerStateChangeHook.load()) hook(state);
  if (state == kDriverStateReset) StopWatchdogTimer();
}
