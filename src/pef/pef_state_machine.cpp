// PEF's state machine: one run per raise of its low-speed event, with "PEF" held throughout. It fetches the
// oldest queued record, matches it against the filters, takes the chosen platform action once, walks the alert
// policies and records the record as processed by the BMC before going on with the next one.
#include "channel/log_texts.h"
#include "chassis/chassis.h"
#include "core/deferred.h"
#include "core/log.h"
#include "core/services.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "platform/log_service.h"
#include "power/power_manager.h"
#include "sdr/sdr_record.h"
#include "sel/sel.h"

uint8_t* G_pu8MatchResult = nullptr;
uint8_t G_u8MatchCount = 0;
uint8_t G_u8CurrentMatchIndex = 0;
uint8_t G_u8CurrentPolicyIndex = 0xFF;
std::atomic<uint8_t> G_u8PolicyFlag{0};
std::atomic<bool> G_bPEFSELClearPending{false};
LxSemaphore G_sPEFActionSemaphore = nullptr;

namespace {

constexpr uint8_t kNoPolicy = 0xFF;
constexpr uint8_t kNoLeadingPolicy = 16;
constexpr uint8_t kNoOEMResult = 0xFF;
constexpr uint32_t kThermalCategory = 0x8000;

void LogFailure(const char* function, const char* text) {
  LogTrace(kLogSyslog, kLogError, kPEFLogSource, function, static_cast<int16_t>(__LINE__), LogFormat("%s", text));
}

void ClearFlags(uint8_t bits) { G_u8PEFFlags &= static_cast<uint8_t>(~bits); }
bool FlagSet(uint8_t bit) { return (G_u8PEFFlags & bit) != 0; }

bool AtOrBefore(uint16_t id, uint16_t processed) {
  if (processed == kSELRecordIDLast) return false;
  return id == processed || CompareSELRecordID(id, processed) == kSELCompareFirstOlder;
}

// A record queued after the queue was found empty but before the flag was cleared was left to this event by
// the intake; it is taken up now rather than when some later record arrives.
void EndEventInProgress() {
  ClearFlags(kPEFFlagEventInProgress);
  if (G_u8PEFQueueRecordCount == 0 || G_u8PEFPostponeCountdown != kPEFPostponeNone) return;
  G_u8PEFFlags |= kPEFFlagEventInProgress;
  G_u8PEFState = kPEFStateFetch;
  if (!PEFRaiseStateMachine()) ClearFlags(kPEFFlagEventInProgress);
}

// Nothing more to do with the queue: the receiver may offer what it holds.
void QueueDone() {
  EndEventInProgress();
  PEFNotifyEventRcvr();
}

void SkipRecord() {
  PEFQueueDeleteFirstRecord();
  if (G_u8PEFQueueRecordCount != 0) {
    PEFRaiseStateMachine();
  } else {
    QueueDone();
  }
}

void MatchFilters(const SELRecord& record) {
  G_u8MatchCount = 0;
  ClearFlags(kPEFFlagAlertSucceeded);
  for (uint8_t n = 0; n < PEFGetLayout().filters; ++n) {
    if (PEFFilterMatches(PEFGetFilterEntry(n), record)) G_pu8MatchResult[G_u8MatchCount++] = n;
  }
}

// The matched alert filter with the lowest policy number leads the alerts: it is moved to the list's front.
void ChooseLeadingAlertFilter() {
  uint8_t smallest = kNoLeadingPolicy;
  for (uint8_t i = 0; i < G_u8MatchCount; ++i) {
    const std::span<const uint8_t> filter = PEFGetFilterEntry(G_pu8MatchResult[i]);
    if ((filter[kFilterAction] & kPEFActionAlert) == 0 || filter[kFilterPolicy] >= smallest) continue;
    smallest = filter[kFilterPolicy];
    std::swap(G_pu8MatchResult[0], G_pu8MatchResult[i]);
  }
}

void FetchAndMatch() {
  if (PEFQueueRead(&G_sPEFCurrentRecord) != kPEFQueueOk) {
    QueueDone();
    return;
  }
  const uint16_t id = SELRecordID(G_sPEFCurrentRecord);
  if (id != kSELRecordIDNone) {
    if (AtOrBefore(id, G_u16PEFLastBMCProcessedID)) {
      if (!G_bPEFBMCIDUpdated) return SkipRecord();
      if (id == G_u16PEFLastBMCProcessedID) G_bPEFBMCIDUpdated = false;
      G_u8PEFState = kPEFStateFinish;
      PEFRaiseStateMachine();
      return;
    }
    if (AtOrBefore(id, G_u16PEFLastSoftwareProcessedID)) return SkipRecord();
  }
  // PEF's own account of an action is finished unmatched: a filter that took it up would log another such
  // record for it, and another, until the SEL was full.
  G_u8MatchCount = 0;
  if (!PEFIsActionRecord(G_sPEFCurrentRecord)) MatchFilters(G_sPEFCurrentRecord);
  if (G_u8MatchCount == 0) {
    G_u8PEFState = kPEFStateFinish;
    PEFRaiseStateMachine();
    return;
  }
  ChooseLeadingAlertFilter();
  G_u8CurrentMatchIndex = 0xFF;
  G_u8PEFState = kPEFStateActions;
  PEFRaiseStateMachine();
}

struct Decision {
  uint8_t combined = 0;  // OR of the matched filters' actions
  uint8_t allowed = 0;   // the global action control
  uint32_t thermal = 0;
  bool Wants(uint8_t action) const { return (combined & allowed & action) != 0; }
};

Decision Decide() {
  Decision d{};
  d.allowed = PEFActionControl();
  for (uint8_t i = 0; i < G_u8MatchCount; ++i) {
    const std::span<const uint8_t> filter = PEFGetFilterEntry(G_pu8MatchResult[i]);
    d.combined |= filter[kFilterAction];
    if ((filter[kFilterAction] & kPEFActionOEM) != 0 && filter[kFilterSensorType] == kSensorTypeTemperature) {
      rz_log(kThermalCategory, "PFAD: Thermal Sensor found for OEM action!\n");
      d.thermal = 1;
    }
  }
  return d;
}

// The first platform action in priority order that the filters ask for and the global control allows.
constexpr uint8_t kPlatformOrder[] = {kPEFActionPowerOff, kPEFActionPowerCycle, kPEFActionReset,
                                      kPEFActionDiagInterrupt};

void Record(uint8_t action) {
  if ((PEFControl() & kPEFControlActionEvents) != 0) PEFAddActionSELEntry(action);
  G_u8PEFAction |= action;
}

// False when "PEFAction" could not be had.
bool RecordActions(const Decision& d) {
  const SemaphoreGuard lock(G_sPEFActionSemaphore, kPEFSemaphoreTicks);
  if (!lock) {
    LogFailure("PEFFilterActionDecision", kTextSemaphoreFailure);
    return false;
  }
  if (d.Wants(kPEFActionOEM) && PEFGetHook() != nullptr) Record(kPEFActionOEM);
  for (const uint8_t action : kPlatformOrder) {
    if (d.Wants(action)) {
      Record(action);
      break;
    }
  }
  if ((d.combined & kPEFActionAlert) != 0) Record(kPEFActionAlert);
  return true;
}

void RunOEM(uint32_t thermal) {
  if (const PEFHookFunction hook = PEFGetHook()) hook(kPEFHookRunOEMAction, reinterpret_cast<uintptr_t>(&thermal), 0);
}

void TakePlatformAction(const Decision& d) {
  if (d.Wants(kPEFActionPowerOff)) {
    SetSystemPowerOff(kRestartCausePEFReset);
  } else if (d.Wants(kPEFActionPowerCycle)) {
    SetSystemPowerCycle(kRestartCausePEFPowerCycle);
  } else if (d.Wants(kPEFActionReset)) {
    SetSystemRestart(kRestartCausePEFReset);
  } else if (d.Wants(kPEFActionDiagInterrupt) && ChassisCtrlGenNMI(kChassisNMIRaise) != kChassisCallbackCalled) {
    LogFailure("PEFFilterActionDecision", "PEF generate NMI fail.\n");
  }
}

// The OEM hook may run its action before the standard ones, instead of them (power off excepted), or after.
void TakeActions(const Decision& d) {
  uint8_t oem = kNoOEMResult;
  bool standard = true;
  if (d.Wants(kPEFActionOEM) && PEFGetHook() != nullptr) {
    PEFGetHook()(kPEFHookQueryOEMAction, 0, reinterpret_cast<uintptr_t>(&oem));
    if (oem == kPEFOEMRunFirst) {
      RunOEM(d.thermal);
      oem = kNoOEMResult;
    } else if (oem == kPEFOEMReplaces && !d.Wants(kPEFActionPowerOff)) {
      RunOEM(d.thermal);
      oem = kNoOEMResult;
      standard = false;
    }
  }
  if (standard) TakePlatformAction(d);
  G_u8PEFFlags |= kPEFFlagActionsDone;
  if ((d.combined & kPEFActionAlert) != 0) _lx_ThreadSleep(G_u16PEFActionDelayTicks);
  if (oem != kNoOEMResult) RunOEM(d.thermal);
}

void WaitForDelay() {
  G_u8PEFState = kPEFStateWait;
  G_u8CurrentPolicyIndex = kNoPolicy;
  PEFRaiseStateMachine();
}

void DecideAlerts(const Decision& d) {
  // An alert needs both a filter that asks for it and the global control that allows it.
  if ((d.combined & d.allowed & kPEFActionAlert) == 0) {
    G_u8PEFState = kPEFStateFinish;
  } else if (FlagSet(kPEFFlagAlertStartupDelay)) {
    return WaitForDelay();
  } else {
    G_u8PEFState = kPEFStatePolicies;
  }
  G_u8PEFFlags |= kPEFFlagAlertDecided;
  G_u8CurrentMatchIndex = 0;
  G_u8CurrentPolicyIndex = kNoPolicy;
  PEFRaiseStateMachine();
}

void ActOnMatches() {
  const Decision d = Decide();
  if (!RecordActions(d)) {
    G_u8CurrentPolicyIndex = kNoPolicy;
    PEFRaiseStateMachine();
    return;
  }
  if ((d.combined & static_cast<uint8_t>(~kPEFActionAlert)) == 0) {
    G_u8PEFFlags |= kPEFFlagActionsDone;
  } else if (FlagSet(kPEFFlagStartupDelay)) {
    return WaitForDelay();
  } else if (!FlagSet(kPEFFlagActionsDone)) {
    TakeActions(d);
  }
  DecideAlerts(d);
}

void FinishEvent() {
  const uint16_t id = SELRecordID(G_sPEFCurrentRecord);
  const uint16_t b = G_u16PEFLastBMCProcessedID;
  if (id != kSELRecordIDNone && (b == kSELRecordIDLast || CompareSELRecordID(b, id) == kSELCompareFirstOlder)) {
    PEFSetLastProcessedEventIDInternal(&G_sPEFCurrentRecord, 0);
  }
  PEFQueueDeleteFirstRecord();
  ClearFlags(kPEFFlagActionsDone | kPEFFlagAlertDecided);
  // A SEL cleared during the event is applied again now, so the ID just stored does not outlive the clear.
  const bool clearPending = G_bPEFSELClearPending.exchange(false);
  if (G_u8PEFQueueRecordCount == 0) {
    ClearFlags(kPEFFlagEventInProgress);  // first, so that the clear is not marked pending once more
    if (clearPending) PEFClearSEL();
    QueueDone();
    return;
  }
  G_u8PEFState = kPEFStateFetch;
  if (clearPending) PEFClearSEL();
  PEFRaiseStateMachine();
}

}  // namespace

