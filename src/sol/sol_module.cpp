// The SOL module's start and its small shared services: the payload instance's identifier and holder, the
// power-change callback, the software messages about console sessions, and the calls other modules make.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/power.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "platform/platform_services.h"
#include "session/payload_manager.h"
#include "sol/sol.h"
#include "sol/sol_config.h"

LxSemaphore G_txSOLSemaphore = nullptr;
LxEventFlags G_txSOLEvent = nullptr;
LxSemaphore G_txSOLPayloadInstSemaphore = nullptr;
LxSemaphore G_inst2SOLIdSemaphore = nullptr;
uint8_t G_au8ReqIdentifier2SOLIdentifier[kSOLInstanceCount] = {};
int32_t G_ActivatedChannelNumber[kSOLInstanceCount] = {-1};

namespace {

ChannelHandle S_u8PayloadInstChannelHandle = kSOLNoSession;

PayloadHandlerInfoEntry G_SOLPayloadHandlerInfoEntry = {kPayloadTypeSol, SOLPayloadHandlerCallBackFunc, 0};
PowerMgrAfterStateChangeCB SOLPowerChangeService = {SOLPowerChangeServiceFunc, nullptr};

constexpr const char* kIdentifierKey = "yvo_int_sol_instance_1_sol_identifier";
constexpr const char* kPersistentFolder = "/flash/data0/yvo/persistent/";
constexpr uint32_t kConfigAttempts = 5;
constexpr uint32_t kConfigRetryMs = 200;
constexpr uint32_t kSolEventMaskReceive = kSOLEventOutboundData;
constexpr uint32_t kSolEventMaskTransmit = kSOLEventAck;
constexpr uint32_t kMessageLogMask = 2;

bool IdentifierFileExists() {
  const std::string path = std::string(kPersistentFolder) + kIdentifierKey;
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

uint32_t SOLLoadIdentifier() {
  uint32_t identifier = 0;
  if (IdentifierFileExists()) {
    bool read = false;
    for (uint32_t attempt = 0; attempt < kConfigAttempts && !read; ++attempt) {
      if (attempt > 0) _lx_Sleep_1msUnit(kConfigRetryMs);
      read = yvo_config_get_int(kIdentifierKey, &identifier) != 0;
    }
    if (!read) identifier = 0;
  } else {
    for (uint32_t attempt = 0; attempt < kConfigAttempts; ++attempt) {
      if (attempt > 0) _lx_Sleep_1msUnit(kConfigRetryMs);
      if (yvo_config_set_int(kIdentifierKey, 0, 1) != 0) break;
    }
    identifier = 0;
  }
  G_au8ReqIdentifier2SOLIdentifier[0] = static_cast<uint8_t>(identifier);
  return 0;
}

uint8_t SOLCreate() {
  _lx_SemaphoreCreate(&G_txSOLPayloadInstSemaphore, "SOLPayloadInstSemaphore", 1);
  _lx_SemaphoreCreate(&G_inst2SOLIdSemaphore, "inst2SOLIdSemaphore", 1);
  G_ActivatedChannelNumber[0] = -1;
  S_u8PayloadInstChannelHandle = kSOLNoSession;
  G_au8ReqIdentifier2SOLIdentifier[0] = 0;
  SOLConfigCreate();
  SOLStateManagerCreate();
  SOLInboundHandlerCreate();
  SOLOutboundHandlerCreate();
  SOLLoadIdentifier();
  SOLSerCreate();
  // The driver keeps the address of the event flags: the task creates them later.
  RawSOLInit(kSOLIdentifier, &G_txSOLEvent, kSolEventMaskReceive, kSolEventMaskTransmit,
             GetOutboundBuffer(kSOLIdentifier), kSOLOutboundPayloadSize, GetInBoundBuffer(kSOLIdentifier));
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&SOLPowerChangeService));
  PayloadMgrRegisterPayloadHandler(&G_SOLPayloadHandlerInfoEntry);
  return 0;
}

uint8_t IsValidPayloadInstance(uint8_t instance) { return instance == kSOLPayloadInstance ? 1 : 0; }

