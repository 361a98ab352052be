// The outbound half of the SOL packet engine: host characters collected by the UART-SOL driver straight into
// the packet, numbered 1-15, sent through the payload manager and sent again until the console ACKs them or
// the retries run out; and the ACK/NACK-only packets that answer the console's packets.
#include <cstring>

#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "ipmistack/lan_session.h"
#include "session/payload_manager.h"
#include "session/rmcpplus.h"
#include "sol/sol.h"
#include "sol/sol_config.h"

SOLOutboundHandler G_sSOLOutboundHandler{};

namespace {

SOLModifyDataHookFunc SOLModifyOutboundHookFunc = nullptr;

constexpr uint8_t kFillByte = 0xFF;
constexpr uint8_t kRetryCountMask = 0x07;
constexpr uint32_t kMinTimerPeriod = 1;
constexpr uint8_t kForceEncryption = 0x80;
constexpr uint8_t kForceAuthentication = 0x40;
// Copies of one packet that a busy session may refuse without spending a retry: a session that never frees
// still ends in the packet being given up.
constexpr uint8_t kFreeBusyCopies = 8;

SOLPacketHeader& HeaderOf(SOLOutboundHandler& out) { return *reinterpret_cast<SOLPacketHeader*>(out.packet); }

// Retries and interval from the SOL retry parameter, for every new packet and after every NACK.
void ReloadRetries(SOLOutboundHandler& out) {
  uint8_t length = 0;
  uint8_t retry[2] = {};
  GetSOLConfigRetry(&length, retry);
  out.retriesLeft = retry[0] & kRetryCountMask;
  out.retryInterval = retry[1];
  if (out.retryInterval != 0) _lx_TimerChange(&out.retryTimer, out.retryInterval, out.retryInterval);
}

void FillAckFields(SOLPacketHeader& header, uint32_t ackBits) {
  if (ackBits == 0) return;
  const SOLInboundHandler& in = G_sSOLInboundHandler;
  if ((ackBits & kSOLEventAck) != 0) {
    header.ackSequence = in.inProgress;
    header.acceptedCount = in.acceptedCount;
    header.status = static_cast<uint8_t>(header.status & ~kSOLStatusNack);
    return;
  }
  header.ackSequence = in.nackSequence;
  header.acceptedCount = 0;
  header.status |= kSOLStatusNack;
  if ((ackBits & kSOLEventNackUnavailable) != 0) {
    header.status |= kSOLStatusUnavailable;
  } else {
    header.status = static_cast<uint8_t>(header.status & ~kSOLStatusUnavailable);
  }
  if ((ackBits & kSOLEventNackBreak) != 0) header.status |= kSOLStatusDeassertDcdDsr;
}

uint32_t Send(const uint8_t* packet, uint16_t length, uint8_t flags, uint32_t waitMs) {
  PayloadOutRecord record{SOLGetSessionHandle(kSOLIdentifier), kPayloadTypeSol, flags, length, packet, waitMs};
  return PayloadMgrSendPayloadData(&record);
}

uint16_t PacketLength(const SOLOutboundHandler& out) { return static_cast<uint16_t>(out.count + kSOLHeaderBytes); }

bool RetryTimerRunning(SOLOutboundHandler& out) {
  char* name = nullptr;
  uint16_t active = 0;
  uint32_t remaining = 0;
  uint32_t reschedule = 0;
  LxTimer* next = nullptr;
  return _lx_TimerInfoGet(&out.retryTimer, &name, &active, &remaining, &reschedule, &next) == kLxSuccess && active != 0;
}

// A retry is due for a packet still outstanding whose wait ran out: the expiry stops the timer as it raises
// the event. An event taken after an ACK ended the wait, or after a newer packet started its own, is stale;
// acting on it would give up characters that were never sent, or spend the newer packet's retry.
bool RetryDue(SOLOutboundHandler& out) { return out.sequence != 0 && !RetryTimerRunning(out); }

// The characters are given up: the driver may collect the next ones.
void GiveUp(SOLOutboundHandler& out) {
  out.sequence = 0;
  out.count = 0;
  RawSOLCleanReceivedData(kSOLIdentifier);
}

// Without a retry interval nothing is waited for: the packet goes out a fixed number of times. The result is
// that of the first copy, the only one carrying the answer to the console.
uint32_t SendUnwaited(SOLOutboundHandler& out) {
  uint32_t result = 1;
  for (uint32_t attempt = 0; attempt < kSOLSendAttempts; ++attempt) {
    if (attempt > 0) _lx_ThreadSleep(1);
    result = Send(out.packet, PacketLength(out), out.payloadFlags, kSOLDataSendWaitMs);
    if (result == kSOLSent) break;
  }
  if (out.retriesLeft > 1) {
    SOLPacketHeader& header = HeaderOf(out);
    header.ackSequence = 0;
    header.acceptedCount = 0;
    header.status = static_cast<uint8_t>(header.status & ~kSOLStatusNack);
    for (uint8_t n = 1; n < out.retriesLeft; ++n) {
      Send(out.packet, PacketLength(out), out.payloadFlags, kSOLDataSendWaitMs);
    }
  }
  out.retriesLeft = 0;
  GiveUp(out);
  return result;
}

}  // namespace

