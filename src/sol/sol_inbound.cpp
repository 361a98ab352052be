// The inbound half of the SOL packet engine: console packets from the session holding SOL, their ACKs and
// NACKs of our packets, the line controls, and the characters handed to the UART-SOL driver for the host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "ipmistack/hal.h"
#include "power/power_manager.h"
#include "sol/sol.h"

SOLInboundHandler G_sSOLInboundHandler{};

namespace {

SOLModifyDataHookFunc SOLModifyInboundHookFunc = nullptr;

constexpr uint8_t kFillByte = 0xFF;
constexpr uint8_t kReservedSequenceBits = 0xF0;
// Line-control levels of the driver.
constexpr uint32_t kRtsDeassert = 0;
constexpr uint32_t kRtsAssert = 1;
constexpr uint32_t kDcdDsrDeassert = 1;
constexpr uint32_t kDcdDsrAssert = 0;

void RaiseEvents(uint32_t events) { _lx_EventFlagsSet(&G_txSOLEvent, events, kLxOr); }

// A console packet that cannot be taken is NACKed under its own sequence number.
void Nack(uint8_t sequence, uint32_t events) {
  G_sSOLInboundHandler.nackSequence = sequence;
  RaiseEvents(events);
}

}  // namespace

uint32_t SOLInboundHandlerCreate() {
  SOLInboundHandler& in = G_sSOLInboundHandler;
  in.inProgress = 0;
  in.lastAccepted = 0;
  in.acceptedCount = 0;
  in.nackSequence = 0;
  in.lineState = 0;
  in.hostPoweredOff = GetSystemPowerStatus() == kHostPowerOff ? 1 : 0;
  std::memset(in.data, kFillByte, sizeof in.data);
  if (_lx_TimerCreate(&in.breakTimer, "SerBreakTimer0", SOLUnsetBreak, kSOLIdentifier, kSOLBreakTicks, kSOLBreakTicks,
                      0) != kLxSuccess) {
    std::printf("%s:%d, Failed to call tx_timer_create().\n", __FILE__, __LINE__);
  }
  return 0;
}

uint32_t SOLInboundHandlerInit(uint8_t /*identifier*/) {
  std::memset(G_sSOLInboundHandler.data, kFillByte, sizeof G_sSOLInboundHandler.data);
  return 0;
}

uint32_t SOLInboundHandlerReset(uint8_t /*identifier*/) {
  SOLInboundHandler& in = G_sSOLInboundHandler;
  in.inProgress = 0;
  in.lastAccepted = 0;
  in.acceptedCount = 0;
  in.lineState = 0;
  return 0;
}

void SOLInboundIntake(const uint8_t* packet, uint16_t length) {
  ByteReader reader(packet, length);
  const SOLPacketHeader header{
      .sequence = reader.U8(), .ackSequence = reader.U8(), .acceptedCount = reader.U8(), .status = reader.U8()};
  if (!reader.Ok() || length <= kSOLHeaderBytes - 1) return;
  if ((header.sequence & kReservedSequenceBits) != 0) return;
  const uint16_t characters = static_cast<uint16_t>(length - kSOLHeaderBytes);
  if (characters > 0 && header.sequence == 0) return;

  SOLInboundRecAckNack(kSOLIdentifier, header.status & kSOLStatusNack, header.ackSequence, header.acceptedCount);
  SOLInboundRecRTS(kSOLIdentifier, header.status & kSOLStatusDeassertCts);
  SOLInboundRecDCDDSR(kSOLIdentifier, header.status & kSOLStatusDeassertDcdDsr);
  SOLInboundRecDropInbound(kSOLIdentifier, header.status & kSOLStatusDropInbound);
  SOLInboundRecFlushOutbound(kSOLIdentifier, header.status & kSOLStatusFlushOutbound);

  if ((header.status & kSOLStatusBreak) != 0) {
    // A break request's characters are not delivered; the NACK tells the console so.
    RawSOLSetBreak(kSOLIdentifier, 1);
    _lx_TimerActivate(&G_sSOLInboundHandler.breakTimer);
    if (header.sequence != 0) Nack(header.sequence, kSOLEventNackBreak | kSOLEventNack);
    return;
  }
  // More than 255 characters cannot be counted in the header's byte; such a packet is refused as too long.
  const uint8_t count = static_cast<uint8_t>(std::min<uint16_t>(characters, kSOLInboundPayloadSize + 1));
  SOLInboundRecData(kSOLIdentifier, header.sequence, reader.Rest().data(), count);
}

