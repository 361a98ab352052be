// The SOL event task "SOLTask0": it owns the SOL semaphore and event flags, follows the host's power, closes
// SOL when its session ends, and runs the outbound side of the packet engine with the ACKs and NACKs due.
#include <utility>

#include "ipmistack/sol.h"
#include "serial/serial_mux.h"
#include "sol/sol.h"
#include "sol/sol_config.h"

namespace {

constexpr uint32_t kEntryInputMask = 0xFF;
constexpr uint32_t kAllEvents = 0xFFFFFFFFu;
constexpr LxWaitOption kAnswerRetryTicks = 1;
// The answers (event bits) still due after a wake: none.
constexpr uint32_t kNothingDue = 0;

void FollowPower(uint32_t events) {
  if ((events & kSOLEventPowerOn) != 0) SOLSetPowerStatus(kSOLIdentifier, 0);
  if ((events & kSOLEventPowerOff) != 0) {
    SOLSetPowerStatus(kSOLIdentifier, 1);
    SOLPowerOffSetSetInProgress();
  }
  if ((events & kSOLEventHardReset) != 0) {
    SOLSetPowerStatus(kSOLIdentifier, 0);
    SOLPowerOffSetSetInProgress();
  }
}

// The answers that travelled in a data packet: a failed send keeps them all due; once an ACK has gone, the
// next console packet may be taken.
uint32_t AnswersSent(uint32_t result, uint32_t ackBits) {
  if (ackBits == 0) return kNothingDue;
  if (result != kSOLSent) return ackBits;
  if ((ackBits & kSOLEventAck) != 0) SOLInboundFree(kSOLIdentifier);
  return kNothingDue;
}

// One wake of the packet engine; the result is the answers whose send failed and which stay due.
uint32_t RunEngine(uint32_t events) {
  const uint32_t ackBits = events & kSOLAckEventMask;
  bool dataRan = true;
  uint32_t result = 0;
  if ((events & kSOLEventOutboundData) != 0) {
    result = SOLOutboundSendData(kSOLIdentifier, kSOLSendNew, 0, ackBits);
  } else if ((events & kSOLEventResend) != 0) {
    result = SOLOutboundSendData(kSOLIdentifier, kSOLSendAgain, 0, ackBits);
  } else if ((events & kSOLEventRetry) != 0) {
    result = SOLOutboundSendData(kSOLIdentifier, kSOLSendAgain, 1, ackBits);
  } else {
    dataRan = false;
  }
  if (dataRan) {
    // An ACK that travelled in the data packet is followed by an empty packet.
    if ((events & kSOLEventAck) != 0) SOLOutboundSendAckNack(kSOLIdentifier, 0);
    return AnswersSent(result, ackBits);
  }
  if ((events & kSOLEventAck) != 0) {
    // NACK bits of the same wake are not sent with an ACK.
    if (SOLOutboundSendAckNack(kSOLIdentifier, kSOLEventAck) != kSOLSent) return kSOLEventAck;
    SOLInboundFree(kSOLIdentifier);
    return kNothingDue;
  }
  if (ackBits != 0 && SOLOutboundSendAckNack(kSOLIdentifier, ackBits) != kSOLSent) return ackBits;
  return kNothingDue;
}

uint32_t HandleWake(uint32_t events) {
  FollowPower(events);
  if (IsInSOL(kSOLIdentifier) == 0) return kNothingDue;
  if ((events & kSOLEventSessionClosed) != 0) {
    SOLTimeOutOutSOL(kSOLIdentifier);
    return kNothingDue;
  }
  // A mux switch to the system that could not close SOL itself; an activation since then moved the mux back.
  if ((events & kSOLEventForcedOut) != 0 && G_sSOLSer.currentPosition != kMuxPositionSol) {
    SOLForceOutSOLImpl(kSOLIdentifier);
    return kNothingDue;
  }
  return RunEngine(events);
}

}  // namespace

void SOLEventHandlerTask(uintptr_t input) {
  if ((input & kEntryInputMask) != kSOLTaskEntryInput) return;
  if (_lx_SemaphoreCreate(&G_txSOLSemaphore, "SOLSemaphore0", 1) != kLxSuccess) return;
  if (_lx_EventFlagsCreate(&G_txSOLEvent, "SOLTask0") != kLxSuccess) return;
  // Answers whose send failed. They go again on the next tick, not at once: the session layer refuses while
  // its receive thread holds the session and waits for our semaphore, and retrying without a pause would
  // keep that semaphore from it.
  uint32_t due = kNothingDue;
  for (;;) {
    uint32_t events = 0;
    const LxWaitOption wait = due != kNothingDue ? kAnswerRetryTicks : kLxWaitForever;
    const LxStatus got = _lx_EventFlagsGet(&G_txSOLEvent, kAllEvents, kLxOrClear, &events, wait);
    if (got != kLxSuccess && due == kNothingDue) continue;
    if (got != kLxSuccess) events = 0;
    events |= std::exchange(due, kNothingDue);
    if (_lx_SemaphoreGet(&G_txSOLSemaphore, kLxWaitForever) != kLxSuccess) continue;
    due = HandleWake(events);
    _lx_SemaphorePut(&G_txSOLSemaphore);
  }
}
