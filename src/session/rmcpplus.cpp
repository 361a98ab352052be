// The RMCP+ datagram layer: sorting of inbound datagrams, the in-session checks (session, sequence window,
// integrity, console address), decryption, and the protected sending of replies and outbound payloads.
#include "session/rmcpplus.h"

#include <sys/socket.h>

#include <cstring>

#include "channel/ipmb_frame.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "os/guards.h"
#include "session/confidentiality.h"
#include "session/integrity.h"
#include "session/payload_manager.h"
#include "session/rakp.h"
#include "session/session_table.h"

namespace {

constexpr uint32_t kDatagramRoom = kTransmitAreaBytes - kRMCPHeaderBytes;
constexpr uint32_t kPayloadRoom = kDatagramRoom - kRmcpPlusHeaderBytes;
constexpr uint32_t kMsPerTick = 10;

struct SessionHeader {
  uint8_t authType;
  uint8_t payloadType;
  uint8_t sessionId[4];
  uint32_t sequence;
  uint16_t payloadLength;
};

SessionHeader ReadHeader(ByteReader& in) {
  SessionHeader h{};
  h.authType = in.U8();
  h.payloadType = in.U8();
  in.CopyTo(h.sessionId);
  h.sequence = in.U32Le();
  h.payloadLength = in.U16Le();
  return h;
}

bool AllZero(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

uint32_t NextSequence(uint32_t* counter) {
  const uint32_t value = *counter;
  *counter = value == 0xFFFFFFFFu ? 1 : value + 1;
  return value;
}

uint8_t SessionHandle(uint8_t channelId, uint8_t slot) { return static_cast<uint8_t>(channelId << 4 | slot); }

// The IPv4 address of an IPv4-mapped IPv6 peer (::ffff:a.b.c.d), host order; false for any other address.
bool MappedIPv4(const UDPPeerAddress& v6, uint32_t* address) {
  constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(v6.address, kMappedPrefix, sizeof(kMappedPrefix)) != 0) return false;
  *address = static_cast<uint32_t>(v6.address[12]) << 24 | static_cast<uint32_t>(v6.address[13]) << 16 |
             static_cast<uint32_t>(v6.address[14]) << 8 | v6.address[15];
  return true;
}

// The sender must be the session's console; a console seen over the other address family of a dual-stack
// socket is the same console, and the slot follows the family it now uses.
bool AcceptPeer(SessionSlot& slot, const UDPPeerAddress& sender) {
  if (sender.family == slot.peer.family) {
    return std::memcmp(sender.address, slot.peer.address, sizeof(sender.address)) == 0;
  }
  const UDPPeerAddress& v4 = sender.family == AF_INET ? sender : slot.peer;
  const UDPPeerAddress& v6 = sender.family == AF_INET ? slot.peer : sender;
  uint32_t mapped = 0;
  if (v4.family != AF_INET || v6.family != AF_INET6 || !MappedIPv4(v6, &mapped) || mapped != UDPPeerIPv4(v4)) {
    return false;
  }
  slot.peer.family = sender.family;
  std::memcpy(slot.peer.address, sender.address, sizeof(slot.peer.address));
  slot.peer.scopeId = sender.scopeId;
  return true;
}

struct InSessionContext {
  RMCPRecvRecord& record;
  SessionTable& table;
  SessionSlot* slot;
  uint8_t slotIndex;
  SessionHeader header;
  std::span<const uint8_t> payload;
  std::span<const uint8_t> trailer;
  SessionSeqWindow* window;
};

bool IPMISessionCtrl20AuthInSessionMsg(InSessionContext& c) {
  uint8_t slotIndex = kNoSlot;
  if (IPMISessionCtrlIsValidIPMISessionID(c.table.channelId, &slotIndex, kSlotTypeV20, c.header.sessionId) ==
          kSessionNo ||
      slotIndex >= kActiveSlots) {
    return false;
  }
  SessionSlot& slot = c.table.slots[slotIndex];
  if (slot.type != kSlotTypeV20 || slot.state != kSlotStateActive || slot.expired.load() != 0) return false;
  ByteReader in(c.record.data, c.record.length);
  in.Skip(kRmcpPlusHeaderBytes);
  c.payload = in.Bytes(c.header.payloadLength);
  if (!in.Ok()) return false;
  c.trailer = in.Rest();
  const bool authenticated = (c.header.payloadType & kPayloadTypeAuthenticated) != 0;
  c.window = authenticated ? &slot.v20.inboundAuthWindow : &slot.v20.inboundUnauthWindow;
  if (authenticated) {
    if (c.trailer.empty() || slot.v20.integrityCodeLength == 0) return false;
    if (IPMISessionCtrlIsValidSessionSeqNo(c.header.sequence, c.window) == kSessionNo) return false;
    if (IPMISessionCtrl20VerifyAuthCode(slot, c.record.data, c.record.length,
                                        static_cast<uint32_t>(c.trailer.size())) != kTrailerValid) {
      return false;
    }
  } else {
    if (slot.v20.integrityCodeLength != 0 || !c.trailer.empty()) return false;
    if (IPMISessionCtrlIsValidSessionSeqNo(c.header.sequence, c.window) == kSessionNo) return false;
  }
  // The console's address is part of the proof: for a suite without integrity it is all there is.
  if (!AcceptPeer(slot, *c.record.peer)) return false;
  c.slot = &slot;
  c.slotIndex = slotIndex;
  return true;
}

// The plain payload into plain (room for kPayloadRoom bytes); false when it cannot be had.
bool PlainPayload(InSessionContext& c, uint8_t* plain, uint32_t* plainLength) {
  SessionSlot& slot = *c.slot;
  if ((c.header.payloadType & kPayloadTypeEncrypted) != 0) {
    if (slot.v20.confidentialityAlgorithm == kConfidentialityNone) return false;
    return IPMISessionCtrl20DecryptPayload(slot, c.payload.data(), static_cast<uint32_t>(c.payload.size()), plain,
                                           kPayloadRoom, plainLength) == kPayloadCryptOk;
  }
  if (c.payload.size() > kPayloadRoom) return false;
  std::memcpy(plain, c.payload.data(), c.payload.size());
  *plainLength = static_cast<uint32_t>(c.payload.size());
  return true;
}

void IPMISessionCtrl20ProcessInSessionData(InSessionContext& c, uint8_t* plain, uint32_t plainLength) {
  const uint8_t payloadType = c.header.payloadType & kPayloadTypeMask;
  PayloadInRecord in{c.table.channelId, SessionHandle(c.table.channelId, c.slotIndex), payloadType,
                     static_cast<uint16_t>(plainLength), plain};
  PayloadReply reply{kPayloadDropped, 0, 0};
  PayloadMgrProcessPayloadData(&in, &reply);
  if (reply.disposition == kPayloadSendReply || reply.disposition == kPayloadSendReplyThenClose) {
    PayloadOutRecord out{in.sessionHandle, payloadType, reply.protection, reply.length, plain, 0};
    if (reply.length <= kPayloadRoom) IPMISessionCtrlSendPayloadDataImp(&out);
  }
  if (reply.disposition == kPayloadSendReplyThenClose) {
    if (payloadType == kPayloadTypeIpmi) {
      IPMISessionCtrlCloseSession(c.table.channelId, c.slotIndex, kCloseByCommand);
    } else {
      LOG_TRACE(kLogBoth, kLogWarning, "Wrong case to close the session\n");
    }
  }
}

void IPMISessionCtrl20RecvInSessionMsg(RMCPRecvRecord& record, SessionTable& table, const SessionHeader& header) {
  InSessionContext c{record, table, nullptr, kNoSlot, header, {}, {}, nullptr};
  if (!IPMISessionCtrl20AuthInSessionMsg(c)) return;
  // The handler writes its reply over the payload, so the payload lives in a buffer of known room.
  uint8_t plain[kPayloadRoom];
  uint32_t plainLength = 0;
  if (!PlainPayload(c, plain, &plainLength)) return;
  // Only a datagram that passed every check moves the window and keeps the session alive: a forged one must
  // not push out the console's next packet, nor hold a session open for someone else.
  IPMISessionCtrlUpdateSessionSeqNo(c.header.sequence, c.window);
  IPMISessionCtrlResetInactTimer(table.channelId, c.slotIndex, G_u32SessionIdleTime);
  IPMISessionCtrl20ProcessInSessionData(c, plain, plainLength);
}

void IPMISessionCtrl20RecvPreSessionIPMIMsg(RMCPRecvRecord& record) {
  if (record.length < kRmcpPlusHeaderBytes) return;
  const uint32_t payloadLength = record.length - kRmcpPlusHeaderBytes;
  uint8_t payload[kPayloadRoom];
  if (payloadLength > sizeof(payload)) return;
  std::memcpy(payload, record.data + kRmcpPlusHeaderBytes, payloadLength);
  PayloadInRecord in{record.channelId, kSessionLessHandle, kPayloadTypeIpmi, static_cast<uint16_t>(payloadLength),
                     payload};
  PayloadReply reply{kPayloadDropped, 0, 0};
  PayloadMgrProcessPayloadData(&in, &reply);
  if (reply.disposition != kPayloadSendReply || reply.length > sizeof(payload)) return;
  SessionTable* table = SessionTableOf(record.channelId);
  if (table == nullptr) return;
  // The answer goes back as it came: authentication type 06h, payload type 00h, session ID and sequence 0.
  uint8_t* datagram = table->transmitArea + kRMCPHeaderBytes;
  ByteWriter w(datagram, kDatagramRoom);
  w.U8(kRmcpPlusAuthType).U8(kPayloadTypeIpmi).U32Le(0).U32Le(0).U16Le(reply.length).Bytes({payload, reply.length});
  if (w.Ok()) RMCPSendIPMIMsg(record.channelId, record.peer, static_cast<uint32_t>(w.Size()), datagram);
}

}  // namespace

