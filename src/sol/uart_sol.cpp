// The UART-SOL driver: port records, the receive timer that swaps the hardware's halves and decides when a
// packet's worth is ready, the refill after the engine delivered a packet, and the transmit side that feeds
// the console's characters to the hardware.
#include "sol/uart_sol.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "ipmistack/uart.h"
#include "os/guards.h"
#include "platform/host_application.h"
#include "platform/platform_hal.h"
#include "platform/uart_hardware.h"

HwchUARTSOLPort G_phwchUARTSOL[kUARTSOLMaxPorts];
uint8_t G_au8hwchUARTSOLPortToID[kUARTSOLHardwarePorts] = {kUARTSOLNoPort, kUARTSOLNoPort, kUARTSOLNoPort};
uint8_t G_au8hwchExtUARTSOLPortToID[kUARTSOLExternalPorts] = {kUARTSOLNoPort, kUARTSOLNoPort, kUARTSOLNoPort,
                                                              kUARTSOLNoPort};
uint32_t G_u32Impl_Counter = 0;
uint32_t G_u32Clean_Counter = 0;

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kFlowControlShift = 8;
constexpr uint8_t kFlowControlMask = 0x03;
constexpr uint8_t kLowByte = 0xFF;
constexpr uint32_t kDebugValueBytes = 32;
constexpr char kDebugSection[] = "HWCH_UARTSOL_DEBUG";
constexpr char kDebugKey[] = "debug_flags";

uint8_t S_u8SOLRxPendingEvent = 0;
uint8_t S_u8UARTSOLDebug = 0;
uint32_t S_u32UARTSOLReadyCount = 0;

bool ConsoleRedirected() { return G_bConsoleRedirEnable == 1; }

HwchUARTSOLPort* PortRecord(uint8_t index) { return index < kUARTSOLMaxPorts ? &G_phwchUARTSOL[index] : nullptr; }

uint8_t* PortMapSlot(uint8_t hardwarePort) {
  if ((hardwarePort & kUARTSOLExternalBit) != 0) {
    const uint8_t external = hardwarePort & ~kUARTSOLExternalBit;
    return external < kUARTSOLExternalPorts ? &G_au8hwchExtUARTSOLPortToID[external] : nullptr;
  }
  return hardwarePort < kUARTSOLHardwarePorts ? &G_au8hwchUARTSOLPortToID[hardwarePort] : nullptr;
}

HwchUARTSOLPort* PortByHardware(uint8_t hardwarePort) {
  const uint8_t* slot = PortMapSlot(hardwarePort);
  return slot == nullptr ? nullptr : PortRecord(*slot);
}

void Raise(const HwchUARTSOLPort& p, uint32_t mask) {
  if (p.events != nullptr && *p.events != nullptr) _lx_EventFlagsSet(p.events, mask, kLxOr);
}

void ReadDebugSetting() {
  char value[kDebugValueBytes] = {};
  uint32_t size = sizeof value;
  const bool found =
      HWGetConfigureValue(kDebugSection, sizeof kDebugSection - 1, kDebugKey, sizeof kDebugKey - 1, value, &size) == 0;
  S_u8UARTSOLDebug = found && size >= 2 && value[0] == 'o' && value[1] == 'n' ? 1 : 0;
}

// The transmitter runs while characters wait and the peer lets it; the caller holds txLock.
void TransmitCheck(HwchUARTSOLPort& p) {
  if (p.tx.next >= p.tx.end) return;
  UARTHWTxEnable(p.hardwarePort, UARTHWGetCTSSignal(p.hardwarePort) == 0 ? 1 : 0);
}

// More than the high-water mark waiting in the hardware's half: hold the host back.
void HoldBackWhenFull(const HwchUARTSOLPort& p) {
  uint16_t waiting = 0;
  if (UARTHWRxBufHasData(p.hardwarePort, &waiting) == kUARTHWRxDataWaits && waiting > kUARTSOLRtsHighWater) {
    UARTHWSetRTSSignal(p.hardwarePort, 0);
  }
}

