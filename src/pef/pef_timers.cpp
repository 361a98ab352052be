// PEF's timers and its reaction to host power changes: the acknowledgement time-out, the startup delays that
// hold actions and alerts back after a start, a power-on or a reset, and the postponement expiry. Expiry
// functions run on the timer thread, so they take "PEF" only without waiting and hand work to the state
// machine's event.
#include "channel/log_texts.h"
#include "core/log.h"
#include "ipmistack/power.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "pef/pef_commands.h"

LxTimer G_sPEFAcknowledgeTimer = nullptr;
LxTimer G_sPEFStartupTimer = nullptr;
LxTimer G_sPEFAlertStartupTimer = nullptr;
LxTimer G_sPEFDftAcknowledgeTimer = nullptr;

namespace {

constexpr uint32_t kTicksPerSecond = 100;

void LogFailure(const char* function, const char* text) {
  LogTrace(kLogSyslog, kLogError, kPEFLogSource, function, static_cast<int16_t>(__LINE__), LogFormat("%s", text));
}

void AcknowledgeTimedOut() {
  const SemaphoreGuard lock(G_sPEFSemaphore, kLxNoWait);
  if (!lock) {
    LogFailure("PEFTimeout", kTextSemaphoreFailure);
    return;
  }
  _lx_TimerDeactivate(&G_sPEFAcknowledgeTimer);
  const uint8_t state = G_u8PEFState;
  if (state == kPEFStateAwaitAck || state == kPEFStateAwaitRetryAck) {
    G_u8PEFState = kPEFStateRetry;
    G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagAlertSucceeded);
  } else {
    G_u8PEFState = kPEFStateFinish;
  }
  if (!PEFRaiseStateMachine()) {
    G_u8PEFState = kPEFStateFinish;
    G_u8PEFFlags |= kPEFFlagEventInProgress;
  }
}

// Only an event that waits for the delay goes back to its actions: in any other state the event is past them
// (or not yet matched), and acting now would repeat them or act on the previous event's matches. An event
// whose alerts are decided waits in the same state only for its last acknowledgement timer; sent back, it
// would send its alerts again.
void DelayOver(uint8_t flag) {
  G_u8PEFFlags &= static_cast<uint8_t>(~flag);
  if ((G_u8PEFFlags & kPEFFlagEventInProgress) == 0 || (G_u8PEFFlags & kPEFFlagAlertDecided) != 0) return;
  uint8_t waiting = kPEFStateWait;
  if (!G_u8PEFState.compare_exchange_strong(waiting, kPEFStateActions)) return;
  if (!PEFRaiseStateMachine()) G_u8PEFState = kPEFStateFinish;
}

bool StartDelay(LxTimer& timer, uint8_t controlBit, size_t delayOffset, uint8_t flag) {
  const uint8_t seconds = PEFStartupDelaySeconds(delayOffset);
  if ((PEFControl() & controlBit) == 0 || seconds == 0) {
    G_u8PEFFlags &= static_cast<uint8_t>(~flag);
    return true;
  }
  if (_lx_TimerDeactivate(&timer) != kLxSuccess ||
      _lx_TimerChange(&timer, seconds * kTicksPerSecond, 0) != kLxSuccess || _lx_TimerActivate(&timer) != kLxSuccess) {
    return false;
  }
  G_u8PEFFlags |= flag;
  return true;
}

void RestartDelays() {
  if (!PEFStartStartupDelays()) LogFailure("PEFOnPowerStateChange", kTextTimerFailure);
}

}  // namespace

void PEFTimeout(uintptr_t input) {
  switch (input) {
    case kPEFTimeoutAcknowledge:
      return AcknowledgeTimedOut();
    case kPEFTimeoutStartup:
      return DelayOver(kPEFFlagStartupDelay);
    case kPEFTimeoutAlertStartup:
      return DelayOver(kPEFFlagAlertStartupDelay);
    case kPEFTimeoutPostpone:
      return PEFPostponeExpiry();
    case kPEFTimeoutDefaultAcknowledge:
      _lx_TimerDeactivate(&G_sPEFDftAcknowledgeTimer);
      PEFRaiseDefaultAckTimeout();
      return;
    default:
      return;
  }
}

uint32_t PEFStartStartupDelay() {
  const bool started =
      StartDelay(G_sPEFStartupTimer, kPEFControlStartupDelay, kPEFStartupDelayOffset, kPEFFlagStartupDelay);
  return started ? kPEFDelayOk : kPEFDelayTimerFailed;
}

uint32_t PEFStartAlertStartupDelay() {
  const bool started = StartDelay(G_sPEFAlertStartupTimer, kPEFControlAlertStartupDelay, kPEFAlertStartupDelayOffset,
                                  kPEFFlagAlertStartupDelay);
  return started ? kPEFDelayOk : kPEFDelayTimerFailed;
}

// Both delays are started even when the first one fails, the startup delay first.
bool PEFStartStartupDelays() {
  const bool startup = PEFStartStartupDelay() == kPEFDelayOk;
  const bool alert = PEFStartAlertStartupDelay() == kPEFDelayOk;
  return startup && alert;
}

void PEFOnPowerStateChange(uint8_t code) {
  switch (code) {
    case kPowerStateChangeOff:
      PEFResetSetInProgress();
      PEFCancelPostpone();
      return;
    case kPowerStateChangeOn:
      RestartDelays();
      return;
    case kPowerStateChangeResetDone:
      PEFResetSetInProgress();
      PEFCancelPostpone();
      RestartDelays();
      return;
    default:
      return;
  }
}
