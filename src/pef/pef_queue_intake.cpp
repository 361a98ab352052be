// PEFGo: whether PEF takes a record now, later or not at all; taken records are queued and the state machine
// is started, or left to the event in progress or to the postponement timer. Runs on the event receiver's
// callers and on the low-speed event task; the flags and state it changes are atomic because the timer
// thread changes them too.
#include "channel/log_texts.h"
#include "core/deferred.h"
#include "core/log.h"
#include "core/services.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_queue.h"
#include "sel/sel.h"

namespace {

constexpr const char* kLogSource = "../../src/cdf/emgr/PEFQueue.c";
constexpr LxWaitOption kPEFSemaphoreWaitTicks = 3;
constexpr uint32_t kLowSpeedGroup = 1;

// A registration that failed leaves FFFFFFFFh, and raising that would run every callback of the group.
bool RaiseLowSpeed(uint32_t bit) {
  if (bit == kPEFNoEventBit || bit == static_cast<uint32_t>(kGPEventRegisterFailed)) return false;
  return SetGPTaskEvent(bit, kLowSpeedGroup) == kGPEventSet;
}

// The queued record will never be worked on: drop it and let the receiver go on with the next.
uint32_t DropQueuedAndGoOn() {
  PEFQueueDeleteFirstRecord();
  PEFNotifyEventRcvr();
  return kPEFGoQueuedWaiting;
}

// Restarts "PEFPostpone" for the whole countdown, one-shot.
uint32_t RestartPostponement() {
  const uint32_t ticks = G_u8PEFPostponeCountdown.load() * kPEFPostponeTicksPerSecond;
  if (_lx_TimerChange(&G_sPEFPostponeTimer, ticks, 0) != kLxSuccess) return kPEFGoTimerFailed;
  if (_lx_TimerActivate(&G_sPEFPostponeTimer) != kLxSuccess) return DropQueuedAndGoOn();
  return kPEFGoQueuedWaiting;
}

bool AtOrBefore(uint16_t id, uint16_t processed) {
  if (processed == kSELRecordIDLast) return false;
  return id == processed || CompareSELRecordID(id, processed) == kSELCompareFirstOlder;
}

uint32_t JoinEventInProgress() {
  if (G_u8PEFPostponeCountdown != kPEFPostponeNone && G_bPEFSoftwareIDUpdated) {
    const uint32_t restarted = RestartPostponement();
    if (restarted != kPEFGoQueuedWaiting) return restarted;
    G_bPEFSoftwareIDUpdated = false;
  }
  return kPEFGoQueuedWaiting;
}

uint32_t StartStateMachine() {
  G_u8PEFFlags |= kPEFFlagEventInProgress;
  G_u8PEFState = kPEFStateFetch;
  if (RaiseLowSpeed(G_u32PEFStateMachineEventBit)) return kPEFGoQueued;
  G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagEventInProgress);
  G_u8PEFState = kPEFStateFinish;
  return DropQueuedAndGoOn();
}

// A postponement is armed: what software or the BMC already handled is dropped; the rest waits for the
// timer, whose expiry starts the state machine.
uint32_t WaitForPostponement(uint16_t id) {
  if (AtOrBefore(id, G_u16PEFLastSoftwareProcessedID) || AtOrBefore(id, G_u16PEFLastBMCProcessedID)) {
    PEFQueueDeleteFirstRecord();
    PEFNotifyEventRcvr();
    return kPEFGoAlreadyDone;
  }
  const uint32_t restarted = RestartPostponement();
  if (restarted != kPEFGoQueuedWaiting) return restarted;
  G_u8PEFFlags |= kPEFFlagEventInProgress;
  G_u8PEFState = kPEFStateFetch;
  return kPEFGoQueuedWaiting;
}

uint32_t CountAsProcessedByBMC(uint32_t origin, SELRecord* record) {
  if (origin != kPEFOriginSEL) SetSELRecordID(*record, kSELRecordIDNone);
  if (_lx_SemaphoreGet(&G_sPEFSemaphore, kPEFSemaphoreWaitTicks) == kLxSuccess) {
    PEFSetLastProcessedEventIDInternal(record, 1);
  } else {
    LogTrace(kLogSyslog, kLogError, kLogSource, "PEFSetLastProcessedEventIDInternal", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextSemaphoreFailure));
  }
  PEFNotifyEventRcvr();
  return kPEFGoDisabled;
}

}  // namespace

uint32_t PEFGo(uint32_t origin, SELRecord* record) {
  if ((G_u8PEFFlags & kPEFFlagReady) == 0) return kPEFGoNotReady;
  if (G_u8PEFPostponeCountdown == kPEFPostponeTempDisable) return kPEFGoPostponed;
  if (IsInManufacturingTestMode() != 0 || !G_bPEFEnabled) return CountAsProcessedByBMC(origin, record);

  if (AddPEFQueue(origin, record) != kPEFQueueOk) return kPEFGoQueueRefused;
  if ((G_u8PEFFlags & kPEFFlagEventInProgress) != 0) return JoinEventInProgress();
  if (G_u8PEFPostponeCountdown == kPEFPostponeNone) return StartStateMachine();
  return WaitForPostponement(SELRecordID(*record));
}

uint32_t PEFNotifyEventRcvr() { return RaiseLowSpeed(G_u32PEFEventRcvrEventBit) ? kPEFNotified : kPEFNotifyFailed; }

uint32_t PEFSetLastProcessedEventIDInternal(const SELRecord* record, uint32_t release) {
  const uint16_t id = SELRecordID(*record);
  if (id != kSELRecordIDLast) {
    G_u16PEFLastBMCProcessedID = id;
    if (PEFOftenConfigUpdate(kPEFOftenBMCOffset) != kPEFRecordOk) {
      if (release == 1) _lx_SemaphorePut(&G_sPEFSemaphore);
      return kPEFRecordFailed;
    }
    G_bPEFBMCIDUpdated = true;
  } else {
    G_u16PEFLastBMCProcessedID = kSELRecordIDNone;
  }
  if ((G_u8PEFFlags & kPEFFlagEventInProgress) != 0 &&
      G_u16PEFLastSoftwareProcessedID == SELRecordID(G_sPEFCurrentRecord)) {
    PEFNotifyEventRcvr();
  }
  if (release == 1) _lx_SemaphorePut(&G_sPEFSemaphore);
  return kPEFRecordOk;
}