void IPMISessionCtrl20RecvMsg(RMCPRecvRecord* record) {
  SessionTable* table = SessionTableOf(record->channelId);
  if (table == nullptr || record->length < kRmcpPlusHeaderBytes) return;
  ByteReader in(record->data, record->length);
  const SessionHeader header = ReadHeader(in);
  if (!AllZero(header.sessionId)) return IPMISessionCtrl20RecvInSessionMsg(*record, *table, header);
  if (header.sequence != 0) return;
  switch (header.payloadType) {
    case kPayloadTypeIpmi:
      return IPMISessionCtrl20RecvPreSessionIPMIMsg(*record);
    case kPayloadOpenSessionRequest:
    case kPayloadRakp1:
    case kPayloadRakp3:
      return IPMISessionCtrl20SessionSetupSM(record);
    default:
      return;
  }
}

uint32_t IPMISessionCtrlSendPayloadDataImp(PayloadOutRecord* record) {
  const uint8_t channelId = record->sessionHandle >> 4;
  const uint8_t slotIndex = record->sessionHandle & 0x0F;
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slotIndex >= kActiveSlots) return kSessionNoTable;
  SessionSlot& slot = table->slots[slotIndex];
  if (slot.type != kSlotTypeV20 || slot.state != kSlotStateActive || slot.expired.load() != 0) return kSessionFailed;
  const bool encrypt =
      (record->protection & kProtectEncrypt) != 0 && slot.v20.confidentialityAlgorithm != kConfidentialityNone;
  const bool authenticate = (record->protection & kProtectAuthenticate) != 0 && slot.v20.integrityCodeLength != 0;
  uint8_t* datagram = table->transmitArea + kRMCPHeaderBytes;
  uint8_t* payload = datagram + kRmcpPlusHeaderBytes;
  uint32_t payloadLength = 0;
  if (encrypt) {
    if (IPMISessionCtrl20EncryptPayload(slot, record->data, record->length, payload, kPayloadRoom, &payloadLength) !=
        kPayloadCryptOk) {
      return kSessionFailed;
    }
  } else {
    if (record->length > kPayloadRoom) return kSessionFailed;
    std::memmove(payload, record->data, record->length);
    payloadLength = record->length;
  }
  const uint32_t sequence = NextSequence(authenticate ? &slot.v20.outboundAuthSeq : &slot.v20.outboundUnauthSeq);
  const uint8_t type =
      static_cast<uint8_t>((record->payloadType & kPayloadTypeMask) | (encrypt ? kPayloadTypeEncrypted : 0) |
                           (authenticate ? kPayloadTypeAuthenticated : 0));
  ByteWriter header(datagram, kRmcpPlusHeaderBytes);
  header.U8(kRmcpPlusAuthType)
      .U8(type)
      .U32Le(slot.v20.consoleSessionId)
      .U32Le(sequence)
      .U16Le(static_cast<uint16_t>(payloadLength));
  uint32_t total = kRmcpPlusHeaderBytes + payloadLength;
  if (authenticate) {
    uint32_t trailer = 0;
    if (IPMISessionCtrl20AddAuthCode(slot, datagram, total, kDatagramRoom - total, &trailer) != kTrailerAdded) {
      return kSessionFailed;
    }
    total += trailer;
  }
  return RMCPSendIPMIMsg(channelId, &slot.peer, total, datagram) == kRMCPOk ? kSessionOk : kSessionFailed;
}

uint32_t IPMISessionCtrlSendPayloadData(PayloadOutRecord* record) {
  const uint8_t channelId = record->sessionHandle >> 4;
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || (record->sessionHandle & 0x0F) >= kActiveSlots) return kSessionNoTable;
  if (record->timeout != 0) {
    record->timeout = record->timeout / kMsPerTick == 0 ? 1 : record->timeout / kMsPerTick;
  }
  const SemaphoreGuard lock(table->semaphore, record->timeout);
  if (!lock) return kSessionBusy;
  return IPMISessionCtrlSendPayloadDataImp(record);
}

uint32_t IPMISessionCtrl20SendIPMIMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slot >= kActiveSlots || table->slots[slot].state != kSlotStateActive) return kSessionFailed;
  uint8_t frame[kIpmbFrameMaxBytes];
  uint8_t frameLength = 0;
  ChannelEncodeIPMBMsg(&frameLength, frame, msg);
  PayloadOutRecord out{SessionHandle(channelId, slot), kPayloadTypeIpmi, kProtectBoth, frameLength, frame, 0};
  const uint32_t result = IPMISessionCtrlSendPayloadDataImp(&out);
  return result == kSessionOk || result == kSessionBusy ? result : kSessionSendFailed;
}