uint32_t SOLOutboundHandlerCreate() {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  uint8_t length = 0;
  uint8_t retry[2] = {};
  GetSOLConfigRetry(&length, retry);
  out.retriesLeft = retry[0] & kRetryCountMask;
  out.retryInterval = retry[1];
  out.sequence = 0;
  out.lastSequence = 0;
  out.count = 0;
  out.payloadFlags = 0;
  std::memset(out.packet, kFillByte, sizeof out.packet);
  out.data = out.packet + kSOLHeaderBytes;
  const uint32_t period = out.retryInterval != 0 ? out.retryInterval : kMinTimerPeriod;
  _lx_TimerCreate(&out.retryTimer, "SOLOutboundTimer0", SOLOutboundTimerExpiry, kSOLIdentifier, period, period, 0);
  return 0;
}

uint32_t SOLOutboundHandlerInit(uint8_t /*identifier*/, uint8_t encrypt, uint8_t authenticate) {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  ReloadRetries(out);
  std::memset(out.packet, kFillByte, sizeof out.packet);
  uint32_t forceEncryption = 0;
  uint32_t forceAuthentication = 0;
  CheckSOLEncryptStatus(&forceEncryption, &forceAuthentication);
  out.payloadFlags = 0;
  if (forceEncryption != 0 || encrypt != 0) out.payloadFlags |= kSOLPayloadEncrypt;
  if (forceAuthentication != 0 || authenticate != 0) out.payloadFlags |= kSOLPayloadAuthenticate;
  return 0;
}

uint32_t SOLOutboundHandlerReset(uint8_t /*identifier*/) {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  out.sequence = 0;
  out.lastSequence = 0;
  out.count = 0;
  out.payloadFlags = 0;
  out.lastCopyRefused = 0;
  out.busyCopies = 0;
  _lx_TimerDeactivate(&out.retryTimer);
  return 0;
}

