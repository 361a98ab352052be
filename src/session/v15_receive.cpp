// The entry of the IPMI v1.5 layer: parsing of the session header against the bytes received, the classifier
// that sorts a datagram into pre-session commands, session establishment, session-less and in-session
// messages, and the pre-session and session-less answers.
#include <sys/stat.h>

#include "app/device_commands.h"
#include "channel/framework.h"
#include "channel/ipmb_frame.h"
#include "core/byte_io.h"
#include "core/platform_family.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "rmcp/rmcp.h"
#include "session/session_access.h"
#include "session/v15.h"
#include "session/v15_internal.h"

namespace {

constexpr uint8_t kDcmiGroupId = 0xDC;
constexpr uint8_t kCmdDcmiCapabilities = 0x01;
constexpr uint8_t kCmdPetAcknowledge = 0x17;
constexpr uint32_t kFipsLogCategory = 0xC000;
constexpr char kFipsMarker[] = "/usr/share/dracut/";
constexpr char kSecurityLevelKey[] = "ipmi_security_level";

bool FipsModeOn() {
  struct stat info {};
  return stat(kFipsMarker, &info) == 0 && S_ISDIR(info.st_mode);
}

uint32_t SecurityLevel() {
  uint32_t level = 0;
  if (yvo_config_get_int(kSecurityLevelKey, &level) == 0) level = 0;
  return level;
}

// Answers a pre-session request, as the channel's session-less requester, with the handler's result; a request
// LUN other than 0 is refused first.
void AnswerPreSession(V15Context& ctx, CmdHandler handler) {
  ctx.msg.SrcChn = MakeSessionLessChannelHandle(ctx.channelId);
  uint8_t data[kIpmiMaxDataLen] = {};
  uint8_t length = 0;
  uint8_t cc = kCcInvalidLun;
  if (RqLunOf(ctx.msg) == 0) cc = handler(&ctx.msg, &length, data);
  if (cc != kCcOk) length = 0;
  IPMISessionCtrl15ReplyPreSessionReq(ctx, V15Response(ctx, cc, data, length));
}

uint8_t EmptyRequestGetDeviceId(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 0) return kCcReqDataLenInvalid;
  return CmdGetDeviceID(request, respLen, respData);
}

enum class Route { kDrop, kPreSession, kInSessionNoPolicy, kChallenge, kActivate, kOther };

Route ClassifyApp(V15Context& ctx, uint32_t securityLevel) {
  const bool noSession = IsZeroSessionId(ctx.sessionId);
  switch (ctx.msg.CmdId) {
    case kCmdGetDeviceId:
      return noSession ? Route::kPreSession : Route::kOther;
    case kCmdGetSystemGuid:
      return noSession ? Route::kPreSession : Route::kInSessionNoPolicy;
    case kCmdGetChannelAuthCap:
      return IPMISessionCtrlIsValidIPMISessionID(ctx.channelId, nullptr, kSlotTypeV15, ctx.sessionId) == kSessionYes
                 ? Route::kInSessionNoPolicy
                 : Route::kPreSession;
    case kCmdGetSessionChallenge:
      if (FipsModeOn()) {
        rz_warn(kFipsLogCategory, "%s fips is on\n", __func__);
        return Route::kDrop;
      }
      if (securityLevel != 0 && !PlatformFamilyIs(PlatformFamily::kTesk)) return Route::kDrop;
      return Route::kChallenge;
    case kCmdActivateSession:
      return Route::kActivate;
    default:
      return Route::kOther;
  }
}

void RunPreSession(V15Context& ctx) {
  switch (ctx.msg.CmdId) {
    case kCmdGetDeviceId:
      IPMISessionCtrl15OnSMRecvGetDeviceID(ctx);
      break;
    case kCmdGetSystemGuid:
      IPMISessionCtrl15OnSMRecvGetSysGUID(ctx);
      break;
    default:
      IPMISessionCtrl15OnSMRecvGetChannelAuthCap(ctx);
      break;
  }
}

bool IsDcmiCapabilities(const IPMIMsg& msg) {
  ByteReader in(MsgData(msg));
  const uint8_t group = in.U8();
  return NetFnOf(msg) == kNetFnGroupExtension && msg.CmdId == kCmdDcmiCapabilities && in.Ok() &&
         group == kDcmiGroupId && G_u32DcmiInitMode != kDcmiModeOff;
}

}  // namespace