// Gives the half that was copied out back to the hardware and copies what the hardware received.
void TakeHardwareHalf(HwchUARTSOLPort& p, uint32_t tag) {
  uint16_t received = 0;
  UARTHWSetRTSSignal(p.hardwarePort, 0);
  UARTHWSetRxBuf(p.hardwarePort, p.halves[p.rx.otherHalf], &received, tag);
  UARTHWSetRTSSignal(p.hardwarePort, 1);
  UARTSOLRxBufSwapCopy(&p.rx, p.halves, received);
}

void ReportReady(HwchUARTSOLPort& p) {
  S_u8SOLRxPendingEvent = 1;
  if (S_u8UARTSOLDebug != 0 && ++S_u32UARTSOLReadyCount % kUARTSOLDebugWithholdEvery == 0) return;
  Raise(p, p.receiveMask);
}

void TickWhileReady(HwchUARTSOLPort& p) {
  HoldBackWhenFull(p);
  if (S_u8SOLRxPendingEvent == 0) return;
  if (S_u8SOLRxPendingEvent <= kUARTSOLPendingReraiseTicks) {
    ++S_u8SOLRxPendingEvent;
    return;
  }
  Raise(p, p.receiveMask);
  S_u8SOLRxPendingEvent = 1;
}

void TickWhileCollecting(HwchUARTSOLPort& p) {
  TakeHardwareHalf(p, ++G_u32Impl_Counter);
  UARTSOLRxBuf& rx = p.rx;
  if (rx.intervalCountdown > 0) --rx.intervalCountdown;
  if (rx.intervalCountdown > 0 && rx.count < rx.threshold) return;
  if (rx.count == 0) {
    rx.intervalCountdown = rx.intervalReload;
    return;
  }
  rx.state = kUARTSOLReady;
  ReportReady(p);
}

void ResetReceiveState(UARTSOLRxBuf& rx) {
  rx.state = kUARTSOLCollecting;
  rx.intervalCountdown = rx.intervalReload;
  rx.count = 0;
  rx.copyOffset = 0;
  rx.notCopied = 0;
  rx.fillingHalf = 0;
  rx.otherHalf = 1;
}

void EmptyTransmit(HwchUARTSOLPort& p) {
  p.tx.next = 0;
  p.tx.end = 0;
}

// Runs op under the port semaphore (25 ticks); 1 when it cannot be taken.
template <typename Op>
uint32_t Locked(uint8_t index, Op op) {
  HwchUARTSOLPort* p = PortRecord(index);
  if (p == nullptr || p->semaphore == nullptr) return kFailed;
  const SemaphoreGuard lock(p->semaphore, kUARTSOLSemaphoreWaitTicks);
  if (!lock) return kFailed;
  return op(*p);
}

}  // namespace

void UARTSOLRxBufSwapCopy(UARTSOLRxBuf* rx, const uint8_t (*halves)[kUARTSOLHalfBytes], uint16_t received) {
  std::swap(rx->fillingHalf, rx->otherHalf);
  received = std::min(received, kUARTSOLHalfBytes);
  const uint16_t room = rx->capacity > rx->count ? static_cast<uint16_t>(rx->capacity - rx->count) : 0;
  const uint16_t copied = std::min(received, room);
  std::memcpy(rx->outbound + rx->count, halves[rx->otherHalf], copied);
  rx->count = static_cast<uint16_t>(rx->count + copied);
  rx->copyOffset = copied;
  rx->notCopied = static_cast<uint16_t>(received - copied);
}

void UARTSOLRxTimeOutImpl(uintptr_t portIndex) {
  if (ConsoleRedirected()) return;
  HwchUARTSOLPort* p = PortRecord(static_cast<uint8_t>(portIndex));
  if (p == nullptr) return;
  {
    const std::lock_guard<std::mutex> tx(p->txLock);
    TransmitCheck(*p);
  }
  const SemaphoreGuard lock(p->semaphore, kLxNoWait);
  if (!lock || p->receiving == 0) return;
  if (S_u8UARTSOLDebug != 0 && S_u8SOLRxPendingEvent != 0) {
    LOG_TRACE(kLogStdout, kLogInfo, "SOL rx pending %u state %u count %u not copied %u\n", S_u8SOLRxPendingEvent,
              p->rx.state, p->rx.count, p->rx.notCopied);
  }
  if (p->rx.state == kUARTSOLReady) {
    TickWhileReady(*p);
  } else {
    TickWhileCollecting(*p);
  }
}

