// The bridge: routes every message the dispatcher hands on by its direction and LUN, answers requests it
// refuses, delivers responses to the requests the controller bridged or sent itself, and puts messages for
// system software into the receive-message queue.
#include "dispatch/bridge.h"

#include <algorithm>
#include <iterator>

#include "channel/channel_services.h"
#include "channel/framework.h"
#include "channel/log_texts.h"
#include "channel/trace.h"
#include "core/byte_io.h"
#include "core/enterprise_numbers.h"
#include "core/log.h"
#include "dispatch/bridge_internal.h"
#include "dispatch/command_tables.h"
#include "dispatch/receive_queue.h"
#include "dispatch/tracking.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "platform/log_service.h"

namespace {

constexpr uint8_t kResponseNetFnStep = 1 << 2;  // NetFn + 1 in the packed NetFn/LUN byte

constexpr LxWaitOption kResponseSemaphoreTicks = 21;
constexpr uint32_t kLogExternalResponse = 0x800;

// Requests to LUN 2 that system software cannot be asked to take: the session commands.
constexpr uint8_t kSessionCmdFirst = 0x39;
constexpr uint8_t kSessionCmdLast = 0x3C;

// The OEM commands that may be executed on LUN 1 and 3.
constexpr uint8_t kSensorOemLunFirst = 0x23;
constexpr uint8_t kSensorOemLunLast = 0x30;
constexpr uint8_t kOemNetFn3A = 0x3A;
constexpr uint8_t kOemLunCmd3A = 0x17;
constexpr uint8_t kOemGroupLunCmd = 0xCC;
constexpr uint8_t kOemGroupLunSelector[] = {0x04, 0x40};

// The receive-message queue's results as the requester's completion code.
constexpr uint8_t kReceiveQueueCodes[] = {kCcOk, kCcBusy, kCcUnspecified, kCcDestinationUnavailable};
constexpr uint8_t kMaxReceiveQueueDataLen = 247;

void LogSendFailure() { LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSendFailure); }

void RouteResponseToController(IPMIMsg* msg) {
  switch (RqLunOf(*msg)) {
    case kLunBmc:
      return BridgeResponseToBMC(msg);
    case kLunSms:
      return BridgeMessageToReceiveMsgQueue(msg, NetFnOf(*msg));
    default:  // nobody on LUN 1 or 3 waits for a response
      return;
  }
}

bool IsSessionCommand(const IPMIMsg& msg) {
  return NetFnOf(msg) == kNetFnApp && msg.CmdId >= kSessionCmdFirst && msg.CmdId <= kSessionCmdLast;
}

void RouteRequestToSms(IPMIMsg* msg) {
  if (IsMsgFromSystemInterface(*msg) == 0 && !IsSessionCommand(*msg)) {
    return BridgeMessageToReceiveMsgQueue(msg, NetFnOf(*msg));
  }
  ReplySendMessageCmd(msg, kCcInvalidLun);
}

bool HasOemGroupLunPrefix(const IPMIMsg& req) {
  ByteReader data(MsgData(req));
  const uint32_t enterprise = data.U24Le();
  const uint8_t first = data.U8();
  const uint8_t second = data.U8();
  return data.Ok() && enterprise == kOemCommandSetEnterpriseNumber && first == kOemGroupLunSelector[0] &&
         second == kOemGroupLunSelector[1];
}

// The answer a source gets from the controller on its own account: copy, code alone, LUN as asked.
IPMIMsg ControllerAnswer(const IPMIMsg& req, uint8_t code) {
  IPMIMsg answer = req;
  answer.SrcChn = kInvalidChannelHandle;
  answer.CmdDataLen = 1;
  answer.CmdData[0] = code;
  return answer;
}

uint8_t ReceiveQueueCode(uint32_t result) {
  return result < std::size(kReceiveQueueCodes) ? kReceiveQueueCodes[result] : kCcUnspecified;
}

void AnswerSmsRequester(const IPMIMsg& req, uint8_t code) {
  IPMIMsg answer = ControllerAnswer(req, code);
  answer.NetFnLUN = static_cast<uint8_t>(((req.NetFnLUN + kResponseNetFnStep) & ~kLunMask) | kLunSms);
  if (ChannelSendMsg(req.SrcChn, &answer) != kChannelOk) LogSendFailure();
}

// The controller's own response handlers run one at a time.
void RunControllerResponseHandler(IPMIMsg* resp) {
  RequestHandleEntry row{};
  if (ResponseHandleTableSearch(NetFnOf(*resp), resp->CmdId, &row) == kCommandRowNotFound ||
      row.handler.response == nullptr) {
    return DefaultResponseHandle(resp);
  }
  const SemaphoreGuard lock(ResponseSemaphore(), kResponseSemaphoreTicks);
  if (!lock) {
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSemaphoreFailure);
    return;
  }
  row.handler.response(resp);
}

