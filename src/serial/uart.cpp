// The UART driver of the serial channel: the receive timer that swaps the hardware's halves and runs the
// byte parser of the port's mode, the transmit side that drains the ring into the hardware, and the driver's
// operation slots.
#include "serial/uart.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ipmistack/uart.h"
#include "os/guards.h"
#include "platform/host_application.h"
#include "platform/uart_hardware.h"
#include "serial/serial_mux.h"

HwchUARTPort* G_phwchUARTSer[kUARTMaxPorts] = {};
uint8_t G_au8hwchUARTSerPortToID[kUARTMaxPorts] = {kUARTNoPort, kUARTNoPort, kUARTNoPort};

namespace {

UARTEMSHookFunc pUARTEMSHookFunc[kUARTMaxPorts] = {};

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kTermStateMask = 0x0F;

bool ConsoleRedirected() { return G_bConsoleRedirEnable == 1; }

HwchUARTPort* PortRecord(uint8_t index) { return index < kUARTMaxPorts ? G_phwchUARTSer[index] : nullptr; }

HwchUARTPort* PortByHardware(uint8_t hardwarePort) {
  if (hardwarePort >= kUARTMaxPorts) return nullptr;
  return PortRecord(G_au8hwchUARTSerPortToID[hardwarePort]);
}

void Raise(const HwchUARTPort& p, uint32_t mask) {
  if (p.events != nullptr && *p.events != nullptr) _lx_EventFlagsSet(p.events, mask, kLxOr);
}

void LowerRtsUnderFlowControl(const HwchUARTPort& p) {
  if (p.flowControl == kUARTFlowHardware) UARTHWSetRTSSignal(p.hardwarePort, 0);
}

void ReportReceived(const HwchUARTPort& p) {
  LowerRtsUnderFlowControl(p);
  Raise(p, p.receiveMask);
}

// The transmitter runs while bytes wait and the peer lets it. The caller holds ringLock.
void TransmitCheck(HwchUARTPort& p) {
  const bool waiting = UARTRingStatus(&p.ring) != kUARTRingEmpty;
  const bool held = p.flowControl == kUARTFlowHardware && UARTHWGetCTSSignal(p.hardwarePort) == 1;
  const uint8_t run = waiting && !held ? 1 : 0;
  if (run == p.transmitEnabled) return;
  UARTHWTxEnable(p.hardwarePort, run);
  p.transmitEnabled = run;
}

void TransmitCheckAndReport(HwchUARTPort& p) {
  const std::lock_guard<std::mutex> ring(p.ringLock);
  TransmitCheck(p);
  if (p.transmitEnabled == 0 && p.transmitReportOwed != 0) {
    p.transmitReportOwed = 0;
    Raise(p, p.transmitMask);
  }
}

void StopTransmit(HwchUARTPort& p) {
  const std::lock_guard<std::mutex> ring(p.ringLock);
  p.ring.head = 0;
  p.ring.tail = 0;
  UARTHWTxEnable(p.hardwarePort, 0);
  p.transmitEnabled = 0;
  p.transmitReportOwed = 0;
}

// Only the first complete frame of a chunk counts; the rest of the chunk is dropped.
void ParseBasic(HwchUARTPort& p, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    if (BasicCmdHandlerParse(&p.basic, bytes[i]) == kSerBComplete) {
      ReportReceived(p);
      return;
    }
  }
}

// The two escapes are reported only where they switch the line: "(" from the system, "Q" from the BMC.
void ParseTerminal(HwchUARTPort& p, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t result = TermCmdHandlerParse(&p.terminal, bytes[i]);
    if (result == kTermComplete) {
      ReportReceived(p);
      return;
    }
    const bool escape = result == kTermEscToBmc || result == kTermEscToSystem;
    if (!escape) continue;
    const uint8_t from = result == kTermEscToBmc ? kMuxPositionSystem : kMuxPositionBmc;
    if (p.muxPosition == from) {
      ReportReceived(p);
    } else {
      TermCmdHandlerReset(&p.terminal);
    }
  }
}

