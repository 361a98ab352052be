// The session service's channel data access (class 100h): authentication capabilities of another channel,
// close by command, session info, IPMI v1.5 and v2.0 AuthCodes, the active count, and the payload activation
// and encryption changes that must name an RMCP+ session of the channel.
#include "session/session_access.h"

#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "platform/security_manager.h"
#include "serial/single_session.h"
#include "session/payload_manager.h"
#include "session/session_table.h"
#include "user/user_info.h"

namespace {

constexpr uint16_t kFirstCode = 0x101;
constexpr uint16_t kLastCode = 0x114;

constexpr uint8_t kCcInvalidSessionId = 0x87;
constexpr uint8_t kCcInvalidSessionHandle = 0x88;
constexpr uint8_t kCcPayloadNotAllowed = 0x81;
constexpr uint8_t kCcNoConfidentiality = 0x82;
constexpr uint8_t kCcRegenerateRefused = 0x81;

constexpr uint8_t kIdChannelByte = 3;
constexpr uint8_t kAuthCodeBytes = 16;
constexpr uint8_t kSha1CodeBytes = 12;
constexpr uint32_t kV15PasswordBytes = 16;
constexpr uint32_t kV20PasswordBytes = 20;

// Confidentiality algorithms of an RMCP+ slot.
constexpr uint8_t kConfNone = 0;
constexpr uint8_t kConfAesCbc128 = 1;
constexpr uint8_t kConfXrc4First = 2;
constexpr uint8_t kConfXrc4Last = 3;

// Integrity algorithms of Get AuthCode (IPMI v2.0 style).
constexpr uint8_t kIntegrityHmacSha1 = 1;
constexpr uint8_t kIntegrityHmacMd5 = 2;
constexpr uint8_t kIntegrityMd5 = 3;
constexpr uint8_t kIntegrityHmacSha256 = 4;

bool IsZeroId(const uint8_t id[4]) { return (id[0] | id[1] | id[2] | id[3]) == 0; }

// The RMCP+ slot named by a requester handle, active, or the completion code that refuses it.
struct SlotOrCode {
  SessionSlot* slot;
  uint8_t code;
};
SlotOrCode ActiveRmcpPlusSlot(SessionTable& table, uint8_t handle) {
  const uint8_t index = ChannelHandleSessionSlot(handle);
  if (index >= kActiveSlots || table.slots[index].type != kSlotTypeV20) return {nullptr, kCcInvalidCommand};
  if (table.slots[index].state != kSlotStateActive) return {nullptr, kCcUnspecified};
  return {&table.slots[index], kCcOk};
}

// Which table a code runs on; *direct is set for the codes that may run without one.
enum class TableChoice { kNotHandled, kTable, kCloseWithoutTable, kNoTableC1 };
TableChoice ChooseTable(uint8_t channelId, uint16_t code, const void* in, uint8_t* tableChannel) {
  switch (code) {
    case kDaChannelAuthCapabilities:
    case kDaAuthCodeV15:
    case kDaActiveSessionCount:
    case kDaAuthCodeV20:
      *tableChannel = channelId;
      return SessionTableOf(channelId) != nullptr ? TableChoice::kTable : TableChoice::kNotHandled;
    case kDaCloseSession: {
      const SessCloseRequest& request = *static_cast<const SessCloseRequest*>(in);
      if (!IsZeroId(request.sessionId)) {
        *tableChannel = request.sessionId[kIdChannelByte];
        if (*tableChannel >= kMaxSessionChannels) return TableChoice::kNotHandled;
      } else {
        *tableChannel = ChannelHandleToChannelID(request.sessionHandle);
      }
      return SessionTableOf(*tableChannel) != nullptr ? TableChoice::kTable : TableChoice::kCloseWithoutTable;
    }
    case kDaActivatePayload:
    case kDaSuspendResumePayloadEncryption:
      // Both records begin with the requester's handle.
      *tableChannel = ChannelHandleToChannelID(*static_cast<const uint8_t*>(in));
      return SessionTableOf(*tableChannel) != nullptr ? TableChoice::kTable : TableChoice::kNoTableC1;
    default:
      return TableChoice::kNotHandled;
  }
}

uint32_t RunCode(uint8_t channelId, uint16_t code, void* in, void* out) {
  switch (code) {
    case kDaChannelAuthCapabilities:
      return IPMISessionCtrlGetChannelAuthCap(channelId, in, out);
    case kDaCloseSession:
      return IPMISessionCtrlCmdCloseSession(channelId, in, out);
    case kDaAuthCodeV15:
      return IPMISessionCtrlGetAuthCode(channelId, in, out);
    case kDaActiveSessionCount: {
      auto& response = *static_cast<SessActiveCountResponse*>(out);
      response.completionCode = kCcOk;
      response.activeCount = SessionTableOf(channelId)->activeCount;
      return kDataAccessHandled;
    }
    case kDaActivatePayload:
      return IPMISessionCtrlActivatePayload(channelId, in, out);
    case kDaSuspendResumePayloadEncryption:
      return IPMISessionCtrlSuspendPayloadEncrypt(channelId, in, out);
    case kDaAuthCodeV20:
      return IPMISessionCtrlGet20AuthCode(channelId, in, out);
    default:
      return kDataAccessNotHandled;
  }
}

}  // namespace

