// SOL as a user of the serial port mux service: its registration and callback, its own switches with their
// retries, the start position of a SOL port with a UART of its own, the serial-side hooks and the host's mux
// request.
#include <algorithm>

#include "hal/device_rows.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "os/guards.h"
#include "serial/serial_mux.h"
#include "sol/sol.h"

SOLSerMuxInfo G_sSOLSer{kMuxPositionNotSet, kMuxPositionNotSet, 0, 0, nullptr, nullptr, nullptr, nullptr};

namespace {

SerialMuxServiceNode S_sSOLMuxServiceNode = {SOLMuxCallBackFunc, nullptr};

constexpr uint32_t kMuxAttempts = 3;
constexpr uint8_t kDefaultClassSerial = 2;
constexpr uint8_t kInitialPositionKey = 0xC0;

// The host's mux request.
constexpr uint8_t kHostOpSwitchUnlessBlocked = 0;
constexpr uint8_t kHostOpSwitch = 1;
constexpr uint8_t kHostOpBlock = 2;
constexpr uint8_t kHostOpUnblock = 3;
constexpr uint8_t kHostOpReport = 4;
constexpr uint8_t kHostStatusReported = 0;
constexpr uint8_t kHostStatusDone = 2;

uint8_t BlockBit(uint8_t position) { return static_cast<uint8_t>(0x80u >> position); }

uint32_t AskMux(uint8_t muxPort, uint32_t operation, uint8_t* position) {
  uint32_t result = kMuxRefused;
  for (uint32_t attempt = 0; attempt < kMuxAttempts; ++attempt) {
    if (attempt > 0) _lx_ThreadRelinquish();
    result = SerialMuxSetMuxPosition(G_sSOLSer.serviceHandle, muxPort, operation, position);
    if (result == kMuxOk) break;
  }
  return result;
}

// The mux port SOL's node is registered on, as the service numbers it in its calls.
bool IsSolMuxPort(uint8_t muxPort) {
  const uint8_t shared = SOLSharedSerialPort();
  if (shared != kSOLOwnUART) return muxPort == shared;
  return muxPort == std::min<uint8_t>(RawSerNumber(), kMuxMaxPorts - 1);
}

// SOL is told that another mux user moved the port.
void Notified(uint32_t operation, uint8_t position) {
  SOLSerMuxInfo& ser = G_sSOLSer;
  if (IsInSOL(kSOLIdentifier) == 0) {
    ser.previousPosition = ser.currentPosition;
    ser.currentPosition = position != kMuxPositionSystem ? kMuxPositionBmc : kMuxPositionSystem;
    return;
  }
  const uint32_t kind = operation & ~kMuxOpNotify;
  if (position != kMuxPositionSystem || (kind != kMuxOpRequest && kind != kMuxOpForce)) return;
  // The callback runs under the mux semaphore while the SOL task may hold the SOL semaphore and wait for the
  // mux: when SOL cannot be closed here, the task closes it.
  if (SOLForceOutSOL(kSOLIdentifier) != kCcOk) _lx_EventFlagsSet(&G_txSOLEvent, kSOLEventForcedOut, kLxOr);
  ser.previousPosition = ser.currentPosition;
  ser.currentPosition = kMuxPositionSystem;
}

uint32_t Question(uint32_t operation, uint8_t position) {
  if (IsInSOL(kSOLIdentifier) == 0) return kMuxAllow;
  switch (operation) {
    case kMuxOpQuery:
    case kMuxOpAllow:
      return kMuxAllow;
    case kMuxOpRequest:
    case kMuxOpForce:
      return position == kMuxPositionSystem ? kMuxAllow : kMuxVeto;
    default:
      return kMuxVeto;
  }
}

uint8_t SolMuxPort() {
  const uint8_t shared = SOLSharedSerialPort();
  return shared == kSOLOwnUART ? kMuxLastPort : shared;
}

void OnSOLCmdSetSerMux(const SOLSetSerMuxRequest& request, SOLSetSerMuxResponse& response) {
  SOLSerMuxInfo& ser = G_sSOLSer;
  response.completionCode = kCcOk;
  response.status = kHostStatusDone;
  const uint8_t position = request.position;
  bool doSwitch = false;
  if (position == kMuxPositionBmc) {
    response.status = kHostStatusReported;
  } else if (position > kMuxPositionSol) {
    response.completionCode = kCcParameterOutOfRange;
  } else {
    switch (request.operation) {
      case kHostOpSwitchUnlessBlocked:
        if ((ser.muxFlags & BlockBit(position)) != 0) {
          response.status = kHostStatusReported;
        } else {
          doSwitch = ser.currentPosition != position;
        }
        break;
      case kHostOpSwitch:
        doSwitch = ser.currentPosition != position;
        break;
      case kHostOpBlock:
        ser.muxFlags |= BlockBit(position);
        break;
      case kHostOpUnblock:
        ser.muxFlags = static_cast<uint8_t>(ser.muxFlags & ~BlockBit(position));
        break;
      case kHostOpReport:
        break;
      default:
        response.completionCode = kCcParameterOutOfRange;
        break;
    }
  }
  if (doSwitch) {
    if (IsInSOL(kSOLIdentifier) != 0) SOLForceOutSOLImpl(kSOLIdentifier);
    SOLForceSetMux(SolMuxPort(), position);
  }
  response.muxFlags = ser.muxFlags;
  response.currentPosition = ser.currentPosition;
}

}  // namespace