void CollectReceived(HwchUARTPort& p) {
  uint16_t waiting = 0;
  if (UARTHWRxBufHasData(p.hardwarePort, &waiting) != kUARTHWRxDataWaits) return;
  uint16_t received = 0;
  UARTHWSetRxBuf(p.hardwarePort, p.receiveHalves[p.spareHalf], &received, 0);
  received = std::min(received, kUARTReceiveHalfBytes);
  p.halfCounts[p.fillingHalf] = static_cast<uint8_t>(received);
  std::swap(p.fillingHalf, p.spareHalf);
  UARTParseReceived(p, p.receiveHalves[p.spareHalf], received);
}

void ResetParser(HwchUARTPort& p) {
  if (p.mode == kUARTModeBasic) {
    BasicCmdHandlerReset(&p.basic);
  } else {
    TermCmdHandlerReset(&p.terminal);
  }
}

}  // namespace

bool UARTFrameWaiting(const HwchUARTPort& p) {
  if (p.mode == kUARTModeBasic) return p.basic.state == kSerBComplete;
  return (p.terminal.state & kTermStateMask) == kTermComplete;
}

// A chunk that arrives while the channel has not yet taken the frame before is dropped whole.
void UARTParseReceived(HwchUARTPort& p, const uint8_t* bytes, uint16_t count) {
  if (UARTFrameWaiting(p)) return;
  if (p.mode == kUARTModeBasic) {
    ParseBasic(p, bytes, count);
  } else {
    ParseTerminal(p, bytes, count);
  }
}

void UARTRxTimeOutImpl(uintptr_t portIndex) {
  if (ConsoleRedirected()) return;
  HwchUARTPort* p = PortRecord(static_cast<uint8_t>(portIndex));
  if (p == nullptr) return;
  {
    const SemaphoreGuard lock(p->semaphore, kLxNoWait);
    if (lock && p->receiving != 0) CollectReceived(*p);
  }
  TransmitCheckAndReport(*p);
}

uint32_t UARTTxCallback(uint8_t hardwarePort, uint16_t room) {
  HwchUARTPort* p = PortByHardware(hardwarePort);
  if (p == nullptr) return kFailed;
  const std::lock_guard<std::mutex> ring(p->ringLock);
  TransmitCheck(*p);
  if (p->transmitEnabled == 0) {
    if (p->transmitReportOwed != 0) {
      p->transmitReportOwed = 0;
      Raise(*p, p->transmitMask);
    }
    return kFailed;
  }
  uint16_t count = 0;
  const uint8_t* run = UARTRingPeek(&p->ring, room, &count);
  if (count == 0) return kOk;
  if (UARTHWSetTxData(p->hardwarePort, count, run) != 0) return kFailed;
  UARTRingConsume(&p->ring, count);
  p->transmitReportOwed = 0;
  Raise(*p, p->transmitMask);
  return kOk;
}

void UARTTermEchoOut(uint8_t portIndex, uint8_t length, const uint8_t* data) {
  HwchUARTPort* p = PortRecord(portIndex);
  if (p == nullptr || p->muxPosition != kMuxPositionBmc) return;
  const std::lock_guard<std::mutex> ring(p->ringLock);
  UARTRingAppend(&p->ring, length, data);
}

void UARTEMSHookFuncRegister(uint8_t hardwarePort, UARTEMSHookFunc hook) {
  if (hardwarePort < kUARTMaxPorts) pUARTEMSHookFunc[hardwarePort] = hook;
}

