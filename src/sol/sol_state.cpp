// The SOL state manager: entering and leaving SOL, the forced and time-out exits, and the switch of the host's
// serial port between its serial channel and SOL (mux position, bit rate, accumulate interval, threshold, RTS).
#include <syslog.h>

#include "hal/device_rows.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "platform/platform_hal.h"
#include "serial/serial_config.h"
#include "serial/serial_mux.h"
#include "sol/sol.h"
#include "sol/sol_config.h"

SOLStateManager G_sSOLStateManager{kSOLStateIdle, kSOLNoSession};

namespace {

constexpr int kSyslogPriority = LOG_USER | LOG_ERR;
constexpr uint8_t kCcNotActive = 0x80;
constexpr uint8_t kCcAlreadyActive = 0x80;
constexpr uint8_t kCcDisabled = 0x81;
constexpr uint8_t kCcBadIdentifier = 0x82;
constexpr uint8_t kCcSwitchFailed = 0xD5;
constexpr uint8_t kEnableBit = 0x01;
constexpr uint8_t kBitRateMask = 0x0F;
constexpr uint8_t kForceMuxDefault = 1;
constexpr uint8_t kDefaultClassSol = 5;
constexpr uint8_t kForceMuxKey = 0xC1;
constexpr uint32_t kRtsAsserted = 1;
constexpr uint32_t kRtsDeasserted = 0;

uint32_t RtsLevel(uint8_t handshake) { return handshake == 0 ? kRtsAsserted : kRtsDeasserted; }

// The force-mux flag of a SOL port with a UART of its own; 1 when the key is missing.
uint8_t ForceMuxFlag() {
  uint8_t flag = kForceMuxDefault;
  if (RawGetDefault(0, kDefaultClassSol, kForceMuxKey, sizeof flag, &flag) != 0) flag = kForceMuxDefault;
  return flag;
}

// The bit rate of the next activation: the volatile one, else that of the serial channel sharing the port.
bool ActivationBitRate(uint8_t sharedPort, uint8_t& rate) {
  uint8_t length = 0;
  uint8_t volatileRate = 0;
  GetSOLConfigVolitaleSerialSettings(&length, &volatileRate);
  rate = volatileRate & kBitRateMask;
  if (rate != 0) return true;
  if (sharedPort == kSOLOwnUART) return false;
  const SerNVConfig* config = GetSerNonVolatileConfigCache(sharedPort);
  if (config == nullptr) return false;
  rate = config->bitRate & kBitRateMask;
  return true;
}

bool ProgramSolPort(uint8_t sharedPort, uint8_t handshake) {
  uint8_t rate = 0;
  if (!ActivationBitRate(sharedPort, rate)) return false;
  uint8_t length = 0;
  uint8_t character[2] = {};
  GetSOLConfigCharacterInfo(&length, character);
  RawSOLDisable(kSOLIdentifier);
  return RawSOLSetBaudRate(kSOLIdentifier, rate) == kRawOk &&
         RawSOLSetAccumulatedInterval(kSOLIdentifier, character[0]) == kRawOk &&
         RawSOLSetSendThreshold(kSOLIdentifier, character[1]) == kRawOk && RawSOLEnable(kSOLIdentifier) == kRawOk &&
         RawSOLSetRTS(kSOLIdentifier, RtsLevel(handshake)) == kRawOk;
}

bool MuxToSol(uint8_t sharedPort) {
  SOLSerMuxInfo& ser = G_sSOLSer;
  if (sharedPort != kSOLOwnUART) return SOLForceSetMux(sharedPort, kMuxPositionSol) == kSOLMuxSwitched;
  if (ser.currentHook != nullptr) ser.currentPosition = ser.currentHook(kMuxLastPort);
  if (ForceMuxFlag() != 0) {
    if (SOLForceSetMux(kMuxLastPort, kMuxPositionSol) != kSOLMuxSwitched) return false;
  } else if (ser.currentPosition != kMuxPositionSol) {
    return false;
  }
  if (ser.enteredHook != nullptr) ser.enteredHook(ser.previousPosition);
  return true;
}

bool MuxBack(uint8_t sharedPort) {
  SOLSerMuxInfo& ser = G_sSOLSer;
  if (sharedPort != kSOLOwnUART) return SOLForceSetMux(sharedPort, ser.previousPosition) == kSOLMuxSwitched;
  if (ser.leavingHook != nullptr) ser.leavingHook(ser.previousPosition);
  if (ForceMuxFlag() != 0) {
    if (SOLForceSetMux(kMuxLastPort, ser.previousPosition) != kSOLMuxSwitched) return false;
  } else if (ser.currentPosition != kMuxPositionSol) {
    return false;
  }
  if (ser.leftHook != nullptr) ser.leftHook(ser.currentPosition);
  return true;
}

void Leave(uint8_t identifier) {
  G_sSOLStateManager.state = kSOLStateIdle;
  G_sSOLStateManager.sessionHandle = kSOLNoSession;
  SetChannelHandleByPayloadIdentifier(identifier, kSOLNoSession, kLxWaitForever);
}

void ResetEngine(uint8_t identifier) {
  SOLInboundHandlerReset(identifier);
  SOLOutboundHandlerReset(identifier);
}

}  // namespace

