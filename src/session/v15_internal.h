// What the files of the IPMI v1.5 layer share: the receive context of one datagram and the steps that pass it
// between them. Everything here runs under the channel's session semaphore.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"
#include "network/lan_channels.h"
#include "session/session_table.h"

inline constexpr uint32_t kV15AuthCodeBytes = 16;
inline constexpr uint32_t kV15HeaderBytesWithCode = 26;
inline constexpr uint32_t kV15HeaderBytesNoCode = 10;
inline constexpr uint32_t kV15SessionIdBytes = 4;
inline constexpr uint32_t kV15SeqBytes = 4;
inline constexpr uint32_t kV15PasswordBytes = 16;
inline constexpr uint8_t kV15AuthTypeMask = 0x0F;
inline constexpr uint8_t kBmcSlaveAddress = 0x20;
// Room for the RMCP header in front of every datagram built in the transmit area.
inline constexpr uint32_t kRmcpHeaderRoom = 4;

inline constexpr uint8_t kCmdGetDeviceId = 0x01;
inline constexpr uint8_t kCmdGetSystemGuid = 0x37;
inline constexpr uint8_t kCmdGetChannelAuthCap = 0x38;
inline constexpr uint8_t kCmdGetSessionChallenge = 0x39;
inline constexpr uint8_t kCmdActivateSession = 0x3A;
inline constexpr uint8_t kCmdSetSessionPrivilege = 0x3B;
inline constexpr uint8_t kCmdCloseSession = 0x3C;

// One received v1.5 datagram, parsed.
struct V15Context {
  uint8_t channelId;
  SessionTable* table;
  UDPPeerAddress* peer;
  uint8_t authType;  // low nibble of the header byte
  uint32_t sequence;
  uint8_t sequenceBytes[kV15SeqBytes];  // as received
  uint8_t sessionId[kV15SessionIdBytes];
  uint8_t authCode[kV15AuthCodeBytes];
  uint8_t messageLength;
  const uint8_t* message;
  IPMIMsg msg;  // the decoded message
};

constexpr bool IsZeroSessionId(const uint8_t id[kV15SessionIdBytes]) { return (id[0] | id[1] | id[2] | id[3]) == 0; }
bool SameSessionId(const IPMISessionID& own, const uint8_t id[kV15SessionIdBytes]);
void CopySessionId(const IPMISessionID& own, uint8_t out[kV15SessionIdBytes]);
bool SamePeerAddress(const UDPPeerAddress& a, const UDPPeerAddress& b);
// The slot a session ID names, or null when its first byte is not a slot index.
SessionSlot* SlotOfSessionId(V15Context& ctx);

// Steps of the receive path.
void IPMISessionCtrl15SMRecvMsg(V15Context& ctx);
// The authentication code of a datagram.
inline constexpr uint32_t kV15AuthAccepted = 0;
inline constexpr uint32_t kV15AuthDropped = 1;
uint32_t IPMISessionCtrl15AuthMsg(V15Context& ctx);
// The slot's user must still have a password to give.
inline constexpr uint32_t kV15PolicyAccepted = 0;
inline constexpr uint32_t kV15PolicyRefused = 0xCC;
uint32_t IPMISessionCtrl15PolictyHandling(V15Context& ctx);
// The authentication type of a message within a session.
inline constexpr uint32_t kV15AuthTypeAllowed = 0;
inline constexpr uint32_t kV15AuthTypeRefused = 1;
uint32_t IPMISessionCtrl15VerifyAuthType(uint8_t channelId, const SessionSlot& slot, uint8_t authType,
                                         const IPMIMsg& msg);
void IPMISessionCtrl15OnSMGetSessionChallenge(V15Context& ctx);
void IPMISessionCtrl15OnSMActivateSession(V15Context& ctx);
void IPMISessionCtrl15OnSMRecvIPMIMsg(V15Context& ctx);
void IPMISessionCtrl15OnSMRecvSessionlessMsg(V15Context& ctx);
void IPMISessionCtrl15OnSMRecvGetDeviceID(V15Context& ctx);
void IPMISessionCtrl15OnSMRecvGetSysGUID(V15Context& ctx);
void IPMISessionCtrl15OnSMRecvGetChannelAuthCap(V15Context& ctx);
void IPMISessionCtrl15OnSMRecvDCMICapability(V15Context& ctx);
void IPMISessionCtrl15OnSMRecvPETAck(V15Context& ctx);
void IPMISessionCtrl15InitSlot(SessionSlot& slot);

// The response to the context's request: NetFn made odd, the completion code first, then length data bytes.
IPMIMsg V15Response(const V15Context& ctx, uint8_t completionCode, const uint8_t* data, uint8_t length);
// Replies; each returns the result of the RMCP send (kRMCPOk sent, kRMCPFailure when the datagram was not sent).
uint32_t IPMISessionCtrl15ReplyPreSessionReq(V15Context& ctx, const IPMIMsg& response);
uint32_t IPMISessionCtrl15ReplyNormalReq(V15Context& ctx, const IPMIMsg& response);
uint32_t IPMISessionCtrl15ReplyActiveSessionMsg(V15Context& ctx, uint32_t sequence, uint8_t userIndex,
                                                const IPMIMsg& response);
// Fills the 16-byte code field of a built packet (header from its first byte) for the user; a code that cannot be
// computed leaves the field zero.
inline constexpr uint32_t kV15AuthCodeSigned = 0;
inline constexpr uint32_t kV15AuthCodeUnsigned = 1;
uint32_t IPMISessionCtrl15AddAuthCode(uint8_t authType, uint8_t userIndex, uint8_t* packet, uint32_t length);