void TraceExternalResponse(const IPMIMsg& resp) {
  rz_log(kLogExternalResponse, "%s\n", ExternalResponseTraceText(resp).c_str());
  TraceIpmiMessage(TraceChannelOf(resp.SrcChn), kTraceKindResponse, resp.SrcChn, NetFnOf(resp), resp);
}

}  // namespace

void BridgeMessage(IPMIMsg* msg) {
  if (IsResponseMsg(*msg)) return RouteResponseToController(msg);
  switch (RsLunOf(*msg)) {
    case kLunBmc:
      SendSWE251(*msg);
      if (NetFnOf(*msg) == kNetFnApp && msg->CmdId == kSendMessageCmd) return BridgeSendMessage(msg);
      return BridgeRequestToBMC(msg);
    case kLunSms:
      return RouteRequestToSms(msg);
    default:
      if (IsCmdValidForOEMLUN(msg) == kOemLunRefused) return ReplySendMessageCmd(msg, kCcInvalidLun);
      SendSWE251(*msg);
      return BridgeRequestToBMC(msg);
  }
}

uint32_t IsCmdValidForOEMLUN(const IPMIMsg* req) {
  const uint8_t netFn = NetFnOf(*req);
  bool allowed = false;
  if (netFn == kNetFnSensorEvent) {
    allowed = req->CmdId >= kSensorOemLunFirst && req->CmdId <= kSensorOemLunLast;
  } else if (netFn == kOemNetFn3A) {
    allowed = req->CmdId == kOemLunCmd3A;
  } else if (netFn == kNetFnOemGroup && req->CmdId == kOemGroupLunCmd) {
    allowed = HasOemGroupLunPrefix(*req);
  }
  return allowed ? kOemLunAllowed : kOemLunRefused;
}

void ReplySendMessageCmd(const IPMIMsg* req, uint8_t code) {
  IPMIMsg answer = ControllerAnswer(*req, code);
  answer.NetFnLUN = static_cast<uint8_t>(req->NetFnLUN + kResponseNetFnStep);
  if (ChannelSendMsg(req->SrcChn, &answer) != kChannelOk) LogSendFailure();
}

void BridgeResponseToBMC(IPMIMsg* resp) {
  TraceExternalResponse(*resp);
  TrackMsgRecord rec{};
  const uint8_t seq = RqSeqOf(*resp);
  if (TrackMsgRecordMatchAndRemove(ChannelHandleToChannelID(resp->SrcChn), seq, resp, &rec) == kTrackNoMatch) return;
  if (rec.sourceHandle == kTrackSourceBmc) return RunControllerResponseHandler(resp);

  // Back to the bridged requester in the terms of the message it asked to have sent, under the sequence its
  // channel finds it by. The channel-private words belong to the channel the response came in on.
  resp->RqA = BridgedAnswerRqA(rec.sourceHandle, rec.requesterRqA, resp->RqA);
  resp->RqSeqLUN = BridgedAnswerSeq(rec.sourceHandle, rec.requesterSeq, rec.embeddedSeq);
  resp->ChnP1 = 0;
  resp->pChnP2 = nullptr;
  if (ChannelSendMsg(rec.sourceHandle, resp) != kChannelOk) LogSendFailure();
}

uint32_t BridgeMessageTimeOut(uint8_t handle, IPMIMsg* req) {
  IPMIMsg answer = ControllerAnswer(*req, kCcTimeout);
  answer.NetFnLUN |= kResponseNetFnBit;
  // The record held no channel-private words of the requester: a send that needs them sends nothing.
  answer.ChnP1 = 0;
  answer.pChnP2 = nullptr;
  if (ChannelSendMsg(handle, &answer) == kChannelOk) return kBridgeAnswerSent;
  LogSendFailure();
  return kBridgeAnswerNotSent;
}

void BridgeMessageToReceiveMsgQueue(IPMIMsg* msg, uint8_t netFn) {
  const uint8_t channelId = ChannelHandleToChannelID(msg->SrcChn);
  if (channelId == kNoChannelId) return;  // the controller itself
  const bool response = (netFn & 1) != 0;
  // The privilege travels with the message only where a session gave it one.
  const uint8_t privilege = GetChannelSessionSupport(channelId) != kSessionLess ? msg->Priv : kPrivNone;
  const bool ipmbSource = GetChannelProtocolType(channelId) == kProtocolIpmb;

  RecvMsgQueueItem item{};
  const bool fits = msg->CmdDataLen <= kMaxReceiveQueueDataLen &&
                    FillRecvMsgQueueItem(msg, ipmbSource, ChannelIDToChannelNum(channelId), privilege, &item);
  if (!fits) {
    if (!response) AnswerSmsRequester(*msg, kCcUnspecified);
    return;
  }
  const uint8_t code = ReceiveQueueCode(ReceiveMessageQueueAdd(channelId, &item));
  // With 00h the requester waits for system software's own answer.
  if (!response && code != kCcOk) AnswerSmsRequester(*msg, code);
}
