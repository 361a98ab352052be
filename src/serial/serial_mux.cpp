// The serial port mux service: the mux ports (the serial ports, then SOL's own UART when it has one), their
// positions and service lists, and the switch that asks, switches, stores and tells.
#include "serial/serial_mux.h"

#include <array>

#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "os/guards.h"

namespace {

constexpr uint8_t kSolDevice = 0;
constexpr LxWaitOption kRecordWaitTicks = 10;

uint8_t S_u8MuxPortCount = 0;
bool S_bSolOwnPort = false;  // the last mux port is SOL's own UART
std::array<SerialMuxPortInfo, kMuxMaxPorts> S_asMuxPorts{};
LxSemaphore S_sMuxInfoSemaphore = nullptr;

bool IsSolOwnPort(uint8_t port) { return S_bSolOwnPort && port + 1 == S_u8MuxPortCount; }

bool IsServed(uint8_t port) { return port < S_u8MuxPortCount && S_asMuxPorts[port].present != 0; }

uint8_t SerialPortFlags(uint8_t port, bool* present) {
  SerialPortInfo info{};
  *present = RawSerGetInfo(port, &info) == kRawOk;
  return *present && info.multiplexable == 1 ? kMuxFlagSwitchable : 0;
}

void FillPorts(uint8_t solSharedPort) {
  S_asMuxPorts.fill({.present = 0, .flags = 0, .position = kMuxPositionNotSet, .services = nullptr});
  const uint8_t serialPorts = S_bSolOwnPort ? S_u8MuxPortCount - 1 : S_u8MuxPortCount;
  for (uint8_t port = 0; port < serialPorts; ++port) {
    bool present = false;
    S_asMuxPorts[port].flags = SerialPortFlags(port, &present);
    S_asMuxPorts[port].present = present ? 1 : 0;
    if (!S_bSolOwnPort && port == solSharedPort) S_asMuxPorts[port].flags |= kMuxFlagCarriesSol;
  }
  if (S_bSolOwnPort) {
    S_asMuxPorts[serialPorts] = {
        .present = 1, .flags = kMuxFlagCarriesSol, .position = kMuxPositionSystem, .services = nullptr};
  }
}

bool PositionAccepted(const SerialMuxPortInfo& port, uint32_t operation, uint8_t position) {
  if (position == kMuxPositionSystem || position == kMuxPositionBmc) {
    return operation >= kMuxOpRequest && operation <= kMuxOpAllow;
  }
  return operation == kMuxOpRequest && position == kMuxPositionSol && (port.flags & kMuxFlagCarriesSol) != 0;
}

// Each service but the caller's own; the first veto ends the round.
uint32_t AskServices(const SerialMuxPortInfo& port, SerialMuxHandle caller, uint32_t operation, uint8_t muxPort,
                     uint8_t position) {
  for (SerialMuxServiceNode* node = port.services; node != nullptr; node = node->next) {
    if (node->callback == nullptr || reinterpret_cast<SerialMuxHandle>(node->callback) == caller) continue;
    uint8_t info[2] = {muxPort, position};
    uint32_t scratch = 0;
    if (node->callback(operation, info, &scratch) != kMuxAllow) return kMuxVetoed;
  }
  return kMuxOk;
}

void TellServices(const SerialMuxPortInfo& port, SerialMuxHandle caller, uint32_t operation, uint8_t muxPort) {
  for (SerialMuxServiceNode* node = port.services; node != nullptr; node = node->next) {
    if (node->callback == nullptr || reinterpret_cast<SerialMuxHandle>(node->callback) == caller) continue;
    uint8_t info[2] = {muxPort, port.position};
    uint32_t scratch = 0;
    node->callback(operation | kMuxOpNotify, info, &scratch);
  }
}

// The hardware switch. To the system or the BMC: SOL's own UART has only SOL's mux; a serial port is taken
// off the line (with SOL when it rides on the port) while its mux moves. To SOL: only the serial port that
// SOL shares is disabled, so that a serial channel on a port of its own keeps working.
bool SwitchHardware(uint8_t port, uint8_t position) {
  const bool solOwn = IsSolOwnPort(port);
  if (position == kMuxPositionSol) {
    if (!solOwn) RawSerDisable(port);
    RawSOLDisable(kSolDevice);
    RawSOLSetMux(kSolDevice, kMuxPositionSol);
    return true;
  }
  if (solOwn) {
    RawSOLDisable(kSolDevice);
    return RawSOLSetMux(kSolDevice, position) == kRawOk;
  }
  RawSerDisable(port);
  if ((S_asMuxPorts[port].flags & kMuxFlagCarriesSol) != 0) RawSOLDisable(kSolDevice);
  const bool switched = RawSerSetMux(port, position) == kRawOk;
  RawSerEnable(port);
  return switched;
}

// The part of a switch after the port was found: checks, questions, hardware, store, notifications.
uint32_t SwitchPort(SerialMuxHandle caller, uint8_t port, bool named, uint32_t operation, uint8_t* position) {
  SerialMuxPortInfo& info = S_asMuxPorts[port];
  const uint8_t requested = *position;
  *position = info.position;
  if (operation == kMuxOpQuery) return kMuxOk;
  if (!PositionAccepted(info, operation, requested)) return kMuxRefused;
  const bool solRequest = operation == kMuxOpRequest && requested == kMuxPositionSol;
  if (!named && !solRequest && (info.flags & kMuxFlagSwitchable) == 0) return kMuxRefused;
  if (info.services == nullptr) return kMuxNoService;
  if (AskServices(info, caller, operation, port, requested) != kMuxOk) return kMuxVetoed;
  if (operation == kMuxOpBlock || operation == kMuxOpAllow) return kMuxOk;
  if (!SwitchHardware(port, requested)) return kMuxSwitchFailed;
  info.position = requested;
  *position = requested;
  TellServices(info, caller, operation, port);
  return kMuxOk;
}

}  // namespace

