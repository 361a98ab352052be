// The forwarding bridge and its three Transport commands. One forwarded request is outstanding at a time; the
// pending request, the target and the map are shared by the request dispatcher, the response dispatcher, the
// time-out's event task and the LAN receive path, so all of it is read and written under one lock.
#include "dispatch/forwarding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <span>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/deferred.h"
#include "core/services.h"
#include "core/utils.h"
#include "dispatch/bridge.h"
#include "ipmistack/command.h"

namespace {

constexpr uint8_t kTransportResponseNetFn = 0x0D;
constexpr uint8_t kCmdForwardedCommand = 0x30;
constexpr uint8_t kForwardedHandle = 0x10;  // the session-less handle of channel ID 1
constexpr uint8_t kTargetNotSet = 0xFF;
constexpr uint8_t kInitialForwardedTimeoutTicks = 60;
constexpr uint8_t kMinForwardedTimeoutTicks = 3;
constexpr uint8_t kSystemInterfaceChannelNumber = 0x0F;
constexpr uint32_t kGroupLoSpeed = 1;

// Forward map: a row per NetFn pair, one bit per command; a half is 16 bytes.
constexpr uint32_t kMapRows = 32;
constexpr uint32_t kMapRowBytes = 32;
constexpr uint32_t kMapHalfBytes = 16;

// The Forwarded Command data: requester's channel number, NetFn/LUN and command, then the command's data.
constexpr uint32_t kForwardedHeaderBytes = 3;
constexpr uint8_t kSequenceBits = 0x3F;

// Enable Forwarded Commands.
constexpr uint8_t kEnableOpQuery = 0;
constexpr uint8_t kEnableOpSetTarget = 1;
constexpr uint8_t kEnableOpEnable = 2;
constexpr uint8_t kEnableOpDisable = 3;
constexpr uint8_t kEnableOpReservedBits = 0xFC;
constexpr uint8_t kStateEnabled = 2;
constexpr uint8_t kStateDisabled = 3;
constexpr uint8_t kEnableRequestBytes = 5;
constexpr uint8_t kEnableTrailer[] = {0x00, 0x80, 0x01, 0x00};
constexpr uint8_t kEnableResponseBytes = 9;

// Get and Set Forwarded Commands.
constexpr uint8_t kGetRequestBytes = 3;
constexpr uint8_t kSetRequestBytes = 3 + kMapHalfBytes;
constexpr uint8_t kSelectorLimit = 0x80;
constexpr uint8_t kSelectorHalfBit = 0x40;
constexpr uint8_t kSelectorOpShift = 6;
constexpr uint8_t kSelectorOpDisable = 2;
constexpr uint8_t kSelectorOpEnable = 3;
constexpr uint8_t kMaxLun = 3;

struct PendingRequest {
  bool valid;
  IPMIMsg request;
  uint8_t sequenceByte;  // the requester's RqSeqNo/RqLUN byte
  uint32_t generation;   // which forward this is, so that a late expiry cannot time out its successor
};

std::mutex S_FwdLock;
uint8_t S_au8ForwardMap[kMapRows][kMapRowBytes];
bool S_bForwardingEnabled = false;
uint8_t G_u8CurrTargetChnlNum = 0;
uint8_t G_u8CurrTargetChnlHandle = 0;  // the IPMB channel
uint8_t G_u8CurrTargetAddr = kTargetNotSet;
uint8_t G_u8CurrTargetLUN = kTargetNotSet;
uint8_t G_u8ForwardedTimeout = kInitialForwardedTimeoutTicks;
uint8_t S_u8OwnIPMBAddress = 0;
PendingRequest S_sPending{};

LxTimer S_sForwardTimer = nullptr;
std::atomic<uint32_t> S_u32ForwardGeneration{0};
std::atomic<uint32_t> S_u32ExpiredGeneration{0};
int32_t S_i32TimeoutEventBit = kGPEventRegisterFailed;

bool MapBitLocked(uint8_t netFn, uint8_t cmd) {
  return ((S_au8ForwardMap[(netFn >> 1) % kMapRows][cmd >> 3] >> (cmd & 7)) & 1) != 0;
}

bool TargetSetLocked() { return G_u8CurrTargetLUN != kTargetNotSet && G_u8CurrTargetAddr != kTargetNotSet; }

// The map half a selector names: row by bits 5:1, half by bit 6.
uint8_t* MapHalf(uint8_t selector) {
  return &S_au8ForwardMap[(selector >> 1) & 0x1F][(selector & kSelectorHalfBit) != 0 ? kMapHalfBytes : 0];
}

IPMIMsg BuildForwardedRequestLocked(const IPMIMsg& req) {
  IPMIMsg out{};
  out.SrcChn = 0;
  out.RsA = G_u8CurrTargetAddr;
  out.NetFnLUN = NetFnLUNCoupleConstruct(kNetFnTransport, G_u8CurrTargetLUN);
  out.RqA = S_u8OwnIPMBAddress;
  out.RqSeqLUN = static_cast<uint8_t>((req.RqSeqLUN & kSequenceBits) << 2);
  out.CmdId = kCmdForwardedCommand;
  ByteWriter data(out.CmdData, sizeof out.CmdData);
  data.U8(ChannelIDToChannelNum(ChannelHandleToChannelID(req.SrcChn))).U8(req.NetFnLUN).U8(req.CmdId);
  const std::span<const uint8_t> carried = MsgData(req);
  data.Bytes(carried.first(std::min(carried.size(), data.Remaining())));
  out.CmdDataLen = static_cast<uint8_t>(data.Size());
  return out;
}

void RestartForwardTimer(uint8_t ticks) {
  _lx_TimerDeactivate(&S_sForwardTimer);
  _lx_TimerChange(&S_sForwardTimer, ticks, ticks);
  _lx_TimerActivate(&S_sForwardTimer);
}

// The controller's own answer to a forwarded request's requester: the code alone, from LUN 0.
void AnswerRequester(const IPMIMsg& req, uint8_t code) {
  IPMIMsg answer = req;
  answer.NetFnLUN = NetFnLUNCoupleConstruct(NetFnOf(req) + 1, 0);
  answer.SrcChn = kInvalidChannelHandle;
  answer.CmdDataLen = 1;
  answer.CmdData[0] = code;
  ChannelSendMsg(req.SrcChn, &answer);
}

void Forward(const IPMIMsg& req) {
  // The wrapper's three bytes must still fit what every road carries; a request cut on the bus would run
  // on the target without its last bytes, so it is refused whole and nothing it replaces is lost.
  if (req.CmdDataLen > kIpmiMaxDataLen - kForwardedHeaderBytes) return AnswerRequester(req, kCcReqDataLenInvalid);
  IPMIMsg wrapped;
  uint8_t handle;
  uint8_t ticks;
  {
    const std::lock_guard lock(S_FwdLock);
    // Replaces an earlier pending request, whose requester gets no answer.
    S_sPending = {.valid = true, .request = req, .sequenceByte = req.RqSeqLUN, .generation = ++S_u32ForwardGeneration};
    wrapped = BuildForwardedRequestLocked(req);
    handle = G_u8CurrTargetChnlHandle;
    ticks = G_u8ForwardedTimeout;
  }
  ChannelSendMsg(handle, &wrapped);
  RestartForwardTimer(ticks);
}

bool IsForwardedCommandResponse(const IPMIMsg& msg) {
  return NetFnOf(msg) == kTransportResponseNetFn && msg.CmdId == kCmdForwardedCommand && msg.CmdDataLen >= 3 &&
         msg.CmdData[0] == kCcOk;
}

// The answer to the pending request inside a Forwarded Command response, when it is that request's: then
// the pending request is over.
bool TakeAnswerLocked(const IPMIMsg& resp, IPMIMsg* answer) {
  if (!S_sPending.valid) return false;
  ByteReader in(MsgData(resp));
  in.Skip(1);  // the Forwarded Command's own completion code
  IPMIMsg out = S_sPending.request;
  out.SrcChn = kInvalidChannelHandle;
  out.NetFnLUN = in.U8();
  out.CmdId = in.U8();
  out.RqSeqLUN = S_sPending.sequenceByte;
  const std::span<const uint8_t> data = in.Rest();
  std::memset(out.CmdData, 0, sizeof out.CmdData);
  std::memcpy(out.CmdData, data.data(), data.size());
  out.CmdDataLen = static_cast<uint8_t>(data.size());
  const IPMIMsg& pending = S_sPending.request;
  if (out.CmdId != pending.CmdId || NetFnOf(out) != NetFnOf(pending) + 1 ||
      RqSeqOf(resp) != (S_sPending.sequenceByte & kSequenceBits)) {
    return false;
  }
  *answer = out;
  S_sPending = {};
  return true;
}

// Delivers the answer a Forwarded Command response carries; false when it answers nothing pending.
bool CompleteForwarded(const IPMIMsg& resp) {
  IPMIMsg answer;
  uint8_t requester;
  {
    const std::lock_guard lock(S_FwdLock);
    requester = S_sPending.request.SrcChn;
    if (!TakeAnswerLocked(resp, &answer)) return false;
  }
  _lx_TimerDeactivate(&S_sForwardTimer);
  ChannelSendMsg(requester, &answer);
  return true;
}

void PassToBridge(IPMIMsg* msg) { BridgeMessage(msg); }

void TimeoutEvent(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) { FwdTimeoutAnswer(); }

}  // namespace