uint8_t SOLGetIdentifier(uint8_t instance) {
  if (IsValidPayloadInstance(instance) == 0) return kSOLNoIdentifier;
  const SemaphoreGuard lock(G_inst2SOLIdSemaphore, kSOLShortWaitTicks);
  if (!lock) return kSOLIdentifierBusy;
  return G_au8ReqIdentifier2SOLIdentifier[instance - 1];
}

int32_t SOLSetIdentifier(uint8_t instance, uint8_t identifier) {
  constexpr int32_t kBadInstance = -1;
  constexpr int32_t kBadIdentifier = -2;
  constexpr int32_t kActive = -3;
  constexpr int32_t kBusy = -4;
  if (instance != kSOLPayloadInstance) return kBadInstance;
  if (identifier != kSOLIdentifier) return kBadIdentifier;
  const SemaphoreGuard lock(G_inst2SOLIdSemaphore, kSOLShortWaitTicks);
  if (!lock) return kBusy;
  if (IsInSOL(G_au8ReqIdentifier2SOLIdentifier[0]) != 0) return kActive;
  return kBadIdentifier;  // the mapping is fixed
}

LxStatus SetChannelHandleByPayloadIdentifier(uint8_t identifier, ChannelHandle handle, LxWaitOption wait) {
  const SemaphoreGuard lock(G_txSOLPayloadInstSemaphore, wait);
  if (!lock) return lock.Status();
  if (identifier == kSOLIdentifier) S_u8PayloadInstChannelHandle = handle;
  return kLxSuccess;
}

uint8_t IsDuplicateChannelHandle(ChannelHandle handle) {
  const SemaphoreGuard lock(G_txSOLPayloadInstSemaphore, kSOLShortWaitTicks);
  if (!lock) return 1;
  return handle == S_u8PayloadInstChannelHandle ? 1 : 0;
}

uint8_t IsForeignChannelHandle(ChannelHandle handle) {
  const SemaphoreGuard lock(G_txSOLPayloadInstSemaphore, kSOLShortWaitTicks);
  if (!lock) return 1;
  return handle != S_u8PayloadInstChannelHandle ? 1 : 0;
}

uint32_t SOLForceOutSOL(uint8_t identifier) {
  const SemaphoreGuard lock(G_txSOLSemaphore, kSOLShortWaitTicks);
  if (!lock) return kCcBusy;
  return SOLForceOutSOLImpl(identifier);
}

LxStatus ResetSOLToDefault() {
  const SemaphoreGuard lock(G_txSOLSemaphore, kSOLShortWaitTicks);
  if (!lock) return lock.Status();
  ResetSOLToDefaultImp();
  return kLxSuccess;
}

void SOLPowerChangeServiceFunc(uint8_t change) {
  switch (change) {
    case kPowerStateChangeOn:
      _lx_EventFlagsSet(&G_txSOLEvent, kSOLEventPowerOn, kLxOr);
      return;
    case kPowerStateChangeOff:
      _lx_EventFlagsSet(&G_txSOLEvent, kSOLEventPowerOff, kLxOr);
      return;
    case kPowerStateChangeResetDone:
      _lx_EventFlagsSet(&G_txSOLEvent, kSOLEventHardReset, kLxOr);
      return;
    default:
      return;
  }
}

void SOLSendSessionMessage(uint32_t number, const char* userName, const char* interfaceName) {
  SOLSessionMessage message{};
  std::snprintf(message.userName, sizeof message.userName, "%s", userName);
  std::snprintf(message.interfaceName, sizeof message.interfaceName, "%s", interfaceName);
  const int result = sw_msg_dispatcher(number, &message, sizeof message);
  if (result == 0) return;
  switch (number) {
    case kSwMsgConsoleSessionCreated:
      LOG_TRACE(kMessageLogMask, kLogError,
                "Generate SW_MSGID_IPMI_CLI_CONSOLE_SESSION_SESSION_CREATED fail!! Return: %d\n", result);
      return;
    case kSwMsgConsoleSessionTimeout:
      LOG_TRACE(kMessageLogMask, kLogError, "Generate SW_MSGID_IPMI_CLI_CONSOLE_SESSION_TIMEOUT fail!! Return: %d\n",
                result);
      return;
    default:
      LOG_TRACE(kMessageLogMask, kLogError, "Generate SW_MSGID_IPMI_CONSOLE_SESSION_TERMINATED fail!! Return: %d\n",
                result);
      return;
  }
}
