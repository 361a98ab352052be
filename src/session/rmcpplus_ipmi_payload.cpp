// The handler of RMCP+ payload type 0 (IPMI messages): the commands answered outside a session, the commands
// a user without IPMI messaging may send, LUN rules, Close Session of the own session, and queueing of the rest
// for the message dispatcher.
#include <cstring>
#include <span>

#include "channel/ipmb_frame.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "dispatch/bridge.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "session/payload_manager.h"
#include "session/rmcpplus.h"
#include "session/session_access.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kBmcAddress = 0x20;
constexpr uint8_t kCmdGetSystemGuid = 0x37;
constexpr uint8_t kCmdGetChannelAuthCap = 0x38;
constexpr uint8_t kCmdGetSessionChallenge = 0x39;
constexpr uint8_t kCmdActivateSession = 0x3A;
constexpr uint8_t kCmdSetSessionPrivilege = 0x3B;
constexpr uint8_t kCmdCloseSession = 0x3C;
constexpr uint8_t kCmdGetChannelCipherSuites = 0x54;
constexpr uint8_t kCmdDcmiCapabilities = 0x01;
constexpr uint8_t kCmdPetAcknowledge = 0x17;
constexpr uint8_t kDcmiGroupId = 0xDC;
constexpr uint8_t kLunZero = 0;
constexpr uint8_t kLunReceiveQueue = 2;

struct PreSessionCommand {
  uint8_t netFn;
  uint8_t command;
  CmdHandler handler;
};
constexpr PreSessionCommand kPreSessionCommands[] = {
    {kNetFnApp, kCmdGetSystemGuid, IPMISessionCtrlCmdGetSysGUID},
    {kNetFnApp, kCmdGetChannelAuthCap, IPMISessionCtrlCmdGetChannelAuthCap},
    {kNetFnApp, kCmdGetChannelCipherSuites, IPMISessionCtrlCmdGetChannelCipherSuites},
    {kNetFnGroupExtension, kCmdDcmiCapabilities, IPMISessionCtrlCmdDCMICap},
    {kNetFnSensorEvent, kCmdPetAcknowledge, IPMISessionCtrlCmdPETAck},
};

struct AllowedCommand {
  uint8_t netFn;
  uint8_t command;
};
// What a user without IPMI messaging access may send inside a session.
constexpr AllowedCommand kWithoutMessaging[] = {
    {kNetFnApp, 0x3B}, {kNetFnApp, 0x3C}, {kNetFnApp, 0x3D},       {kNetFnApp, 0x48},       {kNetFnApp, 0x49},
    {kNetFnApp, 0x4A}, {kNetFnApp, 0x4B}, {kNetFnApp, 0x4F},       {kNetFnApp, 0x50},       {kNetFnApp, 0x54},
    {kNetFnApp, 0x55}, {kNetFnApp, 0x56}, {kNetFnTransport, 0x21}, {kNetFnTransport, 0x22},
};

bool IsResponse(const IPMIMsg& msg) { return (NetFnOf(msg) & 1) != 0; }

CmdHandler PreSessionHandler(const IPMIMsg& msg) {
  for (const PreSessionCommand& row : kPreSessionCommands) {
    if (row.netFn != NetFnOf(msg) || row.command != msg.CmdId) continue;
    // With DCMI on, only the DCMI group may ask; with it off the handler itself answers that DCMI is absent.
    ByteReader in(MsgData(msg));
    const uint8_t group = in.U8();
    if (row.netFn == kNetFnGroupExtension && G_u32DcmiInitMode != kDcmiModeOff && (!in.Ok() || group != kDcmiGroupId)) {
      return nullptr;
    }
    return row.handler;
  }
  return nullptr;
}

bool AllowedWithoutMessaging(const IPMIMsg& msg) {
  for (const AllowedCommand& row : kWithoutMessaging) {
    if (row.netFn == NetFnOf(msg) && row.command == msg.CmdId) return true;
  }
  return false;
}

// Encodes the reply (completion code, then data) over the payload bytes of in.
void Reply(PayloadInRecord& in, PayloadReply& reply, const IPMIMsg& request, uint8_t completionCode,
           const uint8_t* data, uint8_t length, uint32_t disposition, uint8_t protection) {
  IPMIMsg answer = request;
  answer.NetFnLUN = static_cast<uint8_t>(request.NetFnLUN | kResponseNetFnBit);
  answer.CmdData[0] = completionCode;
  const uint8_t room = kIpmiMaxDataLen - 1;
  const uint8_t n = length < room ? length : room;
  if (n != 0) std::memmove(answer.CmdData + 1, data, n);
  answer.CmdDataLen = static_cast<uint8_t>(n + 1);
  uint8_t frameLength = 0;
  uint8_t frame[kIpmbFrameMaxBytes];
  ChannelEncodeIPMBMsg(&frameLength, frame, &answer);
  std::memcpy(in.payload, frame, frameLength);
  reply.disposition = disposition;
  reply.protection = protection;
  reply.length = frameLength;
}

void AnswerBy(PayloadInRecord& in, PayloadReply& reply, IPMIMsg& msg, CmdHandler handler, uint8_t protection) {
  uint8_t data[kIpmiMsgDataBytes] = {};
  uint8_t length = 0;
  const uint8_t completionCode = handler(&msg, &length, data);
  Reply(in, reply, msg, completionCode, data, length, kPayloadSendReply, protection);
}

