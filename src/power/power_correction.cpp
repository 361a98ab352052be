// Power-limit correction: after each sample with the limit active the power is compared with the limit; an
// excess arms "CorrectionTimer", a sample back within the limit stops it, and when the timer runs out with the
// power still above the limit the exception action runs on the high-speed event task.
#include <algorithm>

#include "core/deferred.h"
#include "core/log.h"
#include "core/services.h"
#include "event/sel_record.h"
#include "ipmistack/command.h"
#include "ipmistack/os.h"
#include "os/guards.h"
#include "power/power_manager.h"
#include "power/power_sampling_internal.h"

// Acts on an excess in two stages, so that a short peak costs nothing. SPMRCheckAndArm starts or
// stops a one-shot countdown by what PowerCheckPowerLimit finds; the expiry function merely sets
// an event bit, and CorrectionFuncImp then samples and compares again before it acts. In DCMI mode
// the record's exceptionAction picks the action, otherwise the OEM hook gets it or, without a
// hook, the host is powered off. SPMRCorrectionInit has to come first, as it supplies both the
// event bit and the timer.
LxTimer G_SPMRCorrectionTimer = nullptr;
uint32_t G_u32CorrectionFuncEventID = 0;

namespace {

constexpr uint32_t kMsPerTick = 1000 / kLxTicksPerSecond;
// The restart cause recorded for a power off by the DCMI exception action.
constexpr uint8_t kRestartCausePowerLimit = 4;
constexpr uint8_t kSensorTypePowerSupply = 0x08;
constexpr uint8_t kSensorNumberPowerLimit = 0xB3;
constexpr uint8_t kEventTypeSensorSpecific = 0x6F;
constexpr uint8_t kEventData1PowerLimit = 0xA5;
constexpr const char* kTextEventFailure = "Something worng about Event,including create/get/set Event\n";
constexpr const char* kTextNoAction = "No Action for Power Limit Exception Action !!! \n";

struct LimitCheckIn {
  uint16_t zero;
  uint16_t limit;
  uint16_t current;
  uint8_t reserved[6];
};
struct OEMActionIn {
  uint8_t action;
  uint8_t reserved[3];
};

uint16_t CurrentWatts() {
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  return G_SystemPower.current;
}

}  // namespace

// Asks the timer service instead of keeping a flag, so a countdown that has run out reads as
// stopped and can be armed again. A failed query counts as not running.
bool CorrectionTimerRunning() {
  char* name = nullptr;
  uint16_t active = 0;
  uint32_t remaining = 0;
  uint32_t reschedule = 0;
  LxTimer* next = nullptr;
  if (_lx_TimerInfoGet(&G_SPMRCorrectionTimer, &name, &active, &remaining, &reschedule, &next) != kLxSuccess) {
    return false;
  }
  return active != 0;
}

namespace {

void LogEventFailure() { LOG_TRACE(kLogBoth, kLogError, "%s", kTextEventFailure); }

uint32_t CallOEMAction(uint8_t action) {
  PowerHookFunction hook = PowerOEMActionHookFuncHook;
  if (hook == nullptr) return kPowerHookFailed;
  const OEMActionIn in{.action = action, .reserved = {}};
  uint32_t out = 0;
  return hook(kPowerOEMTakeAction, &in, &out, action);
}

void RunDcmiAction(uint8_t action) {
  if (action == kLimitActionNone) {
    LOG_TRACE(kLogBoth, kLogInfo, "%s", kTextNoAction);
  } else if (action == kLimitActionPowerOff) {
    // The event is written before the power off is asked for; a failed write is traced and does
    // not hold the power off back.
    if (SPMRLogEventToSEL() != kSPMROk) LogEventFailure();
    if (SetSystemPowerOff(kRestartCausePowerLimit) != kPwrMgrQueued) LogEventFailure();
  } else if (action == kLimitActionLogOnly) {
    if (SPMRLogEventToSEL() != kSPMROk) LogEventFailure();
  } else if (action >= kLimitActionOEMFirst && action <= kLimitActionOEMLast) {
    if (CallOEMAction(action) == kPowerHookFailed) LogEventFailure();
  }
}

}  // namespace

// Rounds down to whole ticks but never to 0, which would leave the timer no count: with 10 ms
// ticks, 25 ms gives 2 and 5 ms gives 1.
uint32_t CorrectionTicks(uint32_t correctionMs) { return std::max<uint32_t>(1, correctionMs / kMsPerTick); }

