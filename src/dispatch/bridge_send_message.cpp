// Send Message: the checks a request to bridge a message must pass, the decoding of the embedded message for
// its target channel, and its send with or without tracking of the answer.
#include <algorithm>
#include <iterator>
#include <optional>

#include "channel/channel_services.h"
#include "channel/framework.h"
#include "channel/ipmb_frame.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/utils.h"
#include "dispatch/bridge.h"
#include "dispatch/bridge_internal.h"
#include "dispatch/bridge_queries.h"
#include "dispatch/tracking.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "platform/log_service.h"

namespace {

// Request data byte 0.
constexpr uint8_t kChannelNumberMask = 0x0F;
constexpr uint8_t kReservedBits = 0x30;
constexpr uint8_t kTrackingShift = 6;
constexpr uint8_t kTrackingNone = 0;
constexpr uint8_t kTrackingRequested = 1;

constexpr uint8_t kOwnChannelNumber = 0x0E;
constexpr uint8_t kSystemInterfaceChannelNumber = 0x0F;
constexpr uint16_t kSendMessageFirewallKey = 0x0634;

// Where the embedded IPMB message keeps its responder address and command, from its first byte.
constexpr uint8_t kBroadcastAddress = 0x00;
constexpr size_t kEmbeddedCmdOffset = 5;  // responder address, NetFn, checksum, requester, sequence, command
constexpr uint8_t kNoManagementEngine = 1;
constexpr uint8_t kManagementEngineGuardedCmd = 0xC1;

constexpr uint8_t kCcInvalidSessionHandle = 0x80;
constexpr uint32_t kLogBridgeTrack = 0x800;

// ChannelSendMsg results, by value, as the Send Message completion code.
constexpr uint8_t kSendResultCodes[] = {kCcOk,
                                        kCcUnspecified,
                                        kCcUnspecified,
                                        0x80,
                                        kCcDestinationUnavailable,
                                        kCcUnspecified,
                                        kCcDestinationUnavailable,
                                        kCcUnspecified,
                                        kCcBusy,
                                        0x83,
                                        0x81,
                                        0x82};

struct SendMessageTarget {
  uint8_t channelId;
  uint8_t channelNumber;  // the target's number, also when the request named its own channel with 0Eh
  uint8_t medium;
};

// Media whose messages travel inside a session, named by a session handle.
constexpr uint8_t kSessionMediumFirst = 0x04;
constexpr uint8_t kSessionMediumLast = 0x06;
bool IsSessionMedium(uint8_t medium) { return medium >= kSessionMediumFirst && medium <= kSessionMediumLast; }

// The embedded message starts after data byte 0; an IPMB broadcast begins with an extra 00h.
std::span<const uint8_t> EmbeddedFrame(const IPMIMsg& req, uint8_t medium) {
  std::span<const uint8_t> frame(req.CmdData + 1, std::min<size_t>(req.CmdDataLen, sizeof req.CmdData) - 1);
  if (medium == kMediumIpmb && !frame.empty() && frame.front() == kBroadcastAddress) frame = frame.subspan(1);
  return frame;
}

// The Management Engine takes only administrators, and its guarded command only through its native interface.
// The address and command are read where the decoder will find them, after a broadcast byte.
std::optional<uint8_t> ManagementEngineRefusal(const IPMIMsg& req, const SendMessageTarget& target) {
  if (target.medium != kMediumIpmb) return std::nullopt;
  const uint8_t meAddress = NMPTGetMESlaveAddress();
  if (meAddress == kNoManagementEngine) return std::nullopt;
  ByteReader frame(EmbeddedFrame(req, target.medium));
  const uint8_t rsA = frame.U8();
  frame.Skip(kEmbeddedCmdOffset - 1);
  const uint8_t cmd = frame.U8();
  if (rsA != meAddress) return std::nullopt;
  if (req.Priv < kPrivAdministrator) return kCcInsufficientPrivilege;
  const bool nativeInterfaceOn = NMNICheckEnable() != 0;
  if (!nativeInterfaceOn && frame.Ok() && cmd == kManagementEngineGuardedCmd) return kCcNotSupportedInPresentState;
  return std::nullopt;
}

// A SOL session that holds the port keeps the serial channel's messages out.
std::optional<uint8_t> SerialPortRefusal() {
  uint32_t active = 0;
  if (IsInSOLAPI(0, &active) != kCcOk) return kCcBusy;
  if (active != 0) return kCcNotSupportedInPresentState;
  return std::nullopt;
}

// The checks in their order; the first that fails gives the answer.
std::optional<uint8_t> CheckSendMessage(const IPMIMsg& req, SendMessageTarget* target) {
  if (req.Priv <= kPrivUser) return kCcInsufficientPrivilege;
  if (req.CmdDataLen <= 1) return kCcReqDataLenInvalid;
  const uint8_t channelByte = ByteReader(MsgData(req)).U8();
  const uint8_t ownId = ChannelHandleToChannelID(req.SrcChn);
  const uint8_t number = channelByte & kChannelNumberMask;
  target->channelId = number == kOwnChannelNumber ? ownId : ChannelNumToChannelID(number);
  target->channelNumber = number == kOwnChannelNumber ? ChannelIDToChannelNum(ownId) : number;
  target->medium = GetChannelMediumType(target->channelId);
  if ((channelByte & kReservedBits) != 0) return kCcInvalidDataField;
  if (const std::optional<uint8_t> refusal = ManagementEngineRefusal(req, *target)) return refusal;
  if (target->channelNumber != kSystemInterfaceChannelNumber &&
      FirewallGetSubFnEnable(ownId, kSendMessageFirewallKey, target->channelNumber) == kFirewallDisabled) {
    return kCcSubFunctionDisabled;
  }
  if (IsSystemInterface(target->channelId) != 0) return kCcInvalidDataField;
  if (target->medium == kMediumSerial) {
    if (const std::optional<uint8_t> refusal = SerialPortRefusal()) return refusal;
  }
  if (IsChannelExist(target->channelId) == 0 || IsChannelEnable(target->channelId) == 0) {
    return kCcDestinationUnavailable;
  }
  return std::nullopt;
}

// The embedded message as a message of its own, addressed to the target. It carries no channel-private words
// of the requester's channel.
uint8_t BridgeDecodeEmbeddedMessage(uint8_t targetId, const IPMIMsg& req, IPMIMsg* out) {
  *out = IPMIMsg{};
  const uint8_t medium = GetChannelMediumType(targetId);
  if (GetChannelProtocolType(targetId) != kProtocolIpmb || req.CmdDataLen <= 1) return kCcInvalidDataField;
  std::span<const uint8_t> frame = EmbeddedFrame(req, medium);
  if (IsSessionMedium(medium)) {
    // A session handle of the target channel leads the message; the message leaves inside that session.
    const uint8_t handle = frame.front();
    uint32_t sessionId = 0;
    if (ChannelHandleToChannelID(handle) != targetId ||
        IPMISessionCtrlGetIPMISessionID(handle, &sessionId) != kSessionIdActive) {
      return kCcInvalidSessionHandle;
    }
    out->SrcChn = handle;
    frame = frame.subspan(1);
  } else if (medium == kMediumIpmb) {
    out->SrcChn = MakeSessionLessChannelHandle(targetId);
  } else {
    return kCcInvalidDataField;
  }
  if (ChannelDecodeIPMBMsg(static_cast<uint8_t>(frame.size()), frame.data(), out, 0) != kIpmbFrameOk) {
    return kCcInvalidDataField;
  }
  return kCcOk;
}

bool IsOddIpmbResponder(uint8_t targetId, const IPMIMsg& embedded) {
  return GetChannelMediumType(targetId) == kMediumIpmb && (embedded.RsA & 1) != 0;
}

void BridgeSendMessageWithoutTrackRequest(uint8_t targetId, IPMIMsg* req) {
  IPMIMsg embedded;
  const uint8_t decoded = BridgeDecodeEmbeddedMessage(targetId, *req, &embedded);
  if (decoded != kCcOk) return ReplySendMessageCmd(req, decoded);
  if (IsOddIpmbResponder(targetId, embedded)) return ReplySendMessageCmd(req, kCcInvalidDataField);
  ReplySendMessageCmd(req, SendMessageResultCode(ChannelSendMsg(embedded.SrcChn, &embedded)));
}

TrackMsgRecord TrackRecordOf(const IPMIMsg& req, const IPMIMsg& embedded) {
  TrackMsgRecord rec{};
  rec.sourceHandle = req.SrcChn;
  rec.requesterRqA = req.RqA;
  rec.embeddedRqA = embedded.RqA;
  rec.requesterSeq = req.RqSeqLUN;
  rec.embeddedSeq = embedded.RqSeqLUN;
  rec.targetHandle = embedded.SrcChn;
  rec.RsA = embedded.RsA;
  rec.NetFnLUN = embedded.NetFnLUN;
  rec.CmdId = embedded.CmdId;
  rec.length = std::min<uint8_t>(embedded.CmdDataLen, kTrackDataBytes);
  std::copy_n(embedded.CmdData, rec.length, rec.data);
  return rec;
}

void BridgeSendMessageWithTrackRequest(uint8_t targetId, IPMIMsg* req) {
  IPMIMsg embedded;
  const uint8_t decoded = BridgeDecodeEmbeddedMessage(targetId, *req, &embedded);
  if (decoded != kCcOk) return ReplySendMessageCmd(req, decoded);
  if (IsOddIpmbResponder(targetId, embedded)) {
    // Nobody can answer an odd address: the requester hears it as the embedded message's own response.
    ReplySendMessageCmd(req, kCcOk);
    embedded.NetFnLUN |= kResponseNetFnBit;
    embedded.CmdDataLen = 1;
    embedded.CmdData[0] = kCcDestinationUnavailable;
    embedded.RqA = BridgedAnswerRqA(req->SrcChn, req->RqA, embedded.RqA);
    embedded.RqSeqLUN = BridgedAnswerSeq(req->SrcChn, req->RqSeqLUN, embedded.RqSeqLUN);
    if (ChannelSendMsg(req->SrcChn, &embedded) != kChannelOk) LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSendFailure);
    return;
  }

