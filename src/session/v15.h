// The IPMI v1.5 session layer of a LAN channel: session header and authentication code, the pre-session
// commands, Get Session Challenge and Activate Session over the slot states, in-session messages, replies and
// close. Also the login-failure report that every LAN login path sends.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

struct RMCPRecvRecord;
struct UDPPeerAddress;

// The slot type and states of a v1.5 session.
inline constexpr uint8_t kSlotTypeV15 = 0x15;
inline constexpr uint8_t kV15StateFree = 0x00;
inline constexpr uint8_t kV15StateChallenged = 0x81;
inline constexpr uint8_t kV15StateActivated = 0x82;
inline constexpr uint8_t kV15StateActive = 0xFF;

// Authentication types of the v1.5 session header.
inline constexpr uint8_t kAuthTypeNone = 0;
inline constexpr uint8_t kAuthTypeMd2 = 1;
inline constexpr uint8_t kAuthTypeMd5 = 2;
inline constexpr uint8_t kAuthTypePassword = 4;

// The parameter of software event message 153, sent after a failed login. Byte-exact: the platform reads it.
inline constexpr uint32_t kSwMsgLoginFailure = 153;
struct LoginFailReport {
  char userName[128];  // at most 16 characters, NUL-padded
  char peerAddress[64];
  uint8_t reserved[68];
  uint32_t failCount;  // host order: the store's count plus 1
};
static_assert(sizeof(LoginFailReport) == 264, "the login-failure report is 264 bytes");

// Reports a failed login of the named user (at most 16 bytes, need not be terminated) from peer: asks the store
// for the failure count, raises "event_login_fail" and sends message 153. Runs under the session semaphore.
void SessionReportLoginFailure(const uint8_t* name, uint32_t nameBytes, const UDPPeerAddress* peer);

// Entry from the session service for every datagram whose authentication type is not 6; the caller holds the
// table semaphore.
void IPMISessionCtrl15RecvMsg(RMCPRecvRecord* record);
// Sends a message within an active v1.5 session: kSessionOk sent, kSessionNoTable for a bad slot, kSessionFailed
// when it is not active, kSessionSendFailed when the send failed.
uint32_t IPMISessionCtrl15SendIPMIMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg);
// Closes a v1.5 slot; the caller holds the table semaphore.
void IPMISessionCtrl15CloseSession(uint8_t channelId, uint8_t slot);