uint32_t UARTSOLTxCallback(uint8_t hardwarePort, uint16_t room) {
  if (ConsoleRedirected()) return 0;
  HwchUARTSOLPort* p = PortByHardware(hardwarePort);
  if (p == nullptr) return 0;
  const std::lock_guard<std::mutex> tx(p->txLock);
  if (p->tx.next >= p->tx.end) {
    if (p->transmitting == 0) return 0;
    // The extra call after the last character: the transmission is done.
    Raise(*p, p->transmitMask);
    p->transmitting = 0;
    UARTHWTxEnable(p->hardwarePort, 0);
    return 1;
  }
  const auto count = std::min<uint16_t>(room, static_cast<uint16_t>(p->tx.end - p->tx.next));
  if (count == 0) return 0;
  if (UARTHWSetTxData(p->hardwarePort, count, p->tx.inbound + p->tx.next) != 0) return 1;
  p->tx.next = static_cast<uint8_t>(p->tx.next + count);
  return 0;
}

void hwchUARTSOLDriverClearTxBuf(uint8_t hardwarePort) {
  HwchUARTSOLPort* p = PortByHardware(hardwarePort);
  if (p == nullptr) return;
  const std::lock_guard<std::mutex> tx(p->txLock);
  if (p->transmitting != 0) Raise(*p, p->transmitMask);
  EmptyTransmit(*p);
  p->transmitting = 0;
  UARTHWTxEnable(p->hardwarePort, 0);
}