namespace {

// ---- The driver's operation slots ----------------------------------------------------------------------

// Runs op under the port semaphore (25 ticks); 1 when it cannot be taken.
template <typename Op>
uint32_t Locked(uint8_t index, Op op) {
  HwchUARTPort* p = PortRecord(index);
  if (p == nullptr) return kFailed;
  const SemaphoreGuard lock(p->semaphore, kUARTSemaphoreWaitTicks);
  if (!lock) return kFailed;
  return op(*p);
}

uint8_t FlowCapability(const DeviceTableEntry* row) {
  constexpr uint8_t kFlowShift = 8;
  constexpr uint8_t kFlowMask = 0x03;
  return static_cast<uint8_t>((row->u32Param3 >> kFlowShift) & kFlowMask);
}

// The record sits in the caller's memory, which need not be aligned for it.
constexpr uint32_t kRecordBytes = sizeof(HwchUARTPort) + alignof(HwchUARTPort) - 1;

uint32_t hwchUARTInit(const DeviceTableEntry* row, uint8_t index, LxEventFlags* events, uint32_t receiveMask,
                      uint32_t transmitMask, uint8_t* memory) {
  if (row == nullptr || memory == nullptr || index >= kUARTMaxPorts) return kFailed;
  void* place = memory;
  size_t space = kRecordBytes;
  if (std::align(alignof(HwchUARTPort), sizeof(HwchUARTPort), place, space) == nullptr) return kFailed;
  auto* p = new (place) HwchUARTPort();
  p->hardwarePort = static_cast<uint8_t>(row->u16Param1 & 0xFF);
  p->mode = kUARTModeBasic;
  p->flowControl = FlowCapability(row);
  p->bitRateCode = kUARTBitRateDefault;
  p->muxPosition = kMuxPositionBmc;
  p->events = events;
  p->receiveMask = receiveMask;
  p->transmitMask = transmitMask;
  if (_lx_SemaphoreCreate(&p->semaphore, "SerSemaphore", 1) != kLxSuccess) return kFailed;
  if (_lx_TimerCreate(&p->receiveTimer, "G_SerRxTimer", UARTRxTimeOutImpl, index, 1, 1, 0) != kLxSuccess) {
    return kFailed;
  }
  UARTRingInit(&p->ring, p->transmitStorage, kUARTRingSize);
  BasicCmdHandlerInit(&p->basic, p->frame);
  TermCmdHandlerInit(&p->terminal, index, UARTTermEchoOut, p->frame);
  G_phwchUARTSer[index] = p;
  if (p->hardwarePort < kUARTMaxPorts) G_au8hwchUARTSerPortToID[p->hardwarePort] = index;
  return kOk;
}

uint32_t hwchUARTMsgGet(const DeviceTableEntry*, uint8_t index, uint16_t* length, uint8_t* buffer) {
  return Locked(index, [length, buffer](HwchUARTPort& p) {
    uint16_t n = 0;
    if (p.mode == kUARTModeBasic) {
      n = p.basic.state == kSerBComplete ? p.basic.length : 0;
    } else {
      n = p.terminal.length;
    }
    n = std::min(n, kUARTFrameBytes);
    std::memcpy(buffer, p.frame, n);
    *length = n;
    ResetParser(p);
    if (p.flowControl == kUARTFlowHardware) UARTHWSetRTSSignal(p.hardwarePort, 1);
    return kOk;
  });
}

uint32_t hwchUARTSetMode(const DeviceTableEntry*, uint8_t index, uint32_t mode) {
  if (mode != kUARTModeBasic && mode != kUARTModeTerminal) return kFailed;
  return Locked(index, [mode](HwchUARTPort& p) {
    p.mode = static_cast<uint8_t>(mode);
    return kOk;
  });
}

// A message that does not fit is dropped whole; the report is owed either way, so the channel moves on.
uint32_t hwchUARTMsgSend(const DeviceTableEntry*, uint8_t index, uint16_t length, const uint8_t* data) {
  if (ConsoleRedirected()) return kOk;
  HwchUARTPort* p = PortRecord(index);
  if (p == nullptr) return kFailed;
  const std::lock_guard<std::mutex> ring(p->ringLock);
  UARTRingAppend(&p->ring, length, data);
  p->transmitReportOwed = 1;
  return kOk;
}

uint32_t hwchUARTGetInfo(const DeviceTableEntry* row, uint8_t, SerialPortInfo* info) {
  if (row == nullptr || info == nullptr) return kFailed;
  info->flowControl = FlowCapability(row);
  info->multiplexable = static_cast<uint8_t>(row->u32Param3 & 0x01);
  info->recordBytes = kRecordBytes;
  return kOk;
}

uint32_t hwchUARTSetBaudRate(const DeviceTableEntry*, uint8_t index, uint32_t code) {
  if (code > kUARTBitRateMax) return kFailed;
  return Locked(index, [code](HwchUARTPort& p) {
    p.bitRateCode = static_cast<uint8_t>(code);
    return kOk;
  });
}

// The terminal settings answer with the terminal parser's result.
template <uint32_t (*Setter)(TermCmdHandlerState*, uint32_t)>
uint32_t TerminalSetting(uint8_t index, uint32_t value) {
  return Locked(index, [value](HwchUARTPort& p) { return Setter(&p.terminal, value); });
}

uint32_t hwchUARTSetLineEdit(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return TerminalSetting<TermCmdHandlerSetLineEdit>(index, value);
}
uint32_t hwchUARTSetDelCtrl(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return TerminalSetting<TermCmdHandlerSetDelCtrlChar>(index, value);
}
uint32_t hwchUARTSetEcho(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return TerminalSetting<TermCmdHandlerSetEcho>(index, value);
}
uint32_t hwchUARTSetOutputNewline(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return TerminalSetting<TermCmdHandlerSetOutputNewLineChar>(index, value);
}
uint32_t hwchUARTSetInputNewline(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return TerminalSetting<TermCmdHandlerSetInputNewLineChar>(index, value);
}

uint32_t Enable(HwchUARTPort& p, const DeviceTableEntry* row) {
  ResetParser(p);
  {
    const std::lock_guard<std::mutex> ring(p.ringLock);
    p.ring.head = 0;
    p.ring.tail = 0;
  }
  const uint8_t hw = p.hardwarePort;
  UARTHWInit(hw, p.mode, kUARTReceiveHalfBytes, UARTTxCallback);
  UARTHWSetBaudRate(hw, p.bitRateCode);
  UARTHWFlowCtrlInit(hw, p.flowControl, row->u16Param2);
  p.fillingHalf = 0;
  p.spareHalf = 1;
  uint16_t ignored = 0;
  UARTHWSetRxBuf(hw, p.receiveHalves[p.fillingHalf], &ignored, 0);
  UARTHWRxEnable(hw, 1);
  if (p.flowControl == kUARTFlowHardware) UARTHWSetRTSSignal(hw, 1);
  p.receiving = 1;
  _lx_TimerActivate(&p.receiveTimer);
  UARTHWSetEnableStatus(hw, 1);
  StopTransmit(p);
  return kOk;
}

uint32_t hwchUARTEnable(const DeviceTableEntry* row, uint8_t index) {
  if (row == nullptr) return kFailed;
  return Locked(index, [row](HwchUARTPort& p) { return Enable(p, row); });
}

uint32_t Disable(HwchUARTPort& p) {
  const uint8_t hw = p.hardwarePort;
  if (UARTHWGetEnableStatus(hw) == 1) return kOk;
  p.receiving = 0;
  _lx_TimerDeactivate(&p.receiveTimer);
  LowerRtsUnderFlowControl(p);
  UARTHWRxEnable(hw, 0);
  StopTransmit(p);
  UARTHWDisabled(hw);
  UARTHWSetEnableStatus(hw, 0);
  return kOk;
}

uint32_t hwchUARTDisable(const DeviceTableEntry*, uint8_t index) { return Locked(index, Disable); }

uint32_t hwchUARTSetRTS(const DeviceTableEntry*, uint8_t index, uint32_t level) {
  const HwchUARTPort* p = PortRecord(index);
  if (p == nullptr) return kFailed;
  return UARTHWSetRTSSignal(p->hardwarePort, level) == 0 ? kOk : kFailed;
}

// Away from the BMC nothing may go out on the line.
void RecordMuxPosition(HwchUARTPort& p, uint32_t position) {
  p.muxPosition = static_cast<uint8_t>(position & 0x7F);
  if (p.muxPosition != kMuxPositionBmc) StopTransmit(p);
}

uint32_t hwchUARTSetMux(const DeviceTableEntry*, uint8_t index, uint32_t position) {
  return Locked(index, [position](HwchUARTPort& p) {
    RecordMuxPosition(p, position);
    return UARTHWSetMux(p.hardwarePort, position) == 0 ? kOk : kFailed;
  });
}

uint32_t hwchUARTSetMuxInternal(const DeviceTableEntry*, uint8_t index, uint32_t position) {
  return Locked(index, [position](HwchUARTPort& p) {
    RecordMuxPosition(p, position);
    return kOk;
  });
}

uint32_t hwchUARTSetEMSDetect(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return Locked(index, [value](HwchUARTPort& p) {
    if (TermCmdHandlerSetEMSDetect(&p.terminal, value) != 0) return kFailed;
    if (p.hardwarePort < kUARTMaxPorts && pUARTEMSHookFunc[p.hardwarePort] != nullptr) {
      pUARTEMSHookFunc[p.hardwarePort](p.hardwarePort, value);
    }
    return kOk;
  });
}

uint32_t hwchUARTSetFlowControl(const DeviceTableEntry* row, uint8_t index, uint32_t value) {
  if (row == nullptr) return kFailed;
  const bool allowed = value == kUARTFlowNone || (value == kUARTFlowHardware && FlowCapability(row) == 1);
  if (!allowed) return kFailed;
  return Locked(index, [value](HwchUARTPort& p) {
    p.flowControl = static_cast<uint8_t>(value);
    return kOk;
  });
}

uint32_t hwchUARTSetRoutingMux(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return Locked(index,
                [value](HwchUARTPort& p) { return UARTHWSetRoutingMux(p.hardwarePort, value) == 0 ? kOk : kFailed; });
}

uint32_t hwchUARTSetParam51Mux(const DeviceTableEntry*, uint8_t index, uint32_t first, uint32_t second) {
  return Locked(index, [first, second](HwchUARTPort& p) {
    return UARTHWSetParam51Mux(p.hardwarePort, first, second) == 0 ? kOk : kFailed;
  });
}

uint32_t hwchUARTGetMux(const DeviceTableEntry*, uint8_t index, uint32_t value) {
  return Locked(index, [value](HwchUARTPort& p) { return UARTHWGetMux(p.hardwarePort, value) == 0 ? kOk : kFailed; });
}

}  // namespace

const UARTDeviceIOAPI G_sONCHIP_UART_IOAPI = {
    hwchUARTInit,
    hwchUARTMsgGet,
    hwchUARTSetMode,
    hwchUARTMsgSend,
    hwchUARTGetInfo,
    hwchUARTSetBaudRate,
    hwchUARTSetLineEdit,
    hwchUARTSetDelCtrl,
    hwchUARTEnable,
    hwchUARTDisable,
    hwchUARTSetRTS,
    hwchUARTSetEcho,
    hwchUARTSetOutputNewline,
    hwchUARTSetInputNewline,
    hwchUARTSetMux,
    hwchUARTSetMuxInternal,
    hwchUARTSetEMSDetect,
    hwchUARTSetFlowControl,
    hwchUARTSetRoutingMux,
    hwchUARTSetParam51Mux,
    hwchUARTGetMux,
};