bool SPMRCorrectionInit() {
  const GPEventEntry entry{.mode = kGPEventPersistent, .callback = CorrectionFuncImp};
  const int32_t bit = RegisterGPEvent(&entry, kGPEventGroupHiSpeed);
  if (bit == kGPEventRegisterFailed) return false;
  // The bit must be known before the timer exists, as CorrectionTimerFunc signals through it.
  G_u32CorrectionFuncEventID = static_cast<uint32_t>(bit);
  const uint32_t ticks = CorrectionTicks(G_PowerLimitData.correctionMs);
  return _lx_TimerCreate(&G_SPMRCorrectionTimer, "CorrectionTimer", CorrectionTimerFunc, 0, ticks, 0, 0) == kLxSuccess;
}

// The verdict goes to *exceeded; the return value is 0 on every path. The limit itself is still
// allowed: at 500 W, 500 is within and 501 is over.
uint32_t PowerCheckPowerLimit(uint32_t* exceeded) {
  *exceeded = 0;
  // An inactive limit reads as not exceeded, which also makes SPMRCheckAndArm stop a running
  // countdown.
  if (G_PowerLimitData.activation != 1) return 0;
  const uint16_t current = CurrentWatts();
  if (PowerHookFunction hook = PowerMgrHookFuncHook) {
    const LimitCheckIn in{.zero = 0, .limit = G_PowerLimitData.limitWatts, .current = current, .reserved = {}};
    uint32_t out = 0;
    if (hook(kPowerReadLimitCheck, &in, &out, current) != kPowerHookNotHandled) {
      *exceeded = out;
      return 0;
    }
  }
  *exceeded = current > G_PowerLimitData.limitWatts ? 1 : 0;
  return 0;
}

void SPMRCheckAndArm() {
  uint32_t exceeded = 0;
  PowerCheckPowerLimit(&exceeded);
  const bool running = CorrectionTimerRunning();
  // An excess with the countdown already running changes nothing; restarting it at each sample
  // could keep it from ever running out.
  if (exceeded == 1 && !running) {
    if (PowerHookFunction hook = PowerOEMActionHookFuncHook) {
      uint32_t out = 0;
      hook(kPowerOEMArmed, nullptr, &out, 0);
    }
    // The count is loaded anew at each arming, so a correctionMs changed in the meantime takes
    // effect here.
    _lx_TimerChange(&G_SPMRCorrectionTimer, CorrectionTicks(G_PowerLimitData.correctionMs), 0);
    _lx_TimerActivate(&G_SPMRCorrectionTimer);
  } else if (exceeded != 1 && running) {
    _lx_TimerDeactivate(&G_SPMRCorrectionTimer);
  }
}

void CorrectionTimerFunc(uintptr_t /*input*/) { SetGPTaskEvent(G_u32CorrectionFuncEventID, kGPEventGroupHiSpeed); }

void CorrectionFuncImp(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  PowerGetPowerData();
  uint32_t exceeded = 0;
  PowerCheckPowerLimit(&exceeded);
  if (exceeded == 0) return;
  const uint8_t action = G_PowerLimitData.exceptionAction;
  if (DcmiModeOn()) {
    RunDcmiAction(action);
    _lx_TimerDeactivate(&G_SPMRCorrectionTimer);
    return;
  }
  // Outside DCMI mode the action value is not interpreted here: the hook gets it as it stands, and
  // without a hook even 00h or 11h ends in a power off.
  if (PowerOEMActionHookFuncHook != nullptr) {
    CallOEMAction(action);
  } else if (SetSystemPowerOff(kRestartCauseOEM) != kPwrMgrQueued) {
    LogEventFailure();
  }
}

uint32_t SPMRLogEventToSEL() {
  const uint16_t watts = CurrentWatts();
  SELRecord record{};
  record.u8RecordType = kSELRecordTypeSystemEvent;
  record.au8GeneratorID[0] = GetControllerAddress();
  record.au8GeneratorID[1] = 0x00;
  record.u8EvMRev = kEvMRevision;
  record.u8SensorType = kSensorTypePowerSupply;
  record.u8SensorNum = kSensorNumberPowerLimit;
  record.u8EventAttr = kEventTypeSensorSpecific;
  record.au8EventData[0] = kEventData1PowerLimit;
  // The watts go out low byte first: 291 W (0123h) is stored as 23h, 01h.
  record.au8EventData[1] = static_cast<uint8_t>(watts);
  record.au8EventData[2] = static_cast<uint8_t>(watts >> 8);
  return EmgrGenerateEvent(&record) == kCcOk ? kSPMROk : kSPMRFailed;
}