namespace {

// ---- The driver's operation slots ----------------------------------------------------------------------

uint32_t hwchUARTSOLInit(const DeviceTableEntry* row, uint8_t index, LxEventFlags* events, uint32_t receiveMask,
                         uint32_t transmitMask, uint8_t* outbound, uint16_t capacity, uint8_t* inbound, uint32_t) {
  HwchUARTSOLPort* p = PortRecord(index);
  if (p == nullptr || row == nullptr) return kFailed;
  ReadDebugSetting();
  p->hardwarePort = static_cast<uint8_t>(row->u16Param1 & kLowByte);
  uint8_t* slot = PortMapSlot(p->hardwarePort);
  if (slot == nullptr) return kFailed;
  *slot = index;
  p->flowControl = static_cast<uint8_t>((row->u32Param3 >> kFlowControlShift) & kFlowControlMask);
  p->bitRateCode = kUARTSOLBitRateDefault;
  p->transmitting = 0;
  p->events = events;
  p->receiveMask = receiveMask;
  p->transmitMask = transmitMask;
  if (p->receiveTimer == nullptr &&
      _lx_TimerCreate(&p->receiveTimer, "G_SOLRxTimer", UARTSOLRxTimeOutImpl, index, 1, 1, 0) != kLxSuccess) {
    return kFailed;
  }
  if (p->semaphore == nullptr && _lx_SemaphoreCreate(&p->semaphore, "SOLSemaphore", 1) != kLxSuccess) return kFailed;
  p->tx = {0, 0, inbound};
  p->rx = {};
  p->rx.outbound = outbound;
  p->rx.capacity = capacity;
  p->rx.intervalReload = kUARTSOLDefaultIntervalTicks;
  p->rx.intervalCountdown = kUARTSOLDefaultIntervalTicks;
  ResetReceiveState(p->rx);
  ExtUARTInit(p->hardwarePort);
  return kOk;
}

uint32_t hwchUARTSOLMsgGet(const DeviceTableEntry*, uint8_t index, uint16_t* count) {
  return Locked(index, [count](HwchUARTSOLPort& p) {
    *count = p.rx.count;
    S_u8SOLRxPendingEvent = 0;
    return kOk;
  });
}

uint32_t hwchUARTSOLMsgSend(const DeviceTableEntry*, uint8_t index, uint32_t count) {
  HwchUARTSOLPort* p = PortRecord(index);
  if (p == nullptr) return kFailed;
  const std::lock_guard<std::mutex> tx(p->txLock);
  p->tx.next = 0;
  p->tx.end = static_cast<uint8_t>(std::min<uint32_t>(count, UINT8_MAX));
  p->transmitting = 1;
  TransmitCheck(*p);
  return kOk;
}

uint32_t hwchUARTSOLGetInfo(const DeviceTableEntry* row, uint8_t, SOLPortInfo* info) {
  if (row == nullptr || info == nullptr) return kFailed;
  const bool identity = hal_is_iana(kHalPlatformIdentitySelector) != 0;
  info->sharingMuxPort = identity ? kSOLOwnUART : static_cast<uint8_t>(row->u32Param3 & kLowByte);
  info->hardwarePort = static_cast<uint8_t>(row->u16Param1 & kLowByte);
  return kOk;
}

// The engine's packet was delivered: the characters still waiting go to the data area's start.
uint32_t Refill(HwchUARTSOLPort& p) {
  UARTSOLRxBuf& rx = p.rx;
  const uint16_t copied = std::min(rx.notCopied, rx.capacity);
  std::memmove(rx.outbound, p.halves[rx.otherHalf] + rx.copyOffset, copied);
  rx.count = copied;
  rx.copyOffset = static_cast<uint16_t>(rx.copyOffset + copied);
  rx.notCopied = static_cast<uint16_t>(rx.notCopied - copied);
  if (rx.count < rx.threshold) {
    TakeHardwareHalf(p, ++G_u32Clean_Counter);
    if (rx.count < rx.threshold) {
      rx.state = kUARTSOLCollecting;
      rx.intervalCountdown = rx.intervalReload;
      return kOk;
    }
  }
  S_u8SOLRxPendingEvent = 1;
  Raise(p, p.receiveMask);
  return kOk;
}

uint32_t hwchUARTSOLCleanReceivedData(const DeviceTableEntry*, uint8_t index) {
  HwchUARTSOLPort* p = PortRecord(index);
  if (p == nullptr) return kFailed;
  HoldBackWhenFull(*p);
  return Locked(index, Refill);
}

uint32_t hwchUARTSOLSetBR(const DeviceTableEntry*, uint8_t index, uint32_t code) {
  return Locked(index, [code](HwchUARTSOLPort& p) {
    p.bitRateCode = static_cast<uint8_t>(code);
    return kOk;
  });
}

uint32_t hwchUARTSOLSetInterval(const DeviceTableEntry*, uint8_t index, uint32_t fiveMsUnits) {
  return Locked(index, [fiveMsUnits](HwchUARTSOLPort& p) {
    p.rx.intervalReload = static_cast<uint8_t>(std::min<uint32_t>(fiveMsUnits / 2, UINT8_MAX));
    return kOk;
  });
}

uint32_t hwchUARTSOLSetThreshold(const DeviceTableEntry*, uint8_t index, uint32_t characters) {
  return Locked(index, [characters](HwchUARTSOLPort& p) {
    p.rx.threshold = static_cast<uint8_t>(std::min<uint32_t>(characters, UINT8_MAX));
    p.rx.capacity = p.rx.threshold;
    return kOk;
  });
}

uint32_t hwchUARTSOLSetRTS(const DeviceTableEntry*, uint8_t index, uint32_t level) {
  const HwchUARTSOLPort* p = PortRecord(index);
  if (p == nullptr) return kFailed;
  return UARTHWSetRTSSignal(p->hardwarePort, level) == 0 ? kOk : kFailed;
}

uint32_t hwchUARTSOLSetDCDandDSR(const DeviceTableEntry*, uint8_t, uint32_t) { return kOk; }

uint32_t hwchUARTSOLDropTxData(const DeviceTableEntry*, uint8_t index) {
  return Locked(index, [](HwchUARTSOLPort&) { return kOk; });
}

// The engine restarts its outbound side: what was collected is dropped and collecting starts again.
uint32_t hwchUARTSOLFlushRxData(const DeviceTableEntry*, uint8_t index) {
  return Locked(index, [](HwchUARTSOLPort& p) {
    p.rx.state = kUARTSOLCollecting;
    p.rx.intervalCountdown = p.rx.intervalReload;
    p.rx.count = 0;
    p.rx.copyOffset = 0;
    p.rx.notCopied = 0;
    S_u8SOLRxPendingEvent = 0;
    return kOk;
  });
}

uint32_t Enable(HwchUARTSOLPort& p, const DeviceTableEntry* row) {
  ResetReceiveState(p.rx);
  {
    const std::lock_guard<std::mutex> tx(p.txLock);
    EmptyTransmit(p);
    p.transmitting = 0;
  }
  const uint8_t hw = p.hardwarePort;
  UARTHWInit(hw, kUARTHWModeSOL, kUARTSOLHalfBytes, UARTSOLTxCallback);
  UARTHWSetBaudRate(hw, p.bitRateCode);
  UARTHWFlowCtrlInit(hw, p.flowControl, row->u16Param2);
  uint16_t ignored = 0;
  UARTHWSetRxBuf(hw, p.halves[p.rx.fillingHalf], &ignored, kUARTSOLHalfBytes);
  UARTHWRxEnable(hw, 1);
  UARTHWSetRTSSignal(hw, 1);
  UARTHWTxEnable(hw, 0);
  UARTHWSetEnableStatus(hw, 1);
  S_u8SOLRxPendingEvent = 0;
  p.receiving = 1;
  _lx_TimerActivate(&p.receiveTimer);
  return kOk;
}

uint32_t hwchUARTSOLEnable(const DeviceTableEntry* row, uint8_t index) {
  if (row == nullptr) return kFailed;
  return Locked(index, [row](HwchUARTSOLPort& p) { return Enable(p, row); });
}

uint32_t Disable(HwchUARTSOLPort& p) {
  const uint8_t hw = p.hardwarePort;
  if (UARTHWGetEnableStatus(hw) == 1) return kOk;
  p.receiving = 0;
  _lx_TimerDeactivate(&p.receiveTimer);
  UARTHWSetRTSSignal(hw, 0);
  UARTHWRxEnable(hw, 0);
  UARTHWTxEnable(hw, 0);
  UARTHWDisabled(hw);
  UARTHWSetEnableStatus(hw, 0);
  return kOk;
}

uint32_t hwchUARTSOLDisable(const DeviceTableEntry*, uint8_t index) { return Locked(index, Disable); }

uint32_t hwchUARTSOLSetMux(const DeviceTableEntry*, uint8_t index, uint32_t position) {
  return Locked(index, [position](HwchUARTSOLPort& p) {
    UARTHWSetMux(p.hardwarePort, position);
    return kOk;
  });
}

uint32_t hwchUARTSOLSetBreak(const DeviceTableEntry*, uint8_t index, uint32_t on) {
  const HwchUARTSOLPort* p = PortRecord(index);
  if (p == nullptr) return kFailed;
  return UARTHWSetBreak(p->hardwarePort, on) == 0 ? kOk : kFailed;
}

}  // namespace

const SOLDeviceIOAPI G_sONCHIP_SOL_IOAPI = {
    hwchUARTSOLInit,
    hwchUARTSOLMsgGet,
    hwchUARTSOLMsgSend,
    hwchUARTSOLGetInfo,
    hwchUARTSOLCleanReceivedData,
    hwchUARTSOLSetBR,
    hwchUARTSOLSetInterval,
    hwchUARTSOLSetThreshold,
    hwchUARTSOLSetRTS,
    hwchUARTSOLSetDCDandDSR,
    hwchUARTSOLDropTxData,
    hwchUARTSOLFlushRxData,
    hwchUARTSOLEnable,
    hwchUARTSOLDisable,
    hwchUARTSOLSetMux,
    hwchUARTSOLSetBreak,
};