uint32_t SOLOutboundSendData(uint8_t /*identifier*/, uint8_t mode, uint8_t retry, uint32_t ackBits) {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  if (mode == kSOLSendNew) {
    uint16_t collected = 0;
    const uint32_t result = RawSOLDataGet(kSOLIdentifier, &collected);
    if (result != kRawOk) return result;
    if (collected == 0 && ackBits == 0) return kSOLSent;
    ReloadRetries(out);
    // Without characters the packet only carries the ACK bits: it takes no sequence number.
    out.count = static_cast<uint8_t>(collected > kSOLOutboundPayloadSize ? kSOLOutboundPayloadSize : collected);
    if (out.count != 0) {
      out.lastSequence = static_cast<uint8_t>(out.lastSequence % kSOLMaxSequence + 1);
      out.sequence = out.lastSequence;
      out.busyCopies = 0;
    }
  } else if (retry != 0) {
    if (!RetryDue(out)) return ackBits == 0 ? kSOLSent : SOLOutboundSendAckNack(kSOLIdentifier, ackBits);
    // A copy that never left spends no retry: the one going now takes its place.
    const bool lastCopyWent = out.lastCopyRefused == 0;
    if (lastCopyWent && out.retriesLeft == 0) {
      GiveUp(out);
      if (ackBits == 0) return kSOLSent;
    } else if (lastCopyWent) {
      --out.retriesLeft;
    }
  } else {
    ReloadRetries(out);
  }

  SOLPacketHeader& header = HeaderOf(out);
  header = SOLPacketHeader{};
  if (SOLModifyOutboundHookFunc != nullptr) {
    SOLModifyOutboundHookFunc(&out.count, out.data, 0);
  }
  header.sequence = out.sequence;
  FillAckFields(header, ackBits);
  if (out.retryInterval == 0) return SendUnwaited(out);
  const uint32_t result = Send(out.packet, PacketLength(out), out.payloadFlags, kSOLDataSendWaitMs);
  // The session is busy while its receive thread hands us a console packet and waits for our semaphore,
  // which we hold: such a copy is sent again by the retry timer.
  out.lastCopyRefused = 0;
  if (result == kSessionBusy && out.busyCopies < kFreeBusyCopies) {
    out.lastCopyRefused = 1;
    ++out.busyCopies;
  }
  // Only a packet with characters waits for an ACK.
  if (out.sequence != 0) _lx_TimerActivate(&out.retryTimer);
  return result;
}

uint32_t SOLOutboundSendAckNack(uint8_t /*identifier*/, uint32_t ackBits) {
  SOLPacketHeader header{};
  FillAckFields(header, ackBits);
  uint8_t packet[kSOLHeaderBytes] = {header.sequence, header.ackSequence, header.acceptedCount, header.status};
  // A failed answer stays due with the same bits: the task sends it again on its next tick, and the inbound
  // record it names stays until it has gone.
  return Send(packet, sizeof packet, G_sSOLOutboundHandler.payloadFlags, kSOLAckSendWaitMs);
}

void SOLOutboundFree(uint8_t /*identifier*/, uint8_t sequence, uint8_t count) {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  // Sequence 0 is no packet: the characters collected meanwhile have not been sent.
  if (out.sequence == 0 || sequence != out.sequence || count != out.count) return;
  _lx_TimerDeactivate(&out.retryTimer);
  RawSOLCleanReceivedData(kSOLIdentifier);
  out.sequence = 0;
  out.count = 0;
}

void SOLOutboundFlush(uint8_t /*identifier*/) {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  _lx_TimerDeactivate(&out.retryTimer);
  // The packet is forgotten with its characters: a retry due already carries no stale characters.
  out.sequence = 0;
  out.count = 0;
  RawSOLFlushReceivedData(kSOLIdentifier);
}

void SOLOutboundHandlerSetAuthConfig(uint8_t /*identifier*/, uint8_t authentication) {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  if ((authentication & kForceEncryption) != 0) out.payloadFlags |= kSOLPayloadEncrypt;
  if ((authentication & kForceAuthentication) != 0) out.payloadFlags |= kSOLPayloadAuthenticate;
}

void SOLOutboundHandlerSuspResumeEncrypt(uint8_t /*identifier*/, uint8_t suspend) {
  uint32_t forceEncryption = 0;
  uint32_t forceAuthentication = 0;
  CheckSOLEncryptStatus(&forceEncryption, &forceAuthentication);
  if (forceEncryption != 0) return;
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  if (suspend != 0) {
    out.payloadFlags = static_cast<uint8_t>(out.payloadFlags & ~kSOLPayloadEncrypt);
  } else {
    out.payloadFlags |= kSOLPayloadEncrypt;
  }
}

uint8_t* GetOutboundBuffer(uint8_t /*identifier*/) { return G_sSOLOutboundHandler.data; }

void SOLOutboundTimerExpiry(uintptr_t /*identifier*/) {
  _lx_TimerDeactivate(&G_sSOLOutboundHandler.retryTimer);
  _lx_EventFlagsSet(&G_txSOLEvent, kSOLEventRetry, kLxOr);
}

void SOLModifyOutboundRegisterHookFunction(SOLModifyDataHookFunc hook) { SOLModifyOutboundHookFunc = hook; }