void IPMISessionCtrl15RecvMsg(RMCPRecvRecord* record) {
  if (record == nullptr || record->peer == nullptr) return;
  SessionTable* table = SessionTableOf(record->channelId);
  if (table == nullptr) return;

  V15Context ctx{};
  ctx.channelId = record->channelId;
  ctx.table = table;
  ctx.peer = record->peer;
  ByteReader in(record->data, record->length);
  ctx.authType = in.U8() & kV15AuthTypeMask;
  in.CopyTo(ctx.sequenceBytes);
  in.CopyTo(ctx.sessionId);
  if (ctx.authType != kAuthTypeNone) in.CopyTo(ctx.authCode);
  ctx.messageLength = in.U8();
  const std::span<const uint8_t> message = in.Bytes(ctx.messageLength);
  // Short headers and a message length beyond the bytes received end here.
  if (!in.Ok()) return;
  ByteReader sequence(ctx.sequenceBytes, sizeof ctx.sequenceBytes);
  ctx.sequence = sequence.U32Le();
  ctx.message = message.data();
  IPMISessionCtrl15SMRecvMsg(ctx);
}

void IPMISessionCtrl15SMRecvMsg(V15Context& ctx) {
  const uint32_t securityLevel = SecurityLevel();
  // Decoding only parses; which message it is decides how a failed authentication is counted.
  if (ChannelDecodeIPMBMsg(ctx.messageLength, ctx.message, &ctx.msg, 1) != kIpmbFrameOk) return;
  if (IPMISessionCtrl15AuthMsg(ctx) != kV15AuthAccepted) return;
  if (ctx.msg.RsA != kBmcSlaveAddress) return;

  if (NetFnOf(ctx.msg) == kNetFnApp) {
    switch (ClassifyApp(ctx, securityLevel)) {
      case Route::kDrop:
        return;
      case Route::kPreSession:
        RunPreSession(ctx);
        return;
      case Route::kInSessionNoPolicy:
        IPMISessionCtrl15OnSMRecvIPMIMsg(ctx);
        return;
      case Route::kChallenge:
        IPMISessionCtrl15OnSMGetSessionChallenge(ctx);
        return;
      case Route::kActivate:
        IPMISessionCtrl15OnSMActivateSession(ctx);
        return;
      case Route::kOther:
        break;
    }
  }
  if (IsDcmiCapabilities(ctx.msg)) {
    IPMISessionCtrl15OnSMRecvDCMICapability(ctx);
    return;
  }
  if (IsZeroSessionId(ctx.sessionId)) {
    IPMISessionCtrl15OnSMRecvSessionlessMsg(ctx);
    return;
  }
  if (IPMISessionCtrl15PolictyHandling(ctx) != kV15PolicyAccepted) return;
  IPMISessionCtrl15OnSMRecvIPMIMsg(ctx);
}

void IPMISessionCtrl15OnSMRecvSessionlessMsg(V15Context& ctx) {
  if (RqLunOf(ctx.msg) != 0) {
    IPMISessionCtrl15ReplyPreSessionReq(ctx, V15Response(ctx, kCcInvalidLun, nullptr, 0));
    return;
  }
  if (NetFnOf(ctx.msg) == kNetFnSensorEvent && ctx.msg.CmdId == kCmdPetAcknowledge)
    IPMISessionCtrl15OnSMRecvPETAck(ctx);
}

void IPMISessionCtrl15OnSMRecvPETAck(V15Context& ctx) { AnswerPreSession(ctx, IPMISessionCtrlCmdPETAck); }

void IPMISessionCtrl15OnSMRecvGetDeviceID(V15Context& ctx) { AnswerPreSession(ctx, EmptyRequestGetDeviceId); }

void IPMISessionCtrl15OnSMRecvGetSysGUID(V15Context& ctx) {
  // The GUID handler checks the empty request itself and reads the channel from the handle.
  AnswerPreSession(ctx, IPMISessionCtrlCmdGetSysGUID);
}

void IPMISessionCtrl15OnSMRecvGetChannelAuthCap(V15Context& ctx) {
  AnswerPreSession(ctx, IPMISessionCtrlCmdGetChannelAuthCap);
}

void IPMISessionCtrl15OnSMRecvDCMICapability(V15Context& ctx) { AnswerPreSession(ctx, IPMISessionCtrlCmdDCMICap); }
