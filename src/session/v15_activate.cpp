// Activate Session: the state machine of an IPMI v1.5 login over the slot state. 81h (challenged) becomes 82h
// with a session ID; 82h becomes active with the first packet that uses that ID; an active session may repeat
// the request. A request for an active slot is examined only once it proves to come from that session.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/byte_io.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "sensor/platform_security.h"
#include "session/v15.h"
#include "session/v15_internal.h"
#include "user/user_info.h"

namespace {

constexpr uint8_t kCcNoSessionSlot = 0x85;
constexpr uint8_t kCcPrivilegeNotAvailable = 0x86;
constexpr uint8_t kActivateRequestBytes = 22;
constexpr uint8_t kPrivilegeMask = 0x0F;
constexpr uint8_t kOemPrivilege = 5;
constexpr uint32_t kWindowStart = 0xFFFFFFFFu;
constexpr uint32_t kFirstInboundSequence = 1;

struct ActivateRequest {
  uint8_t authType;
  uint8_t privilege;
  uint8_t challenge[kChallengeBytes];
  uint32_t outboundSeq;
};

std::optional<ActivateRequest> IPMISessionCtrl15GetActiveSessionReqData(const IPMIMsg& msg) {
  if (msg.CmdDataLen != kActivateRequestBytes) return std::nullopt;
  ByteReader in(MsgData(msg));
  ActivateRequest request{};
  request.authType = in.U8() & kPrivilegeMask;
  request.privilege = in.U8() & kPrivilegeMask;
  in.CopyTo(request.challenge);
  request.outboundSeq = in.U32Le();
  if (!in.Ok()) return std::nullopt;
  return request;
}

uint8_t UserLimit(const V15Context& ctx, const SessionSlot& slot) {
  return UserInfoGetChannelAccess(ctx.channelId, slot.userIndex) & kAccessPrivilegeMask;
}

bool AuthTypeEnabled(const SessionTable& table, uint8_t privilege, uint8_t authType) {
  if (authType != kAuthTypeNone && authType != kAuthTypeMd2 && authType != kAuthTypeMd5 &&
      authType != kAuthTypePassword) {
    return false;
  }
  return (table.authTypeEnables[privilege - 1] & (1u << authType)) != 0;
}

uint8_t IPMISessionCtrl15VerifyActiveSessionReqData(V15Context& ctx, const SessionSlot& slot,
                                                    const ActivateRequest& request) {
  const bool bySessionId = slot.state == kSlotStateActive || (slot.state == kSlotStateSetup2 && ctx.sequence != 0);
  if (!SameSessionId(bySessionId ? slot.sessionId : slot.v15.tempSessionId, ctx.sessionId)) return kCcNoSessionSlot;
  if (request.authType != slot.v15.authType) return kCcInvalidDataField;
  if (request.privilege == kOemPrivilege) return kCcPrivilegeNotAvailable;
  if (request.privilege == 0 || request.privilege > kOemPrivilege) return kCcInvalidDataField;
  if (request.privilege == kPrivCallback && G_u32DcmiInitMode == kDcmiModeOnly) return kCcInvalidDataField;
  if (!AuthTypeEnabled(*ctx.table, request.privilege, slot.v15.authType)) return kCcInvalidDataField;
  if (request.privilege > UserLimit(ctx, slot) || request.privilege > ctx.table->privilegeLimit) {
    return kCcPrivilegeNotAvailable;
  }
  if (CRYPTO_memcmp(request.challenge, slot.v15.challenge, kChallengeBytes) != 0) {
    PlatformSecuritySetViolationAttempt(kViolationOutOfBandPassword);
    return kCcInvalidDataField;
  }
  if (request.outboundSeq == 0) return kCcInvalidDataField;
  return kCcOk;
}

void Answer(V15Context& ctx, uint8_t cc, uint32_t sequence, uint8_t userIndex) {
  IPMISessionCtrl15ReplyActiveSessionMsg(ctx, sequence, userIndex, V15Response(ctx, cc, nullptr, 0));
}

// The accepted answer's data: authentication type for the rest of the session, session ID, first inbound sequence
// number and maximum privilege. The inbound window is not touched: it starts with the activation of a challenged
// slot, and an active session that repeats the request must not take its packets a second time.
IPMIMsg IPMISessionCtrl15ConstructActiveSessionRspData(V15Context& ctx, SessionSlot& slot) {
  const bool perMessageOff = (ctx.table->channelAccess & kAccessPerMsgAuthDisabled) != 0;
  uint8_t data[10];
  ByteWriter out(data, sizeof data);
  uint8_t id[kV15SessionIdBytes];
  CopySessionId(slot.sessionId, id);
  out.U8(perMessageOff ? kAuthTypeNone : slot.v15.authType).Bytes(id).U32Le(kFirstInboundSequence);
  out.U8(slot.maxPrivilege);
  return V15Response(ctx, kCcOk, data, static_cast<uint8_t>(out.Size()));
}

void AnswerAccepted(V15Context& ctx, SessionSlot& slot, uint32_t sequence) {
  IPMISessionCtrl15ReplyActiveSessionMsg(ctx, sequence, slot.userIndex,
                                         IPMISessionCtrl15ConstructActiveSessionRspData(ctx, slot));
}

// Restarts the idle timer; a failure answers FFh and ends the session.
bool RestartIdleTimer(V15Context& ctx, SessionSlot& slot, uint32_t sequence) {
  if (IPMISessionCtrlResetInactTimer(ctx.channelId, slot.slotIndex, G_u32SessionIdleTime) == kSessionOk) return true;
  Answer(ctx, kCcUnspecified, sequence, slot.userIndex);
  IPMISessionCtrlCloseSession(ctx.channelId, slot.slotIndex, kCloseV15Steps);
  return false;
}

// The shared front of states 81h and 82h: LUN, length and the request checks, each with its answer.
std::optional<ActivateRequest> CheckedRequest(V15Context& ctx, const SessionSlot& slot) {
  if (RqLunOf(ctx.msg) != 0) {
    Answer(ctx, kCcInvalidLun, 0, slot.userIndex);
    return std::nullopt;
  }
  const std::optional<ActivateRequest> request = IPMISessionCtrl15GetActiveSessionReqData(ctx.msg);
  if (!request) {
    Answer(ctx, kCcReqDataLenInvalid, 0, slot.userIndex);
    return std::nullopt;
  }
  const uint8_t cc = IPMISessionCtrl15VerifyActiveSessionReqData(ctx, slot, *request);
  if (cc != kCcOk) {
    Answer(ctx, cc, request->outboundSeq, slot.userIndex);
    return std::nullopt;
  }
  return request;
}

void IPMISessionCtrl15OnSMInActStateActiveSession(V15Context& ctx, const SessionSlot& slot) {
  if (RqLunOf(ctx.msg) != 0) return Answer(ctx, kCcInvalidLun, 0, slot.userIndex);
  Answer(ctx, kCcNoSessionSlot, ctx.msg.CmdDataLen == kActivateRequestBytes ? 1 : 0, slot.userIndex);
}

void IPMISessionCtrl15OnSMWaitActStateActiveSession(V15Context& ctx, SessionSlot& slot) {
  if (!SameSessionId(slot.v15.tempSessionId, ctx.sessionId)) return;
  const std::optional<ActivateRequest> request = CheckedRequest(ctx, slot);
  if (!request) return;

  IPMISessionCtrlStopInactTimer(ctx.channelId, slot.slotIndex);
  uint8_t id[kV15SessionIdBytes];
  IPMISessionCtrlGenIPMISessionID(ctx.channelId, ctx.table->deviceByte, slot.slotIndex, id);
  slot.sessionId = IPMISessionID{id[0], id[1], id[2], id[3]};
  const uint8_t access = static_cast<uint8_t>(UserInfoGetChannelAccess(ctx.channelId, slot.userIndex));
  slot.maxPrivilege =
      std::min({static_cast<uint8_t>(access & kAccessPrivilegeMask), ctx.table->privilegeLimit, request->privilege});
  if ((access & kAccessCallbackOnly) != 0) {
    slot.maxPrivilege = kPrivCallback;
    slot.privilege = kPrivCallback;
  } else {
    slot.privilege = std::min(request->privilege, kPrivUser);
  }
  IPMISessionCtrlInitSessionSeqNo(kWindowStart, &slot.v15.inboundWindow);
  slot.v15.outboundSeq = request->outboundSeq;
  slot.peer = *ctx.peer;
  if (!RestartIdleTimer(ctx, slot, request->outboundSeq)) return;
  slot.state = kSlotStateSetup2;
  AnswerAccepted(ctx, slot, request->outboundSeq);
  ++slot.v15.outboundSeq;
}

void IPMISessionCtrl15OnSMWaitAuthPacketStateActiveSession(V15Context& ctx, SessionSlot& slot) {
  const std::optional<ActivateRequest> request = CheckedRequest(ctx, slot);
  if (!request) return;
  if (request->privilege != slot.maxPrivilege) {
    return Answer(ctx, kCcInvalidDataField, request->outboundSeq, slot.userIndex);
  }
  IPMISessionCtrlStopInactTimer(ctx.channelId, slot.slotIndex);
  slot.peer = *ctx.peer;
  slot.v15.outboundSeq = request->outboundSeq;
  if (!RestartIdleTimer(ctx, slot, request->outboundSeq)) return;
  AnswerAccepted(ctx, slot, request->outboundSeq);
  ++slot.v15.outboundSeq;
  if (ctx.sequence != 0) {
    slot.state = kSlotStateActive;
    slot.v15.tempSessionId = IPMISessionID{};
    IPMISessionCtrlRecountActive(*ctx.table);
  }
}

// Nothing of an active session moves for a request that does not prove to be the session's own: its ID, its
// authentication type (checked against the code already) and the address it was activated from.
bool FromTheSession(const V15Context& ctx, const SessionSlot& slot) {
  return SameSessionId(slot.sessionId, ctx.sessionId) && ctx.authType == slot.v15.authType &&
         SamePeerAddress(slot.peer, *ctx.peer);
}

void IPMISessionCtrl15OnSMActivedStateActiveSession(V15Context& ctx, SessionSlot& slot) {
  if (!FromTheSession(ctx, slot)) return;
  if (IPMISessionCtrlIsValidSessionSeqNo(ctx.sequence, &slot.v15.inboundWindow) == kSessionNo) return;
  auto answer = [&](uint8_t cc) {
    Answer(ctx, cc, slot.v15.outboundSeq, slot.userIndex);
    ++slot.v15.outboundSeq;
  };
  if (RqLunOf(ctx.msg) != 0) return answer(kCcInvalidLun);
  IPMISessionCtrlStopInactTimer(ctx.channelId, slot.slotIndex);
  IPMISessionCtrlUpdateSessionSeqNo(ctx.sequence, &slot.v15.inboundWindow);
  if (!RestartIdleTimer(ctx, slot, slot.v15.outboundSeq)) return;
  const std::optional<ActivateRequest> request = IPMISessionCtrl15GetActiveSessionReqData(ctx.msg);
  if (!request) return answer(kCcReqDataLenInvalid);
  const uint8_t cc = IPMISessionCtrl15VerifyActiveSessionReqData(ctx, slot, *request);
  if (cc != kCcOk) return answer(cc);
  if (request->privilege != slot.maxPrivilege) return answer(kCcInvalidDataField);
  slot.v15.outboundSeq = request->outboundSeq;
  AnswerAccepted(ctx, slot, slot.v15.outboundSeq);
  ++slot.v15.outboundSeq;
}

}  // namespace

void IPMISessionCtrl15OnSMActivateSession(V15Context& ctx) {
  // The request's first byte names the authentication type; it must be the one the packet came with.
  const uint8_t requestedAuthType = ByteReader(MsgData(ctx.msg)).U8() & kPrivilegeMask;
  if (ctx.authType != requestedAuthType) return;
  SessionSlot* slot = SlotOfSessionId(ctx);
  if (slot == nullptr) return;
  if (slot->state == kSlotStateFree) return IPMISessionCtrl15OnSMInActStateActiveSession(ctx, *slot);
  // Only the v1.5 layer's own slots take part, and none whose timer has fired and that waits for its close.
  if (slot->type != kSlotTypeV15 || slot->expired.load() != 0) return;
  switch (slot->state) {
    case kSlotStateSetup1:
      return IPMISessionCtrl15OnSMWaitActStateActiveSession(ctx, *slot);
    case kSlotStateSetup2:
      return IPMISessionCtrl15OnSMWaitAuthPacketStateActiveSession(ctx, *slot);
    case kSlotStateActive:
      return IPMISessionCtrl15OnSMActivedStateActiveSession(ctx, *slot);
    default:
      return;
  }
}
