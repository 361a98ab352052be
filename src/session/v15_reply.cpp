// IPMI v1.5 packets going out: replies to pre-session and in-session requests and to Activate Session, messages
// sent within a session for the host's LAN driver, their authentication codes; and the slot's start and close.
#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "channel/ipmb_frame.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "platform/security_manager.h"
#include "rmcp/rmcp.h"
#include "session/v15.h"
#include "session/v15_internal.h"

namespace {

constexpr uint32_t kCodeOffset = 1 + kV15SeqBytes + kV15SessionIdBytes;
// Session ID, the longest message and the sequence number: what an authentication code covers at most.
constexpr uint32_t kMaxAuthDataBytes = kV15SessionIdBytes + 255 + kV15SeqBytes;
constexpr uint32_t kDirectionSigning = 0;

uint32_t NextOutbound(SessionSlot& slot) {
  if (slot.v15.outboundSeq == 0) slot.v15.outboundSeq = 1;
  return slot.v15.outboundSeq++;
}

// Builds the datagram in the table's transmit area, signs it and sends it to peer.
uint32_t SendPacket(SessionTable& table, const UDPPeerAddress& peer, uint8_t authType, uint32_t sequence,
                    const uint8_t sessionId[kV15SessionIdBytes], uint8_t userIndex, const IPMIMsg& msg) {
  uint8_t frame[kIpmbFrameMaxBytes];
  uint8_t frameLength = 0;
  ChannelEncodeIPMBMsg(&frameLength, frame, &msg);

  uint8_t* packet = table.transmitArea + kRmcpHeaderRoom;
  ByteWriter out(packet, sizeof table.transmitArea - kRmcpHeaderRoom);
  out.U8(authType).U32Le(sequence).Bytes({sessionId, kV15SessionIdBytes});
  if (authType != kAuthTypeNone) out.Fill(kV15AuthCodeBytes, 0);
  out.U8(frameLength).Bytes({frame, frameLength});
  if (!out.Ok()) return kRMCPFailure;
  if (authType != kAuthTypeNone) IPMISessionCtrl15AddAuthCode(authType, userIndex, packet, out.Size());
  return RMCPSendIPMIMsg(table.channelId, &peer, out.Size(), packet);
}

}  // namespace

bool SameSessionId(const IPMISessionID& own, const uint8_t id[kV15SessionIdBytes]) {
  return own.slotIndex == id[0] && own.counter == id[1] && own.deviceByte == id[2] && own.channelId == id[3];
}

void CopySessionId(const IPMISessionID& own, uint8_t out[kV15SessionIdBytes]) {
  out[0] = own.slotIndex;
  out[1] = own.counter;
  out[2] = own.deviceByte;
  out[3] = own.channelId;
}

bool SamePeerAddress(const UDPPeerAddress& a, const UDPPeerAddress& b) {
  return a.family == b.family && std::memcmp(a.address, b.address, sizeof a.address) == 0;
}

SessionSlot* SlotOfSessionId(V15Context& ctx) {
  const uint8_t index = ctx.sessionId[0];
  return index < kActiveSlots ? &ctx.table->slots[index] : nullptr;
}

IPMIMsg V15Response(const V15Context& ctx, uint8_t completionCode, const uint8_t* data, uint8_t length) {
  IPMIMsg response = ctx.msg;
  response.NetFnLUN |= kResponseNetFnBit;
  const uint8_t room = static_cast<uint8_t>(kIpmiMaxDataLen - 1);
  const uint8_t n = length < room ? length : room;
  response.CmdData[0] = completionCode;
  if (n != 0) std::memcpy(response.CmdData + 1, data, n);
  response.CmdDataLen = static_cast<uint8_t>(n + 1);
  return response;
}

