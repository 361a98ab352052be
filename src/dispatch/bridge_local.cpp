// Local execution: a request the controller answers itself goes through the command tables, the row's
// privilege and length rules and its handler; the response goes back to the request's channel. Both are
// traced as text and as binary records, and a slow answer is reported.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "channel/framework.h"
#include "channel/trace.h"
#include "core/log.h"
#include "core/utils.h"
#include "dispatch/bridge.h"
#include "dispatch/bridge_internal.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "platform/log_service.h"

namespace {

// Room for everything a handler may claim to write (its length is a byte); the response keeps at most
// kIpmiMaxDataLen bytes, completion code included.
constexpr size_t kHandlerBufferBytes = 256;

constexpr uint32_t kLogRequests = 0x2;
constexpr uint32_t kLogSendFailure = 0x4;
constexpr uint32_t kLogFailedRequests = 0x200;
constexpr uint32_t kLogChannelShift = 16;

// Binary trace channels of local execution: the mailbox and the IPMB have their own, the rest share one.
constexpr uint8_t kIpmbHandle = 0x00;
constexpr uint32_t kTraceChannelOthers = 0;

constexpr uint32_t kAppEventSource = 1;
constexpr uint32_t kAppEventKind = 1;
constexpr uint32_t kAppEventSlowResponse = 4;

constexpr uint8_t kSetUserPasswordCmd = 0x47;

using Clock = std::chrono::steady_clock;

uint32_t ChannelLogCategory(const IPMIMsg& msg) {
  return 1u << (kLogChannelShift + ChannelHandleToChannelID(msg.SrcChn));
}

uint32_t LocalTraceChannel(uint8_t handle) {
  if (handle == kMailboxChannelHandle) return kTraceChannelMailbox;
  return handle == kIpmbHandle ? kTraceChannelChannels : kTraceChannelOthers;
}

bool SkipsBinaryTrace(const IPMIMsg& req) { return NetFnOf(req) == kNetFnApp && req.CmdId == kSetUserPasswordCmd; }

void TraceBinary(uint8_t kind, const IPMIMsg& req, const IPMIMsg& msg) {
  if (SkipsBinaryTrace(req)) return;
  TraceIpmiMessage(LocalTraceChannel(req.SrcChn), kind, req.SrcChn, NetFnOf(req), msg);
}

// The row's rules in their order: no serving row, too little privilege, a length the row refuses.
CmdHandler HandlerFor(const IPMIMsg& req) {
  RequestHandleEntry row{};
  if (RequestHandleTableSearch(NetFnOf(req), req.CmdId, &row) == kCommandRowNotFound ||
      row.handler.request == nullptr) {
    return NotSupportRequestHandle;
  }
  if (row.minPrivilege > req.Priv) return OverPrivilegeRequestHandle;
  if (!LengthRuleAdmits(row.lengthRule, req.CmdDataLen)) return InvalidRequestDataLengthHandle;
  return row.handler.request;
}

// Runs the handler into a buffer of its own and builds the response from it: completion code first, and
// C7h alone when code and data would exceed what a response may carry.
void ExecuteInto(IPMIMsg* req, IPMIMsg* resp) {
  uint8_t data[kHandlerBufferBytes] = {};
  uint8_t length = 0;
  uint8_t code = HandlerFor(*req)(req, &length, data);
  const int total = int{length} + 1;
  if (total > static_cast<int>(kIpmiMaxDataLen)) {
    code = InvalidRequestDataLengthHandle(req, &length, data);
    length = 0;
  }
  resp->CmdData[0] = code;
  std::memcpy(resp->CmdData + 1, data, length);
  resp->CmdDataLen = static_cast<uint8_t>(length + 1);
}

int64_t ElapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void ReportSlowResponse(const IPMIMsg& req, uint32_t mask, int64_t elapsedMs, const std::string& requestText,
                        const std::string& responseText) {
  const SlowResponse slow = ClassifyResponseTime(elapsedMs);
  if (slow == SlowResponse::kNone) return;
  char threshold[kTraceTextBytes];
  std::snprintf(threshold, sizeof threshold,
                "IPMI.RESP[\"%s\",%02X; %02X, %02X]: %lld ms response exceeded logging threshold",
                GetInterfaceName(ChannelHandleToChannelID(req.SrcChn)), req.SrcChn, NetFnOf(req), req.CmdId,
                static_cast<long long>(elapsedMs));
  if (slow == SlowResponse::kWarnAndEvent) {
    eddc_appevt_send(kAppEventSource, kAppEventKind, kAppEventSlowResponse, 0);
  }
  rz_warn(mask, "%s\n", threshold);
  rz_warn(mask, "%s\n", requestText.c_str());
  rz_warn(mask, "%s\n", responseText.c_str());
}

}  // namespace

void BridgeRequestToBMC(IPMIMsg* req) {
  IPMIMsg resp = *req;
  std::memset(resp.CmdData, 0, sizeof resp.CmdData);
  resp.CmdDataLen = 0;
  const Clock::time_point start = Clock::now();

  const std::string requestText = RequestTraceText(*req);
  rz_log(kLogRequests, "%s\n", requestText.c_str());
  rz_log(ChannelLogCategory(*req), "%s\n", requestText.c_str());
  TraceBinary(kTraceKindRequest, *req, *req);

  ExecuteInto(req, &resp);
  // Answers always carry LUN 0, whatever LUN the request was for.
  resp.NetFnLUN = NetFnLUNCoupleConstruct(NetFnOf(*req) + 1, 0);
  const uint32_t sent = ChannelSendMsg(req->SrcChn, &resp);
  if (sent != kChannelOk) {
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSendFailure);
    rz_log(kLogSendFailure, "OOPS[%d]\n", static_cast<int>(sent));
  }

  uint32_t mask = kLogRequests;
  if (resp.CmdDataLen != 0 && resp.CmdData[0] != kCcOk) {
    mask |= kLogFailedRequests;
    rz_log(kLogFailedRequests, "%s <has failed>\n", requestText.c_str());
  }
  const int64_t elapsedMs = ElapsedMs(start);
  const std::string responseText = ResponseTraceText(*req, resp);
  rz_log(mask, "%s\n", responseText.c_str());
  rz_log(ChannelLogCategory(*req), "%s\n", responseText.c_str());
  TraceBinary(kTraceKindResponse, *req, resp);
  ReportSlowResponse(*req, mask, elapsedMs, requestText, responseText);
}