uint8_t SOLForceSetMux(uint8_t muxPort, uint8_t position) {
  SOLSerMuxInfo& ser = G_sSOLSer;
  if (ser.currentPosition == position) return kSOLMuxSwitched;
  uint8_t old = kMuxPositionNotSet;
  if (AskMux(muxPort, kMuxOpQuery, &old) != kMuxOk) return kSOLMuxNotSwitched;
  uint8_t now = position;
  if (AskMux(muxPort, kMuxOpRequest, &now) != kMuxOk) return kSOLMuxNotSwitched;
  ser.previousPosition = old;
  ser.currentPosition = now;
  return kSOLMuxSwitched;
}

uint32_t SOLInitMux() {
  SOLPortInfo info{};
  const uint32_t result = RawSOLGetInfo(kSOLIdentifier, &info);
  if (result != kRawOk || info.sharingMuxPort != kSOLOwnUART) return result;
  uint8_t position = kMuxPositionSystem;
  if (RawGetDefault(0, kDefaultClassSerial, kInitialPositionKey, sizeof position, &position) != 0 ||
      position == kMuxPositionBmc) {
    position = kMuxPositionSystem;
  }
  const uint32_t switched = SOLForceSetMux(kMuxLastPort, position);
  G_sSOLSer.muxFlags |= kSOLMuxFlagInitialised;
  return switched;
}

uint32_t SOLSerCreate() {
  G_sSOLSer = SOLSerMuxInfo{kMuxPositionNotSet, kMuxPositionNotSet, 0, 0, nullptr, nullptr, nullptr, nullptr};
  S_sSOLMuxServiceNode = SerialMuxServiceNode{SOLMuxCallBackFunc, nullptr};
  SerialMuxHandle handle = 0;
  const uint32_t result = SerialMuxServiceRegister(SolMuxPort(), &S_sSOLMuxServiceNode, &handle);
  if (result == kMuxOk) G_sSOLSer.serviceHandle = handle;
  return result;
}

uint32_t SOLMuxCallBackFunc(uint32_t operation, uint8_t* info, uint32_t* /*scratch*/) {
  if (info == nullptr || !IsSolMuxPort(info[kMuxInfoPort])) return kMuxAllow;
  const uint8_t position = info[kMuxInfoPosition];
  if ((operation & kMuxOpNotify) != 0) {
    Notified(operation, position);
    return kMuxAllow;
  }
  return Question(operation, position);
}

void RegisterSOLCallBackFunction(uint8_t index, uintptr_t function) {
  SOLSerMuxInfo& ser = G_sSOLSer;
  switch (index) {
    case kSOLHookCurrentPosition:
      ser.currentHook = reinterpret_cast<SOLMuxPositionHook>(function);
      return;
    case kSOLHookEntered:
      ser.enteredHook = reinterpret_cast<SOLMuxNotifyHook>(function);
      return;
    case kSOLHookLeaving:
      ser.leavingHook = reinterpret_cast<SOLMuxNotifyHook>(function);
      return;
    case kSOLHookLeft:
      ser.leftHook = reinterpret_cast<SOLMuxNotifyHook>(function);
      return;
    default:
      return;
  }
}

uint32_t SOLCmdSetSerMux(const SOLSetSerMuxRequest* request, SOLSetSerMuxResponse* response) {
  const SemaphoreGuard lock(G_txSOLSemaphore, kSOLShortWaitTicks);
  if (!lock) {
    response->completionCode = kCcBusy;
    return lock.Status();
  }
  OnSOLCmdSetSerMux(*request, *response);
  return kLxSuccess;
}
