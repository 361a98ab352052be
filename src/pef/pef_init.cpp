// PEF's start: its queue, semaphores, low-speed events, records, timers and power-change callback. PEF is ready
// only when every step succeeded; until then the intake and the PEF commands refuse.
#include "core/deferred.h"
#include "core/services.h"
#include "core/system_objects.h"
#include "ipmistack/power.h"
#include "pef/lan_alert.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "pef/pef_commands.h"

namespace {

constexpr uint32_t kSelfTestKind = 0x80;
constexpr uint32_t kSelfTestPEF = 0x800;
constexpr uint32_t kTimerStartTicks = 100;

PowerMgrAfterStateChangeCB PEFServiceFunc{PEFOnPowerStateChange, nullptr};

bool Step(bool ok) {
  if (!ok) SetSelfTestError(kSelfTestKind, 0, kSelfTestPEF);
  return ok;
}

uint32_t RegisterLowSpeed(GPEventCallback callback) {
  const GPEventEntry entry{kGPEventPersistent, callback};
  return static_cast<uint32_t>(RegisterGPEvent(&entry, kPEFLowSpeedGroup));
}

bool Registered(uint32_t bit) { return bit != static_cast<uint32_t>(kGPEventRegisterFailed); }

bool RegisterEvents() {
  G_u32PEFStateMachineEventBit = RegisterLowSpeed(PEFStateControlCenterCallback);
  G_u32PEFEventRcvrEventBit = RegisterLowSpeed(EventRcvrProcessNextEventCallback);
  const uint32_t retry = RegisterLowSpeed(PEFRetryPSPartialUpdate);
  PEFSetRetryEventBit(retry);
  return Registered(G_u32PEFStateMachineEventBit) && Registered(G_u32PEFEventRcvrEventBit) && Registered(retry);
}

struct TimerRow {
  LxTimer* timer;
  const char* name;
  uintptr_t input;
};

bool CreateTimers() {
  const TimerRow rows[] = {
      {&G_sPEFAcknowledgeTimer, "PEFAcknowledgeTimeout", kPEFTimeoutAcknowledge},
      {&G_sPEFStartupTimer, "PEFStartup", kPEFTimeoutStartup},
      {&G_sPEFAlertStartupTimer, "PEFAlertStartup", kPEFTimeoutAlertStartup},
      {&G_sPEFPostponeTimer, "PEFPostpone", kPEFTimeoutPostpone},
      {&G_sPEFDftAcknowledgeTimer, "PEFDftAcknowledgeTimeout", kPEFTimeoutDefaultAcknowledge},
  };
  bool ok = true;
  for (const TimerRow& row : rows) {
    ok &= _lx_TimerCreate(row.timer, row.name, PEFTimeout, row.input, kTimerStartTicks, 0, 0) == kLxSuccess;
  }
  return ok;
}

}  // namespace

uint8_t PEFInit(void) {
  bool ready = Step(PEFQueueInit() == kLxSuccess);
  ready &= Step(InitLANPEFConfig() == kLANAlertOk);
  ready &= Step(_lx_SemaphoreCreate(&G_sPEFSemaphore, "PEF", 1) == kLxSuccess &&
                _lx_SemaphoreCreate(&G_sPEFActionSemaphore, "PEFAction", 1) == kLxSuccess);
  ready &= Step(RegisterEvents());
  PEFLoadActionDelay();
  ready &= Step(PEFLoadRecords() == kPEFRecordOk);
  ready &= Step(PEFAlertInit());
  const bool timers = Step(CreateTimers());
  ready &= timers && Step(PEFStartStartupDelays());
  PEFResetSetInProgress();
  G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagEventInProgress);
  G_u8PEFState = kPEFStateFinish;
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&PEFServiceFunc));
  RegisterChannelDataAccessHandler(kDaSetLanConfigParam, &G_sPEFLANCfgChannelDataAccessHandler);
  G_pu8MatchResult = static_cast<uint8_t*>(MemAlloc(PEFMemoryID(), PEFGetLayout().filters));
  ready &= Step(G_pu8MatchResult != nullptr);
  G_bPEFBMCIDUpdated = false;
  G_bPEFSoftwareIDUpdated = false;
  if (ready) G_u8PEFFlags |= kPEFFlagReady;
  return kInitRowOk;
}
