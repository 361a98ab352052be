// Messages within an established IPMI v1.5 session: the checks that tie a datagram to its session, the two
// commands the layer answers itself (Set Session Privilege Level, Close Session of the own session), and the
// hand-over of everything else to the dispatcher.
#include <cstring>

#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "platform/log_service.h"
#include "session/session_access.h"
#include "session/v15.h"
#include "session/v15_internal.h"

namespace {

constexpr uint32_t kRespQueueLogCategory = 0x800;
constexpr uint32_t kRespQueueAtTail = 1;
constexpr uint8_t kCloseBySessionIdBytes = 4;
constexpr uint8_t kCloseByHandleBytes = 5;
constexpr uint32_t kQueueOk = 0;

void Reply(V15Context& ctx, uint8_t cc, const uint8_t* data = nullptr, uint8_t length = 0) {
  IPMISessionCtrl15ReplyNormalReq(ctx, V15Response(ctx, cc, data, length));
}

void Enqueue(V15Context& ctx) {
  if (IPMIMessageQueueAppend(&ctx.msg) != kQueueOk) Reply(ctx, kCcBusy);
}

void IPMISessionCtrl15OnSMRecvSetSessionPriv(V15Context& ctx) {
  uint8_t data[kIpmiMaxDataLen] = {};
  uint8_t length = 0;
  const uint8_t cc = IPMISessionCtrlCmdSetSessionPriv(&ctx.msg, &length, data);
  Reply(ctx, cc, data, cc == kCcOk ? length : 0);
}

void IPMISessionCtrl15OnSMRecvCloseSession(V15Context& ctx, SessionSlot& slot) {
  const uint8_t length = ctx.msg.CmdDataLen;
  if (length != kCloseBySessionIdBytes && length != kCloseByHandleBytes) return Reply(ctx, kCcReqDataLenInvalid);
  ByteReader in(MsgData(ctx.msg));
  uint8_t named[kV15SessionIdBytes] = {};
  in.CopyTo(named);
  const uint8_t handle = in.U8();
  const uint8_t ownHandle = ctx.msg.SrcChn;
  bool own = false;
  if (length == kCloseByHandleBytes) {
    if (!IsZeroSessionId(named)) return Reply(ctx, kCcInvalidDataField);
    own = handle == ownHandle;
  } else {
    own = SameSessionId(slot.sessionId, named);
  }
  if (!own) return Enqueue(ctx);
  // The answer goes out while the session still has its keys and counters.
  Reply(ctx, kCcOk);
  IPMISessionCtrlCloseSession(ctx.channelId, slot.slotIndex, kCloseByCommand);
}

// The checks a request passes before its session takes it: a v1.5 slot of this ID in state 82h or FFh, a
// fresh sequence number, an allowed authentication type, and the address the session was activated from.
SessionSlot* SessionOf(V15Context& ctx) {
  if (IPMISessionCtrlIsValidIPMISessionID(ctx.channelId, nullptr, kSlotTypeV15, ctx.sessionId) == kSessionNo) {
    return nullptr;
  }
  SessionSlot* slot = SlotOfSessionId(ctx);
  if (slot == nullptr || slot->type != kSlotTypeV15) return nullptr;
  if (slot->state != kSlotStateSetup2 && slot->state != kSlotStateActive) return nullptr;
  // A slot whose timer has fired waits for its close; it takes no more traffic.
  if (slot->expired.load() != 0) return nullptr;
  if (!SameSessionId(slot->sessionId, ctx.sessionId)) return nullptr;
  if (IPMISessionCtrlIsValidSessionSeqNo(ctx.sequence, &slot->v15.inboundWindow) == kSessionNo) return nullptr;
  if (IPMISessionCtrl15VerifyAuthType(ctx.channelId, *slot, ctx.authType, ctx.msg) != kV15AuthTypeAllowed) {
    return nullptr;
  }
  if (!SamePeerAddress(slot->peer, *ctx.peer)) return nullptr;
  return slot;
}

}  // namespace

void IPMISessionCtrl15OnSMRecvIPMIMsg(V15Context& ctx) {
  SessionSlot* found = SessionOf(ctx);
  if (found == nullptr) return;
  SessionSlot& slot = *found;

  IPMISessionCtrlStopInactTimer(ctx.channelId, slot.slotIndex);
  IPMISessionCtrlUpdateSessionSeqNo(ctx.sequence, &slot.v15.inboundWindow);
  const bool timerRunning =
      IPMISessionCtrlResetInactTimer(ctx.channelId, slot.slotIndex, G_u32SessionIdleTime) == kSessionOk;
  if (slot.state == kSlotStateSetup2) {
    slot.state = kSlotStateActive;
    slot.v15.tempSessionId = IPMISessionID{};
    IPMISessionCtrlRecountActive(*ctx.table);
  }
  ctx.msg.SrcChn = static_cast<uint8_t>(ctx.channelId << 4 | slot.slotIndex);
  ctx.msg.Priv = slot.privilege;
  ctx.peer->port = slot.peer.port;
  if (!timerRunning) {
    if (!IsResponseMsg(ctx.msg)) Reply(ctx, kCcUnspecified);
    return;
  }

  if (IsResponseMsg(ctx.msg)) {
    if (RespMessageQueueAdd(&ctx.msg, kRespQueueAtTail) != kQueueOk) {
      rz_log(kRespQueueLogCategory, "LAN15 Append msg to resp fail, [%02X ]", ctx.msg.CmdId);
    }
    return;
  }
  if (NetFnOf(ctx.msg) == kNetFnApp && ctx.msg.CmdId == kCmdSetSessionPrivilege) {
    return IPMISessionCtrl15OnSMRecvSetSessionPriv(ctx);
  }
  if (NetFnOf(ctx.msg) == kNetFnApp && ctx.msg.CmdId == kCmdCloseSession) {
    return IPMISessionCtrl15OnSMRecvCloseSession(ctx, slot);
  }
  Enqueue(ctx);
}