uint32_t SerialMuxInit() {
  SOLPortInfo solInfo{};
  const bool solInfoRead = RawSOLGetInfo(kSolDevice, &solInfo) == kRawOk;
  const uint8_t solSharedPort = solInfoRead ? solInfo.sharingMuxPort : 0;
  S_bSolOwnPort = solSharedPort == kSOLOwnUART;

  uint32_t count = RawSerNumber() + (S_bSolOwnPort ? 1u : 0u);
  if (count == 0) {
    S_u8MuxPortCount = 0;
    S_asMuxPorts.fill({.present = 0, .flags = 0, .position = kMuxPositionNotSet, .services = nullptr});
    return kMuxOk;
  }
  if (count > kMuxMaxPorts) count = kMuxMaxPorts;
  S_u8MuxPortCount = static_cast<uint8_t>(count);
  FillPorts(solSharedPort);

  if (S_sMuxInfoSemaphore != nullptr) return kMuxOk;
  return _lx_SemaphoreCreate(&S_sMuxInfoSemaphore, "SERIAL_MUX_INFO_SEMAPHORE", 1) == kLxSuccess ? kMuxOk
                                                                                                 : kMuxInitFailed;
}

uint32_t SerialMuxServiceRegister(uint8_t muxPort, SerialMuxServiceNode* node, SerialMuxHandle* handle) {
  if (node == nullptr || node->callback == nullptr || handle == nullptr) return kMuxRefused;
  if (S_u8MuxPortCount == 0) return kMuxRefused;
  const SemaphoreGuard lock(S_sMuxInfoSemaphore, kLxWaitForever);
  if (!lock) return kMuxSemaphoreFailed;
  const uint8_t port = muxPort == kMuxLastPort ? S_u8MuxPortCount - 1 : muxPort;
  if (!IsServed(port)) return kMuxRefused;

  // A node has one next pointer, so it can sit in one list only.
  for (uint8_t other = 0; other < S_u8MuxPortCount; ++other) {
    for (const SerialMuxServiceNode* n = S_asMuxPorts[other].services; n != nullptr; n = n->next) {
      if (n != node) continue;
      if (other != port) return kMuxRefused;
      *handle = reinterpret_cast<SerialMuxHandle>(node->callback);
      return kMuxOk;
    }
  }
  node->next = nullptr;
  SerialMuxServiceNode** tail = &S_asMuxPorts[port].services;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  *handle = reinterpret_cast<SerialMuxHandle>(node->callback);
  return kMuxOk;
}

uint32_t SerialMuxSetMuxPosition(SerialMuxHandle caller, uint8_t muxPort, uint32_t operation, uint8_t* position) {
  if (position == nullptr || S_u8MuxPortCount == 0) return kMuxRefused;
  const bool named = muxPort == kMuxLastPort;
  const uint8_t port = named ? S_u8MuxPortCount - 1 : muxPort;
  const SemaphoreGuard lock(S_sMuxInfoSemaphore, kLxWaitForever);
  if (!lock) return kMuxSemaphoreFailed;
  if (!IsServed(port)) return kMuxRefused;
  return SwitchPort(caller, port, named, operation, position);
}

uint32_t SerialMuxSetMuxPositionInternal(uint8_t muxPort, uint8_t position) {
  if (muxPort >= S_u8MuxPortCount) return kMuxRefused;
  const SemaphoreGuard lock(S_sMuxInfoSemaphore, kRecordWaitTicks);
  if (!lock) return kMuxSemaphoreFailed;
  S_asMuxPorts[muxPort].position = position;
  return kMuxOk;
}