uint32_t IPMISessionCtrl15AddAuthCode(uint8_t authType, uint8_t userIndex, uint8_t* packet, uint32_t length) {
  ByteReader in(packet, length);
  in.Skip(1);
  const std::span<const uint8_t> sequence = in.Bytes(kV15SeqBytes);
  const std::span<const uint8_t> sessionId = in.Bytes(kV15SessionIdBytes);
  in.Skip(kV15AuthCodeBytes);
  const uint8_t messageLength = in.U8();
  const std::span<const uint8_t> message = in.Bytes(messageLength);
  if (!in.Ok()) return kV15AuthCodeUnsigned;

  uint8_t* code = packet + kCodeOffset;
  uint8_t userId = static_cast<uint8_t>(userIndex + 1);
  uint8_t computed[kV15AuthCodeBytes] = {};
  int result = kSmAuthFailed;
  if (authType == kAuthTypeMd2 || authType == kAuthTypeMd5) {
    std::array<uint8_t, kMaxAuthDataBytes> work{};
    ByteWriter data(work);
    data.Bytes(sessionId).Bytes(message).Bytes(sequence);
    uint16_t dataLength = static_cast<uint16_t>(data.Size());
    result = sm_getauth(authType, 0, &userId, kV15PasswordBytes, work.data(), &dataLength, computed, kDirectionSigning);
    OPENSSL_cleanse(work.data(), work.size());
  } else if (authType == kAuthTypePassword) {
    uint16_t dataLength = 0;
    result = sm_getauth(kSmAuthNone, 0, &userId, kV15PasswordBytes, nullptr, &dataLength, computed, kDirectionSigning);
  }
  const bool signedOk = result != kSmAuthFailed;
  std::memcpy(code, signedOk ? computed : std::array<uint8_t, kV15AuthCodeBytes>{}.data(), kV15AuthCodeBytes);
  OPENSSL_cleanse(computed, sizeof computed);
  return signedOk ? kV15AuthCodeSigned : kV15AuthCodeUnsigned;
}

uint32_t IPMISessionCtrl15ReplyPreSessionReq(V15Context& ctx, const IPMIMsg& response) {
  constexpr uint8_t kNoSession[kV15SessionIdBytes] = {};
  return SendPacket(*ctx.table, *ctx.peer, kAuthTypeNone, 0, kNoSession, kNoUser, response);
}

uint32_t IPMISessionCtrl15ReplyNormalReq(V15Context& ctx, const IPMIMsg& response) {
  SessionSlot* slot = SlotOfSessionId(ctx);
  if (slot == nullptr) return kRMCPFailure;
  const uint32_t sequence = NextOutbound(*slot);
  return SendPacket(*ctx.table, *ctx.peer, ctx.authType, sequence, ctx.sessionId, slot->userIndex, response);
}

uint32_t IPMISessionCtrl15ReplyActiveSessionMsg(V15Context& ctx, uint32_t sequence, uint8_t userIndex,
                                                const IPMIMsg& response) {
  return SendPacket(*ctx.table, *ctx.peer, ctx.authType, sequence, ctx.sessionId, userIndex, response);
}

uint32_t IPMISessionCtrl15SendIPMIMsg(uint8_t channelId, uint8_t slotIndex, IPMIMsg* msg) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slotIndex >= kActiveSlots || msg == nullptr) return kSessionNoTable;
  SessionSlot& slot = table->slots[slotIndex];
  if (slot.type != kSlotTypeV15 || slot.state != kSlotStateActive || slot.expired.load() != 0) return kSessionFailed;
  const uint8_t authType = (table->channelAccess & kAccessPerMsgAuthDisabled) != 0 ? kAuthTypeNone : slot.v15.authType;
  uint8_t sessionId[kV15SessionIdBytes];
  CopySessionId(slot.sessionId, sessionId);
  const uint32_t sequence = NextOutbound(slot);
  const uint32_t sent = SendPacket(*table, slot.peer, authType, sequence, sessionId, slot.userIndex, *msg);
  return sent == kRMCPOk ? kSessionOk : kSessionSendFailed;
}

void IPMISessionCtrl15InitSlot(SessionSlot& slot) {
  slot.type = kSlotTypeV15;
  slot.userIndex = kNoUser;
  std::memset(slot.userName, 0, sizeof slot.userName);
  OPENSSL_cleanse(slot.key, sizeof slot.key);
  slot.sessionId = IPMISessionID{};
  slot.peer = UDPPeerAddress{};
  slot.maxPrivilege = 0;
  slot.privilege = 0;
  slot.expired.store(0);
  slot.v15 = SessionSlotV15{};
  slot.state = kSlotStateFree;
}

void IPMISessionCtrl15CloseSession(uint8_t channelId, uint8_t slotIndex) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slotIndex >= kActiveSlots) return;
  SessionSlot& slot = table->slots[slotIndex];
  if (slot.state == kSlotStateFree) return;
  IPMISessionCtrlStopInactTimer(channelId, slotIndex);
  slot.sessionId = IPMISessionID{};
  slot.v15.tempSessionId = IPMISessionID{};
  OPENSSL_cleanse(slot.key, sizeof slot.key);
  OPENSSL_cleanse(slot.v15.challenge, sizeof slot.v15.challenge);
  OPENSSL_cleanse(slot.v15.refusedCode, sizeof slot.v15.refusedCode);  // with a straight password, a password
  slot.type = kSlotTypeFree;
  slot.state = kSlotStateFree;
  slot.expired.store(0);
  slot.lastActivity = 0;
  // Counted after the slot is free, so a close in any state leaves the true number.
  IPMISessionCtrlRecountActive(*table);
}