uint32_t IPMISessionCtrlAccessHandleFunction(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait) {
  (void)wait;  // the table semaphore is always waited for up to 100 ticks
  if (code < kFirstCode || code > kLastCode) return kDataAccessNotHandled;
  if (code == kDaSessionInfo) return IPMISessionCtrlGetSessionInfo(channelId, in, out);

  uint8_t tableChannel = 0;
  switch (ChooseTable(channelId, code, in, &tableChannel)) {
    case TableChoice::kNotHandled:
      return kDataAccessNotHandled;
    case TableChoice::kCloseWithoutTable:
      return IPMISessionCtrlCmdCloseSession(tableChannel, in, out);
    case TableChoice::kNoTableC1:
      *static_cast<uint8_t*>(out) = kCcInvalidCommand;
      return kDataAccessHandled;
    case TableChoice::kTable:
      break;
  }
  SessionTable* table = SessionTableOf(tableChannel);
  const SemaphoreGuard lock(table->semaphore, kSemaphoreTicks);
  if (!lock) return kDataAccessBusy;
  return RunCode(tableChannel, code, in, out);
}

uint32_t IPMISessionCtrlGetChannelAuthCap(uint8_t channelId, void* in, void* out) {
  (void)channelId;
  const auto& request = *static_cast<const SessAuthCapRequest*>(in);
  auto& response = *static_cast<SessAuthCapResponse*>(out);
  response.completionCode =
      IPMISessionCtrlCmdGetChannelAuthCap(request.request, &response.responseLength, request.responseData);
  return kDataAccessHandled;
}

uint32_t IPMISessionCtrlCmdCloseSession(uint8_t channelId, void* in, void* out) {
  const auto& request = *static_cast<const SessCloseRequest*>(in);
  auto& response = *static_cast<SessCloseResponse*>(out);
  if (!IsZeroId(request.sessionId)) {
    // A v1.5 ID names its slot; an RMCP+ ID is found among the active slots.
    uint8_t slot = kNoSlot;
    if (IPMISessionCtrlIsValidIPMISessionID(channelId, &slot, kSlotTypeV15, request.sessionId) == kSessionYes) {
      slot = request.sessionId[0];
    } else if (IPMISessionCtrlIsValidIPMISessionID(channelId, &slot, kSlotTypeV20, request.sessionId) == kSessionNo) {
      slot = kNoSlot;
    }
    if (slot != kNoSlot) {
      IPMISessionCtrlCloseSession(channelId, slot, kCloseByCommand);
      response.completionCode = kCcOk;
      return kDataAccessHandled;
    }
    const bool serialClosed =
        SingleSessIsValidSessionID(channelId, request.sessionId) != 0 && SingleSessCtrlCloseSession(channelId) != 0;
    response.completionCode = serialClosed ? kCcOk : kCcInvalidSessionId;
    return kDataAccessHandled;
  }
  if (IPMISessionCtrlIsValidIPMISessionHandle(channelId, request.sessionHandle) == kSessionYes) {
    IPMISessionCtrlCloseSession(channelId, ChannelHandleSessionSlot(request.sessionHandle), kCloseByCommand);
    response.completionCode = kCcOk;
    return kDataAccessHandled;
  }
  const bool serialClosed = SingleSessIsValidSessionHandle(channelId, request.sessionHandle) != 0 &&
                            SingleSessCtrlCloseSession(channelId) != 0;
  response.completionCode = serialClosed ? kCcOk : kCcInvalidSessionHandle;
  return kDataAccessHandled;
}