  TrackMsgRecord rec = TrackRecordOf(*req, embedded);
  const uint8_t seq = TrackMsgAddEx(targetId, &rec, req);
  if (seq == kTrackNoSequence) {
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSendFailure);
    rz_log(kLogBridgeTrack, "BridgeSendMessageWithTrackRequest get invalid seqno");
    return;
  }
  embedded.RqSeqLUN = SeqNoLUNCoupleConstruct(seq, RqLunOf(embedded));
  embedded.RqA = GetControllerAddress();
  if (ChannelSendMsg(rec.targetHandle, &embedded) != kChannelOk)
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSendFailure);
}

}  // namespace

uint8_t SendMessageResultCode(uint32_t sendResult) {
  return sendResult < std::size(kSendResultCodes) ? kSendResultCodes[sendResult] : kCcUnspecified;
}

void BridgeSendMessage(IPMIMsg* req) {
  SendMessageTarget target{};
  if (const std::optional<uint8_t> refusal = CheckSendMessage(*req, &target)) return ReplySendMessageCmd(req, *refusal);
  const uint8_t channelByte = ByteReader(MsgData(*req)).U8();
  switch (channelByte >> kTrackingShift) {
    case kTrackingNone:
      return BridgeSendMessageWithoutTrackRequest(target.channelId, req);
    case kTrackingRequested:
      return BridgeSendMessageWithTrackRequest(target.channelId, req);
    default:
      return ReplySendMessageCmd(req, kCcInvalidDataField);
  }
}