// Close Session naming this very session: by its four ID bytes, or by ID 0 and its handle.
bool ClosesOwnSession(const IPMIMsg& msg, const SessionSlot& slot, uint8_t handle) {
  const uint8_t id[] = {slot.sessionId.slotIndex, slot.sessionId.counter, slot.sessionId.deviceByte,
                        slot.sessionId.channelId};
  ByteReader in(MsgData(msg));
  const std::span<const uint8_t> named = in.Bytes(sizeof(id));
  if (!in.Ok()) return false;
  if (in.AtEnd()) return std::memcmp(named.data(), id, sizeof(id)) == 0;
  const uint8_t zero[sizeof(id)] = {};
  const uint8_t namedHandle = in.U8();
  return in.Ok() && in.AtEnd() && std::memcmp(named.data(), zero, sizeof(zero)) == 0 && namedHandle == handle;
}

void SessionLessMessage(PayloadInRecord& in, PayloadReply& reply, IPMIMsg& msg) {
  msg.SrcChn = static_cast<uint8_t>(in.channelId << 4);
  if (IsResponse(msg)) return;
  if (RsLunOf(msg) != kLunZero) return Reply(in, reply, msg, kCcInvalidLun, nullptr, 0, kPayloadSendReply, 0);
  const CmdHandler handler = PreSessionHandler(msg);
  if (handler != nullptr) AnswerBy(in, reply, msg, handler, 0);
}

void InSessionMessage(PayloadInRecord& in, PayloadReply& reply, IPMIMsg& msg) {
  SessionTable* table = SessionTableOf(in.channelId);
  const uint8_t slotIndex = in.sessionHandle & 0x0F;
  if (table == nullptr || slotIndex >= kActiveSlots) return;
  SessionSlot& slot = table->slots[slotIndex];
  msg.SrcChn = in.sessionHandle;
  msg.Priv = slot.privilege;
  if (slot.v20.ipmiMessagingAllowed == 0 && !AllowedWithoutMessaging(msg)) return;
  const uint8_t lun = IsResponse(msg) ? RqLunOf(msg) : RsLunOf(msg);
  const bool app = NetFnOf(msg) == kNetFnApp;
  if (lun != kLunZero && app && msg.CmdId >= kCmdGetSystemGuid && msg.CmdId <= kCmdCloseSession) {
    return Reply(in, reply, msg, kCcInvalidLun, nullptr, 0, kPayloadSendReply, kProtectBoth);
  }
  if (lun != kLunZero && lun != kLunReceiveQueue && IsCmdValidForOEMLUN(&msg) == kOemLunRefused) {
    return Reply(in, reply, msg, kCcInvalidLun, nullptr, 0, kPayloadSendReply, kProtectBoth);
  }
  if (app && !IsResponse(msg)) {
    switch (msg.CmdId) {
      case kCmdGetSystemGuid:
        return AnswerBy(in, reply, msg, IPMISessionCtrlCmdGetSysGUID, kProtectBoth);
      case kCmdGetSessionChallenge:
      case kCmdActivateSession:
        return Reply(in, reply, msg, kCcNotSupportedInPresentState, nullptr, 0, kPayloadSendReply, kProtectBoth);
      case kCmdSetSessionPrivilege:
        return AnswerBy(in, reply, msg, IPMISessionCtrlCmdSetSessionPriv, kProtectBoth);
      case kCmdCloseSession:
        if (ClosesOwnSession(msg, slot, in.sessionHandle)) {
          IPMISessionCtrlStopInactTimer(in.channelId, slotIndex);
          return Reply(in, reply, msg, kCcOk, nullptr, 0, kPayloadSendReplyThenClose, kProtectBoth);
        }
        break;
      default:
        break;
    }
  }
  const uint32_t queued = IsResponse(msg) ? RespMessageQueueAdd(&msg, 1) : IPMIMessageQueueAppend(&msg);
  if (queued == 0) {
    reply.disposition = kPayloadHandled;
    return;
  }
  Reply(in, reply, msg, kCcBusy, nullptr, 0, kPayloadSendReply, kProtectBoth);
}

void IPMISessionCtrl20ProcessIPMIPayload(PayloadInRecord& in, PayloadReply& reply) {
  reply.disposition = kPayloadDropped;
  if (in.length == 0 || in.length > kIpmiMaxDataLen) return;
  IPMIMsg msg{};
  if (ChannelDecodeIPMBMsg(static_cast<uint8_t>(in.length), in.payload, &msg, 1) != kIpmbFrameOk) return;
  if (IsResponse(msg) ? msg.RqA != kBmcAddress : (msg.RsA != kBmcAddress && msg.CmdId != kCmdCloseSession)) return;
  if (in.sessionHandle == kSessionLessHandle) return SessionLessMessage(in, reply, msg);
  InSessionMessage(in, reply, msg);
}

}  // namespace

uint32_t IPMISessionCtrl20IPMIPayloadHandler(uint32_t operation, void* request, void* response, uint32_t, uint32_t) {
  auto* out = static_cast<uint8_t*>(response);
  switch (operation) {
    case kPayloadOpInboundData:
      if (request == nullptr || response == nullptr) return kPayloadHandlerRefused;
      IPMISessionCtrl20ProcessIPMIPayload(*static_cast<PayloadInRecord*>(request),
                                          *static_cast<PayloadReply*>(response));
      return kPayloadHandlerDone;
    case kPayloadOpSessionClosed:
      return kPayloadHandlerDone;
    case kPayloadOpSuspendResume:
      out[0] = static_cast<const uint8_t*>(request)[2] == 1 ? kCcOk : kCcInvalidDataField;
      return kPayloadHandlerDone;
    case kPayloadOpActivationStatus:
      out[0] = 0;
      out[1] = 1;
      out[2] = 1;
      out[3] = 0;
      return kPayloadHandlerDone;
    case kPayloadOpVersion:
      out[0] = 0;
      out[1] = 0x10;
      return kPayloadHandlerDone;
    default:
      return kPayloadHandlerRefused;
  }
}