bool PEFRaiseStateMachine() {
  const uint32_t bit = G_u32PEFStateMachineEventBit;
  if (bit != kPEFNoEventBit && bit != static_cast<uint32_t>(kGPEventRegisterFailed) &&
      SetGPTaskEvent(bit, kPEFLowSpeedGroup) == kGPEventSet) {
    return true;
  }
  LogFailure("PEFStateControlCenter", kTextEventFailure);
  return false;
}

void PEFStateControlCenter() {
  const SemaphoreGuard lock(G_sPEFSemaphore, kPEFSemaphoreTicks);
  if (!lock) {
    LogFailure("PEFStateControlCenter", kTextSemaphoreFailure);
    PEFRaiseStateMachine();
    return;
  }
  const uint8_t state = G_u8PEFState;
  if ((IsInManufacturingTestMode() != 0 || !G_bPEFEnabled) &&
      (state == kPEFStateActions || state == kPEFStatePolicies)) {
    G_u8PEFState = kPEFStateFinish;
  }
  switch (G_u8PEFState.load()) {
    case kPEFStateFetch:
      return FetchAndMatch();
    case kPEFStateActions:
      return ActOnMatches();
    case kPEFStatePolicies:
      return PEFWalkAlertPolicies();
    case kPEFStateRetry:
      return PEFRetryAlert();
    case kPEFStateFinish:
      return FinishEvent();
    default:
      return;  // waiting for a timer, an acknowledgement or the start
  }
}

void PEFStateControlCenterCallback(uint32_t, GPEventEntry*, uint32_t) { PEFStateControlCenter(); }