uint32_t IPMISessionCtrlGetAuthCode(uint8_t channelId, void* in, void* out) {
  (void)channelId;
  const auto& request = *static_cast<const SessAuthCodeRequest*>(in);
  auto& response = *static_cast<SessAuthCodeResponse*>(out);
  response.completionCode = kCcInvalidDataField;
  const bool userOk = request.userId >= 1 && request.userId <= UserInfoGetMaxUserNumber(0);
  const bool typeOk = request.algorithm == kSmAuthMD2 || request.algorithm == kSmAuthMD5;
  if (!userOk || !typeOk) return kDataAccessHandled;

  uint8_t userId = request.userId;
  uint16_t length = kAuthCodeBytes;
  const int result =
      sm_getauth(request.algorithm, 0, &userId, kV15PasswordBytes, request.data, &length, request.code, 0);
  response.codeLength = kAuthCodeBytes;
  response.completionCode = result == kSmAuthFailed ? kCcInvalidDataField : kCcOk;
  return kDataAccessHandled;
}

uint32_t IPMISessionCtrlGet20AuthCode(uint8_t channelId, void* in, void* out) {
  (void)channelId;
  const auto& request = *static_cast<const SessAuthCodeRequest*>(in);
  auto& response = *static_cast<SessAuthCodeResponse*>(out);
  if (request.userId < 1 || request.userId > UserInfoGetMaxUserNumber(0)) {
    response.completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  uint8_t userId = request.userId;
  uint16_t length = kAuthCodeBytes;
  // The HMACs are written whole to a local buffer and cut to the code length the algorithm reports.
  uint8_t code[32] = {};
  switch (request.algorithm) {
    case kIntegrityHmacSha1:
      sm_getRAKPauth(kSmHmacSha1, kSmKeyIsUserId, &userId, kV20PasswordBytes, request.data, &length, code, 0);
      break;
    case kIntegrityHmacMd5:
      sm_getRAKPauth(kSmHmacMd5, kSmKeyIsUserId, &userId, kV20PasswordBytes, request.data, &length, code, 0);
      break;
    case kIntegrityMd5:
      sm_getauth(kSmAuthMD5, 0, &userId, kV20PasswordBytes, request.data, &length, code, 0);
      break;
    case kIntegrityHmacSha256:
      sm_getRAKPauth(kSmHmacSha256, kSmKeyIsUserId, &userId, kV20PasswordBytes, request.data, &length, code, 0);
      break;
    default:
      break;
  }
  response.codeLength = request.algorithm == kIntegrityHmacSha1 ? kSha1CodeBytes : kAuthCodeBytes;
  std::memcpy(request.code, code, response.codeLength);
  response.completionCode = kCcOk;
  return kDataAccessHandled;
}

uint32_t IPMISessionCtrlActivatePayload(uint8_t channelId, void* in, void* out) {
  const auto& request = *static_cast<const PayloadActivateRequest*>(in);
  auto& response = *static_cast<PayloadActivateResponse*>(out);
  const SlotOrCode found = ActiveRmcpPlusSlot(*SessionTableOf(channelId), request.requesterHandle);
  if (found.slot == nullptr) {
    response.completionCode = found.code;
    return kDataAccessHandled;
  }
  const uint32_t allowed = UserInfoGetUserPayloadEnable(channelId, found.slot->userIndex, request.payloadType);
  if (allowed == kPayloadTypeUndefined) {
    response.completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  if (allowed == kPayloadDenied) {
    response.completionCode = kCcPayloadNotAllowed;
    return kDataAccessHandled;
  }
  return PayloadMgrActivatePayload(in, out);
}

uint32_t IPMISessionCtrlSuspendPayloadEncrypt(uint8_t channelId, void* in, void* out) {
  const auto& request = *static_cast<const PayloadEncryptRequest*>(in);
  auto& response = *static_cast<PayloadEncryptResponse*>(out);
  const SlotOrCode found = ActiveRmcpPlusSlot(*SessionTableOf(channelId), request.requesterHandle);
  if (found.slot == nullptr) {
    response.completionCode = found.code;
    return kDataAccessHandled;
  }
  SessionSlotV20& v20 = found.slot->v20;
  if (v20.confidentialityAlgorithm == kConfNone) {
    response.completionCode = kCcNoConfidentiality;
    return kDataAccessHandled;
  }
  if (v20.confidentialityAlgorithm == kConfAesCbc128 && request.operation == kPayloadEncryptRegenerate) {
    response.completionCode = kCcRegenerateRefused;
    return kDataAccessHandled;
  }
  const bool xrc4 = v20.confidentialityAlgorithm >= kConfXrc4First && v20.confidentialityAlgorithm <= kConfXrc4Last;
  if (xrc4 && request.operation != kPayloadEncryptSuspend) {
    // A new BMC random: the next outbound payload carries it and starts the key stream of the key it gives.
    v20.xrc4OutboundOffset = 0;
    IPMISessionCtrlGenerateRandomNum(v20.bmcRandom, sizeof v20.bmcRandom);
  }
  return PayloadMgrSuspendResumePayloadEncrypt(in, out);
}