MsgBridgeFunction FwdGetMsgBridgeFunction() { return FwdBridgeMessage; }

uint32_t FwdIsForwardedCommandEnabled() {
  const std::lock_guard lock(S_FwdLock);
  return S_bForwardingEnabled ? kFwdYes : kFwdNo;
}

uint32_t FwdIsForwardedCommand(const IPMIMsg* req) {
  if (req->SrcChn != kForwardedHandle) return kFwdNo;
  const std::lock_guard lock(S_FwdLock);
  return S_bForwardingEnabled && MapBitLocked(NetFnOf(*req), req->CmdId) ? kFwdYes : kFwdNo;
}

uint32_t FwdResetRedirectedTable() {
  const std::lock_guard lock(S_FwdLock);
  std::memset(S_au8ForwardMap, 0, sizeof S_au8ForwardMap);
  return kFwdDone;
}

void FwdBridgeMessage(IPMIMsg* msg) {
  if (FwdIsForwardedCommandEnabled() == kFwdNo) return PassToBridge(msg);
  if (!IsResponseMsg(*msg)) {
    if (FwdIsForwardedCommand(msg) == kFwdNo) return PassToBridge(msg);
    return Forward(*msg);
  }
  if (!IsForwardedCommandResponse(*msg)) return PassToBridge(msg);
  CompleteForwarded(*msg);  // a Forwarded Command response that answers nothing pending is dropped
}