void SOLInboundRecAckNack(uint8_t /*identifier*/, uint8_t nack, uint8_t sequence, uint8_t count) {
  SOLOutboundHandler& out = G_sSOLOutboundHandler;
  if (sequence == 0 || sequence != out.sequence) return;
  if (nack != 0) {
    _lx_TimerDeactivate(&out.retryTimer);
    _lx_ThreadSleep(kSOLNackPauseTicks);
    RaiseEvents(kSOLEventResend);
    return;
  }
  if (count == out.count) {
    _lx_TimerDeactivate(&out.retryTimer);
    RawSOLCleanReceivedData(kSOLIdentifier);
    out.sequence = 0;
    out.count = 0;
    return;
  }
  if (count == 0) {
    if (out.retriesLeft > 0) {
      _lx_TimerDeactivate(&out.retryTimer);
      _lx_TimerActivate(&out.retryTimer);
      return;
    }
    out.sequence = 0;
    out.count = 0;
    RawSOLCleanReceivedData(kSOLIdentifier);
    return;
  }
  // A partial ACK: the whole packet goes again.
  _lx_TimerDeactivate(&out.retryTimer);
  RaiseEvents(kSOLEventResend);
}

void SOLInboundRecRTS(uint8_t /*identifier*/, uint8_t bit) {
  SOLInboundHandler& in = G_sSOLInboundHandler;
  if ((in.lineState & kSOLStatusDeassertCts) == bit) return;
  in.lineState = static_cast<uint8_t>((in.lineState & ~kSOLStatusDeassertCts) | bit);
  RawSOLSetRTS(kSOLIdentifier, bit != 0 ? kRtsDeassert : kRtsAssert);
}

void SOLInboundRecDCDDSR(uint8_t /*identifier*/, uint8_t bit) {
  SOLInboundHandler& in = G_sSOLInboundHandler;
  if ((in.lineState & kSOLStatusDeassertDcdDsr) == bit) return;
  in.lineState = static_cast<uint8_t>((in.lineState & ~kSOLStatusDeassertDcdDsr) | bit);
  RawSOLSetDCDandDSR(kSOLIdentifier, bit != 0 ? kDcdDsrDeassert : kDcdDsrAssert);
}

void SOLInboundRecDropInbound(uint8_t /*identifier*/, uint8_t bit) {
  if (bit == 0) return;
  RawSOLDropTransmitData(kSOLIdentifier);
  G_sSOLInboundHandler.inProgress = 0;
}

void SOLInboundRecFlushOutbound(uint8_t identifier, uint8_t bit) {
  if (bit == 0) return;
  RawSOLFlushReceivedData(kSOLIdentifier);
  SOLOutboundFlush(identifier);
}

void SOLInboundRecData(uint8_t identifier, uint8_t sequence, const uint8_t* data, uint8_t count) {
  SOLInboundHandler& in = G_sSOLInboundHandler;
  if (identifier != kSOLIdentifier || sequence == 0 || count == 0) return;
  if (in.hostPoweredOff != 0 && IsInCLI(identifier) == 0) {
    Nack(sequence, kSOLEventNackUnavailable);
    return;
  }
  // The packet being written is not restarted: its characters are already on their way to the host, and
  // writing them again would duplicate them. The console resends the NACKed packet later.
  if (in.inProgress != 0) {
    // The console repeating the packet being written has not had its ACK yet: the ACK follows when the write
    // ends. A NACK would read as "nothing accepted", and the console would send the characters once more.
    if (sequence != in.inProgress) Nack(sequence, kSOLEventNack);
    return;
  }
  if (count > kSOLInboundPayloadSize) {
    Nack(sequence, kSOLEventNack);
    return;
  }
  // A repeat of a packet already written (its ACK was lost): ACK it again with the count it was accepted
  // with, so that the console does not send its characters once more.
  if (sequence == in.lastAccepted) {
    in.inProgress = sequence;
    RaiseEvents(kSOLEventAck);
    return;
  }
  uint8_t hostCount = count;
  std::memcpy(in.data, data, count);
  if (SOLModifyInboundHookFunc != nullptr) {
    SOLModifyInboundHookFunc(&hostCount, in.data, 0);
    hostCount = std::min<uint8_t>(hostCount, kSOLInboundPayloadSize);
  }
  in.inProgress = sequence;
  in.lastAccepted = sequence;
  in.acceptedCount = count;
  if (hostCount == 0) {
    RaiseEvents(kSOLEventAck);  // the hook took everything: nothing to write, the ACK is due at once
    return;
  }
  RawSOLDataSend(kSOLIdentifier, hostCount);
}

void SOLInboundFree(uint8_t /*identifier*/) { G_sSOLInboundHandler.inProgress = 0; }

void SetInBoundNackSeq(uint8_t /*identifier*/, uint8_t sequence) { G_sSOLInboundHandler.nackSequence = sequence; }

void SOLSetPowerStatus(uint8_t /*identifier*/, uint8_t off) { G_sSOLInboundHandler.hostPoweredOff = off; }

uint8_t* GetInBoundBuffer(uint8_t /*identifier*/) { return G_sSOLInboundHandler.data; }

LxTimer* GetSerBreakTimer(uint8_t /*identifier*/) { return &G_sSOLInboundHandler.breakTimer; }

void SOLUnsetBreak(uintptr_t /*identifier*/) {
  RawSOLSetBreak(kSOLIdentifier, 0);
  _lx_TimerDeactivate(&G_sSOLInboundHandler.breakTimer);
}

void SOLModifyInboundRegisterHookFunction(SOLModifyDataHookFunc hook) { SOLModifyInboundHookFunc = hook; }
