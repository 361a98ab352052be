// The SOL payload handler: what the payload manager hands to SOL (console packets, session closes and the
// payload commands), with the checks of activation and deactivation and the answers of the payload queries.
#include <cstring>

#include "channel/framework.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "network/interface_map.h"
#include "os/guards.h"
#include "platform/platform_hal.h"
#include "session/payload_manager.h"
#include "session/rmcpplus.h"
#include "session/session_access.h"
#include "session/session_table.h"
#include "sol/sol.h"
#include "sol/sol_config.h"

namespace {

SOLHookFunc SOLActivateHookFunc = nullptr;
SOLHookFunc SOLDeactivateHookFunc = nullptr;

// Inbound results: neither makes the session layer answer.
constexpr uint32_t kInboundNotHolder = 1;
constexpr uint32_t kInboundSolIdle = 3;

// Activate Payload auxiliary byte 1.
constexpr uint8_t kAuxEncrypt = 0x80;
constexpr uint8_t kAuxAuthenticate = 0x40;
constexpr uint8_t kAuxReservedBits = 0x31;
constexpr uint8_t kAuxSerialAlertBits = 0x0C;
constexpr uint8_t kAuxStartupHandshake = 0x02;

constexpr uint8_t kCcEncryptionRequired = 0x84;
constexpr uint8_t kCcBadIdentifier = 0x82;
constexpr uint8_t kCcForcedEncryption = 0x81;
constexpr uint8_t kCcNotActive = 0x83;
constexpr uint8_t kCcBadOperation = 0x80;

constexpr uint8_t kInfoPortByte = 4;         // the first of the eight payload-specific bytes
constexpr uint8_t kHardwarePortMask = 0x7F;  // bit 7 marks an external UART
constexpr uint8_t kHandleChannelShift = 4;
constexpr uint8_t kHandleSlotMask = 0x0F;

// The session slot of a handle, or null when the handle names no active session of a LAN channel (KCS, IPC,
// serial and the BMC itself have none).
const SessionSlot* SlotOfHandle(ChannelHandle handle) {
  SessionTable* table = SessionTableOf(static_cast<uint8_t>(handle >> kHandleChannelShift));
  const uint8_t slot = handle & kHandleSlotMask;
  if (table == nullptr || slot >= kActiveSlots) return nullptr;
  const SessionSlot& record = table->slots[slot];
  return record.state == kSlotStateActive ? &record : nullptr;
}

// The user name of a session, bounded by its 16-byte field, or empty.
void UserNameOf(ChannelHandle handle, char (&name)[kSOLMessageNameBytes]) {
  std::memset(name, 0, sizeof name);
  const SessionSlot* slot = SlotOfHandle(handle);
  if (slot != nullptr) std::memcpy(name, slot->userName, strnlen(slot->userName, kSessionUserNameBytes));
}

// The identifier of an instance as a completion code: 0 served, else the code for a missing or busy mapping.
uint8_t IdentifierCode(uint8_t instance, uint8_t missingCode) {
  const uint8_t identifier = SOLGetIdentifier(instance);
  if (identifier == kSOLNoIdentifier) return missingCode;
  if (identifier == kSOLIdentifierBusy) return kCcBusy;
  return kCcOk;
}

uint8_t ActivationChecks(const PayloadActivateRequest& request, const SessionSlot* slot, uint8_t& encrypt,
                         uint8_t& authenticate) {
  const uint8_t aux = request.auxiliary[0];
  if ((aux & kAuxReservedBits) != 0 || (aux & kAuxSerialAlertBits) == kAuxSerialAlertBits) return kCcInvalidDataField;
  const bool confidential = slot != nullptr && slot->v20.confidentialityAlgorithm != 0;
  const bool authenticated = slot != nullptr && slot->v20.authAlgorithm != 0;
  const uint8_t code = IdentifierCode(request.payloadInstance, kCcBadIdentifier);
  if (code != kCcOk) return code;
  if (request.requesterPrivilege < GetSOLAuthenticationPrivilegeLevel()) return kCcInsufficientPrivilege;
  uint32_t forceEncryption = 0;
  uint32_t forceAuthentication = 0;
  CheckSOLEncryptStatus(&forceEncryption, &forceAuthentication);
  const bool wantEncrypt = (aux & kAuxEncrypt) != 0;
  const bool wantAuthenticate = (aux & kAuxAuthenticate) != 0;
  if (forceEncryption != 0 && confidential && !wantEncrypt) return kCcEncryptionRequired;
  if (forceAuthentication != 0 && authenticated && !wantAuthenticate) return kCcInvalidDataField;
  // Forcing waives itself for a session without the algorithm.
  encrypt = confidential && (wantEncrypt || forceEncryption != 0) ? 1 : 0;
  authenticate = authenticated && (wantAuthenticate || forceAuthentication != 0) ? 1 : 0;
  if (encrypt != 0 && authenticate == 0) return kCcInvalidDataField;
  return kCcOk;
}

void SOLActivateSOL(const PayloadActivateRequest& request, PayloadActivateResponse& response) {
  const ChannelHandle handle = request.requesterHandle;
  const SessionSlot* slot = SlotOfHandle(handle);
  uint8_t encrypt = 0;
  uint8_t authenticate = 0;
  uint8_t code = ActivationChecks(request, slot, encrypt, authenticate);
  if (code == kCcOk) {
    code = SOLIntoSOL(kSOLIdentifier, handle, (request.auxiliary[0] & kAuxStartupHandshake) != 0 ? 1 : 0, encrypt,
                      authenticate);
  }
  const uint8_t channelId = static_cast<uint8_t>(handle >> kHandleChannelShift);
  uint16_t port = kSOLDefaultPayloadPort;
  if (LanGetPORLUXAbsIfMapPortNum(channelId, &port) != kMapOk) port = kSOLDefaultPayloadPort;
  response = PayloadActivateResponse{.completionCode = code,
                                     .auxiliary = {},
                                     .spare = 0,
                                     .inboundSize = kSOLInboundPayloadSize,
                                     .outboundSize = kSOLOutboundPayloadSize,
                                     .udpPort = port,
                                     .vlan = kSOLNoVlan};
  if (code == kCcOk && hal_is_iana(kHalPlatformIdentitySelector) != 0) {
    G_ActivatedChannelNumber[kSOLIdentifier] = ChannelIDToChannelNum(channelId);
  }
  if (SOLActivateHookFunc != nullptr) SOLActivateHookFunc();
  if (code != kCcOk) return;
  char name[kSOLMessageNameBytes];
  UserNameOf(handle, name);
  SOLSendSessionMessage(kSwMsgConsoleSessionCreated, name, "IPMI");
}

// Anyone may end SOL who holds it or has at least the SOL privilege; a requester without a session (a system
// interface, IPC) is the platform itself.
bool MayDeactivate(ChannelHandle requester) {
  if (IsForeignChannelHandle(requester) == 0) return true;
  const SessionSlot* slot = SlotOfHandle(requester);
  return slot == nullptr || slot->privilege >= GetSOLAuthenticationPrivilegeLevel();
}

uint8_t SOLDeActivateSOL(const PayloadDeactivateRequest& request) {
  for (const uint8_t byte : request.auxiliary) {
    if (byte != 0) return kCcInvalidDataField;
  }
  const uint8_t identifierCode = IdentifierCode(request.payloadInstance, kCcInvalidDataField);
  if (identifierCode != kCcOk) return identifierCode;
  if (IsInSOL(kSOLIdentifier) != 0 && !MayDeactivate(request.requesterHandle)) return kCcInsufficientPrivilege;
  char name[kSOLMessageNameBytes];
  UserNameOf(request.requesterHandle, name);
  const uint8_t code = SOLOutSOL(kSOLIdentifier, kSOLHandshakeDeactivate);
  if (SOLDeactivateHookFunc != nullptr) SOLDeactivateHookFunc();
  if (code == kCcOk) SOLSendSessionMessage(kSwMsgConsoleSessionTerminated, name, "");
  return code;
}

uint8_t SuspendResume(const PayloadEncryptRequest& request) {
  const uint8_t identifierCode = IdentifierCode(request.payloadInstance, kCcInvalidDataField);
  if (identifierCode != kCcOk) return identifierCode;
  if (IsInSOL(kSOLIdentifier) == 0) return kCcNotActive;
  // Only the session holding SOL may change how its packets are protected.
  if (IsForeignChannelHandle(request.requesterHandle) != 0) return kCcNotActive;
  uint32_t forceEncryption = 0;
  uint32_t forceAuthentication = 0;
  switch (request.operation) {
    case kPayloadEncryptResume:
      SOLOutboundHandlerSuspResumeEncrypt(kSOLIdentifier, 0);
      return kCcOk;
    case kPayloadEncryptRegenerate:
      return kCcOk;
    case kPayloadEncryptSuspend:
      CheckSOLEncryptStatus(&forceEncryption, &forceAuthentication);
      if (forceEncryption != 0) return kCcForcedEncryption;
      SOLOutboundHandlerSuspResumeEncrypt(kSOLIdentifier, 1);
      return kCcOk;
    default:
      return kCcBadOperation;
  }
}

void InstanceInfo(const PayloadInstanceRequest& request, PayloadInstanceResponse& response) {
  std::memset(response.info, 0, sizeof response.info);
  response.completionCode = IdentifierCode(request.payloadInstance, kCcInvalidDataField);
  if (response.completionCode != kCcOk) return;
  SOLPortInfo info{};
  RawSOLGetInfo(kSOLIdentifier, &info);
  response.info[kInfoPortByte] = static_cast<uint8_t>((info.hardwarePort & kHardwarePortMask) + 1);
  response.info[0] = IsInSOL(kSOLIdentifier) != 0 ? SOLGetSessionHandle(kSOLIdentifier) : kSOLNoSession;
}

void Inbound(const PayloadInRecord& in, PayloadReply& reply) {
  if (IsInSOL(kSOLIdentifier) == 0) {
    reply.disposition = kInboundSolIdle;
    return;
  }
  if (in.sessionHandle != SOLGetSessionHandle(kSOLIdentifier)) {
    reply.disposition = kInboundNotHolder;
    return;
  }
  SOLInboundIntake(in.payload, in.length);
}

void SessionClosed(uint32_t handle) {
  if (IsInSOL(kSOLIdentifier) != 0 && handle == SOLGetSessionHandle(kSOLIdentifier)) {
    _lx_EventFlagsSet(&G_txSOLEvent, kSOLEventSessionClosed, kLxOr);
  }
}

// The admission step: which operations SOL serves at all, for which instance and session.
bool Admitted(uint32_t operation, const void* request) {
  switch (operation) {
    case kPayloadOpInboundData:
      return IsForeignChannelHandle(static_cast<const PayloadInRecord*>(request)->sessionHandle) == 0;
    case kPayloadOpSessionClosed:
      return IsForeignChannelHandle(static_cast<ChannelHandle>(*static_cast<const uint32_t*>(request))) == 0;
    case kPayloadOpActivate:
      return SOLGetIdentifier(static_cast<const PayloadActivateRequest*>(request)->payloadInstance) == kSOLIdentifier;
    case kPayloadOpSuspendResume:
      return SOLGetIdentifier(static_cast<const PayloadEncryptRequest*>(request)->payloadInstance) == kSOLIdentifier;
    case kPayloadOpDeactivate:
      return SOLGetIdentifier(static_cast<const PayloadDeactivateRequest*>(request)->payloadInstance) == kSOLIdentifier;
    case kPayloadOpInstanceInfo:
      return IsValidPayloadInstance(static_cast<const PayloadInstanceRequest*>(request)->payloadInstance) != 0 &&
             SOLGetIdentifier(static_cast<const PayloadInstanceRequest*>(request)->payloadInstance) == kSOLIdentifier;
    case kPayloadOpActivationStatus:
    case kPayloadOpVersion:
      return true;
    default:
      return false;
  }
}

void Serve(uint32_t operation, void* request, void* response) {
  switch (operation) {
    case kPayloadOpInboundData:
      Inbound(*static_cast<PayloadInRecord*>(request), *static_cast<PayloadReply*>(response));
      return;
    case kPayloadOpSessionClosed:
      SessionClosed(*static_cast<const uint32_t*>(request));
      return;
    case kPayloadOpActivate:
      SOLActivateSOL(*static_cast<PayloadActivateRequest*>(request), *static_cast<PayloadActivateResponse*>(response));
      return;
    case kPayloadOpDeactivate:
      static_cast<PayloadCodeResponse*>(response)->completionCode =
          SOLDeActivateSOL(*static_cast<PayloadDeactivateRequest*>(request));
      return;
    case kPayloadOpSuspendResume:
      static_cast<PayloadEncryptResponse*>(response)->completionCode =
          SuspendResume(*static_cast<PayloadEncryptRequest*>(request));
      return;
    case kPayloadOpActivationStatus: {
      auto& status = *static_cast<PayloadStatusResponse*>(response);
      status = PayloadStatusResponse{.completionCode = kCcOk, .instanceCapacity = kSOLInstanceCount, .activation = {}};
      if (IsInSOL(kSOLIdentifier) != 0) status.activation[0] = 0x01;
      return;
    }
    case kPayloadOpInstanceInfo:
      InstanceInfo(*static_cast<PayloadInstanceRequest*>(request), *static_cast<PayloadInstanceResponse*>(response));
      return;
    case kPayloadOpVersion:
      *static_cast<PayloadVersionResponse*>(response) = {.completionCode = kCcOk, .formatVersion = kSOLPayloadVersion};
      return;
    default:
      return;
  }
}

}  // namespace

uint32_t SOLPayloadHandlerCallBackFunc(uint32_t operation, void* request, void* response, uint32_t /*context*/,
                                       uint32_t wait) {
  if (request == nullptr || !Admitted(operation, request)) return kPayloadHandlerRefused;
  const SemaphoreGuard lock(G_txSOLSemaphore, wait);
  if (!lock) return kPayloadHandlerBusy;
  Serve(operation, request, response);
  return kPayloadHandlerDone;
}

void SOLActivateRegisterHookFunction(SOLHookFunc hook) { SOLActivateHookFunc = hook; }
void SOLDeactivateRegisterHookFunction(SOLHookFunc hook) { SOLDeactivateHookFunc = hook; }