// Only the forwarding target's Forwarded Command responses are offered; one that answers nothing pending
// is left to the usual routing, since it may be the answer to a bridged Send Message.
uint32_t FwdOfferForwardedResponse(IPMIMsg* msg) {
  if (FwdIsForwardedCommandEnabled() == kFwdNo || !IsForwardedCommandResponse(*msg)) return kFwdNo;
  {
    const std::lock_guard lock(S_FwdLock);
    if (ChannelHandleToChannelID(msg->SrcChn) != ChannelHandleToChannelID(G_u8CurrTargetChnlHandle)) return kFwdNo;
  }
  return CompleteForwarded(*msg) ? kFwdYes : kFwdNo;
}

// Timer context: may not wait, so the answer is left to the low-speed event task.
void FwdTimerExpiry(uintptr_t /*input*/) {
  _lx_TimerDeactivate(&S_sForwardTimer);
  S_u32ExpiredGeneration = S_u32ForwardGeneration.load();
  if (S_i32TimeoutEventBit != kGPEventRegisterFailed) {
    SetGPTaskEvent(static_cast<uint32_t>(S_i32TimeoutEventBit), kGroupLoSpeed);
  }
}

// The pending request's requester gets C3h; a request answered or replaced meanwhile has nothing pending.
void FwdTimeoutAnswer() {
  IPMIMsg pending;
  {
    const std::lock_guard lock(S_FwdLock);
    if (!S_sPending.valid || S_sPending.generation != S_u32ExpiredGeneration.load()) return;
    pending = S_sPending.request;
    S_sPending = {};
  }
  AnswerRequester(pending, kCcTimeout);
}