void SOLStateManagerCreate() {
  G_sSOLStateManager.state.store(kSOLStateIdle);
  G_sSOLStateManager.sessionHandle.store(kSOLNoSession);
}

uint8_t IsInSOL(uint8_t /*identifier*/) { return G_sSOLStateManager.state != kSOLStateIdle ? 1 : 0; }

uint8_t IsInCLI(uint8_t /*identifier*/) { return G_sSOLStateManager.state == kSOLStateCli ? 1 : 0; }

ChannelHandle SOLGetSessionHandle(uint8_t identifier) {
  return IsInSOL(identifier) != 0 ? G_sSOLStateManager.sessionHandle.load() : kSOLNoSession;
}

uint8_t SOLSharedSerialPort() {
  SOLPortInfo info{};
  if (RawSOLGetInfo(kSOLIdentifier, &info) != kRawOk) return kSOLInfoUnknown;
  return info.sharingMuxPort;
}

uint8_t SOLIntoSOL(uint8_t identifier, ChannelHandle handle, uint8_t handshake, uint8_t encrypt, uint8_t authenticate) {
  if (identifier != kSOLIdentifier) return kCcBadIdentifier;
  if (IsInSOL(identifier) != 0 || IsDuplicateChannelHandle(handle) != 0) return kCcAlreadyActive;
  uint8_t length = 0;
  uint8_t enable = 0;
  GetSOLConfigEnable(&length, &enable);
  if (enable != kEnableBit) return kCcDisabled;
  // A busy mapping reads as another identifier: it is read once more before the activation is refused.
  if (SOLGetIdentifier(kSOLPayloadInstance) != kSOLIdentifier) {
    const uint8_t again = SOLGetIdentifier(kSOLPayloadInstance);
    if (again != kSOLIdentifier) return kCcBadIdentifier;
  }
  G_sSOLStateManager.sessionHandle = handle;
  SOLInboundHandlerInit(identifier);
  SOLOutboundHandlerInit(identifier, encrypt, authenticate);
  const uint8_t switched = SOLSwitchSerMode(identifier, kSOLSerModeToSol, handshake);
  if (switched != kCcOk) {
    G_sSOLStateManager.sessionHandle = kSOLNoSession;
    return switched;
  }
  G_sSOLStateManager.state = kSOLStateActive;
  SetChannelHandleByPayloadIdentifier(identifier, handle, kLxWaitForever);
  return kCcOk;
}

uint8_t SOLOutSOL(uint8_t identifier, uint8_t handshake) {
  if (IsInSOL(identifier) == 0) return kCcNotActive;
  ResetEngine(identifier);
  SOLSwitchSerMode(identifier, kSOLSerModeToSerial, handshake);
  Leave(identifier);
  syslog(kSyslogPriority, "%s - SOL session is closed\n", "SOLOutSOL");
  return kCcOk;
}

uint8_t SOLForceOutSOLImpl(uint8_t identifier) {
  ResetEngine(identifier);
  Leave(identifier);
  syslog(kSyslogPriority, "%s - SOL session is force closed\n", "SOLForceOutSOLImpl");
  return kCcOk;
}

uint32_t SOLTimeOutOutSOL(uint8_t identifier) {
  ResetEngine(identifier);
  SOLSwitchSerMode(identifier, kSOLSerModeToSerial, kSOLHandshakeDeactivate);
  Leave(identifier);
  syslog(kSyslogPriority, "%s - SOL session is timeout and closed\n", "SOLTimeOutOutSOL");
  SOLSendSessionMessage(kSwMsgConsoleSessionTimeout, "", "IPMI");
  return 0;
}

uint8_t SOLIntoCLI(uint8_t identifier) {
  (void)identifier;
  return kCcOk;  // the serial side has no CLI mode: nothing changes
}

uint8_t SOLOutCLI(uint8_t identifier) {
  SOLSwitchSerMode(identifier, kSOLSerModeToSol, 0);
  return kCcOk;
}

uint8_t SOLSwitchSerMode(uint8_t identifier, uint8_t mode, uint8_t handshake) {
  const uint8_t sharedPort = SOLSharedSerialPort();
  if (mode == kSOLSerModeToSol) {
    if (sharedPort == kSOLInfoUnknown) return kCcSwitchFailed;
    if (identifier == kSOLIdentifier && !MuxToSol(sharedPort)) return kCcSwitchFailed;
    return ProgramSolPort(sharedPort, handshake) ? kCcOk : kCcSwitchFailed;
  }
  if (mode != kSOLSerModeToSerial) return kCcSwitchFailed;
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) G_ActivatedChannelNumber[identifier] = -1;
  if (RawSOLDisable(kSOLIdentifier) != kRawOk || RawSOLSetRTS(kSOLIdentifier, RtsLevel(handshake)) != kRawOk) {
    return kCcSwitchFailed;
  }
  if (identifier != kSOLIdentifier) return kCcOk;
  if (sharedPort == kSOLInfoUnknown) return kCcSwitchFailed;
  return MuxBack(sharedPort) ? kCcOk : kCcSwitchFailed;
}