uint8_t FwdBridgeInit() {
  uint8_t ticks;
  {
    const std::lock_guard lock(S_FwdLock);
    std::memset(S_au8ForwardMap, 0, sizeof S_au8ForwardMap);
    S_u8OwnIPMBAddress = GetControllerIPMBAddress();
    ticks = G_u8ForwardedTimeout;
  }
  if (_lx_TimerCreate(&S_sForwardTimer, "FORD0", FwdTimerExpiry, 0, ticks, ticks, 0) != kLxSuccess)
    return kInitRowFailed;
  static constexpr GPEventEntry kTimeoutEntry{kGPEventPersistent, TimeoutEvent};
  S_i32TimeoutEventBit = RegisterGPEvent(&kTimeoutEntry, kGroupLoSpeed);
  if (S_i32TimeoutEventBit == kGPEventRegisterFailed) {
    _lx_TimerDelete(&S_sForwardTimer);
    return kInitRowFailed;
  }
  return kInitRowOk;
}

uint8_t CmdFwdEnableForwardedCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t operation = in.U8();
  const uint8_t reserved = in.U8();
  const uint8_t lun = in.U8();
  const uint8_t address = in.U8();
  const uint8_t timeoutTicks = in.U8();
  if (request->CmdDataLen != kEnableRequestBytes || (operation & kEnableOpReservedBits) != 0 || reserved != 0 ||
      lun > kMaxLun || (address & 1) != 0 || timeoutTicks < kMinForwardedTimeoutTicks) {
    return kCcInvalidDataField;
  }

  const std::lock_guard lock(S_FwdLock);
  uint8_t state = operation;
  switch (operation) {
    case kEnableOpEnable:
      if (!TargetSetLocked()) return kCcNotSupportedInPresentState;
      S_bForwardingEnabled = true;
      break;
    case kEnableOpDisable:
      S_bForwardingEnabled = false;
      break;
    case kEnableOpSetTarget:
      G_u8CurrTargetChnlNum = 0;
      G_u8CurrTargetChnlHandle = 0;
      G_u8CurrTargetLUN = lun;
      G_u8CurrTargetAddr = address;
      G_u8ForwardedTimeout = timeoutTicks;
      state = S_bForwardingEnabled ? kStateEnabled : kStateDisabled;
      break;
    case kEnableOpQuery:
    default:
      state = S_bForwardingEnabled ? kStateEnabled : kStateDisabled;
      break;
  }
  ByteWriter out(respData, kEnableResponseBytes);
  out.U8(state).U8(G_u8CurrTargetChnlNum).U8(G_u8CurrTargetLUN).U8(G_u8CurrTargetAddr).U8(G_u8ForwardedTimeout);
  out.Bytes(kEnableTrailer);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdFwdGetForwardedCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channel = in.U8();
  const uint8_t selector = in.U8();
  const uint8_t lun = in.U8();
  if (request->CmdDataLen != kGetRequestBytes || lun != 0 || selector >= kSelectorLimit ||
      channel != kSystemInterfaceChannelNumber) {
    return kCcInvalidDataField;
  }
  const std::lock_guard lock(S_FwdLock);
  std::memcpy(respData, MapHalf(selector), kMapHalfBytes);
  *respLen = kMapHalfBytes;
  return kCcOk;
}

uint8_t CmdFwdSetForwardedCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channel = in.U8();
  const uint8_t selector = in.U8();
  const uint8_t lun = in.U8();
  const std::span<const uint8_t> half = in.Bytes(kMapHalfBytes);
  if (request->CmdDataLen != kSetRequestBytes || !in.Ok() || lun != 0 || channel != kSystemInterfaceChannelNumber) {
    return kCcInvalidDataField;
  }
  const std::lock_guard lock(S_FwdLock);
  switch (selector >> kSelectorOpShift) {
    case kSelectorOpDisable:
      S_bForwardingEnabled = false;
      return kCcOk;
    case kSelectorOpEnable:
      if (!TargetSetLocked()) return kCcNotSupportedInPresentState;
      S_bForwardingEnabled = true;
      return kCcOk;
    default:
      std::memcpy(MapHalf(selector), half.data(), kMapHalfBytes);
      return kCcOk;
  }
}
