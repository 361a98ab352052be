// The IPMI v2.0 (RMCP+) datagram layer of a LAN channel: sorting of inbound datagrams into session setup,
// pre-session requests and in-session payloads; the IPMI payload handler; protected sending within a session.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

struct RMCPRecvRecord;

inline constexpr uint8_t kRmcpPlusAuthType = 0x06;
inline constexpr uint8_t kRmcpPlusHeaderBytes = 12;
inline constexpr uint8_t kPayloadTypeEncrypted = 0x80;
inline constexpr uint8_t kPayloadTypeAuthenticated = 0x40;
inline constexpr uint8_t kPayloadTypeMask = 0x3F;
inline constexpr uint8_t kSessionLessHandle = 0xFF;

// What a payload handler receives for inbound data; it writes its reply over the payload bytes.
struct PayloadInRecord {
  uint8_t channelId;
  uint8_t sessionHandle;  // channel ID << 4 | slot; FFh outside a session
  uint8_t payloadType;    // bits 5-0
  uint16_t length;
  uint8_t* payload;
};

// Dispositions of a PayloadReply.
inline constexpr uint32_t kPayloadHandled = 0;
inline constexpr uint32_t kPayloadDropped = 1;
inline constexpr uint32_t kPayloadSendReply = 2;
inline constexpr uint32_t kPayloadSendReplyThenClose = 4;
// Protection bits: each applied only when the session has that algorithm.
inline constexpr uint8_t kProtectEncrypt = 0x01;
inline constexpr uint8_t kProtectAuthenticate = 0x02;
inline constexpr uint8_t kProtectBoth = kProtectEncrypt | kProtectAuthenticate;

struct PayloadReply {
  uint32_t disposition;
  uint8_t protection;
  uint16_t length;
};

// An outbound payload within a session.
struct PayloadOutRecord {
  uint8_t sessionHandle;
  uint8_t payloadType;
  uint8_t protection;
  uint16_t length;
  const uint8_t* data;
  uint32_t timeout;  // milliseconds for the session semaphore (0: do not wait); turned into ticks in place
};

// Entry from the session service, under the channel's session semaphore.
void IPMISessionCtrl20RecvMsg(RMCPRecvRecord* record);
// Sends a message within an RMCP+ session; the caller holds the semaphore. kSessionOk sent, kSessionFailed slot
// not active, kSessionBusy the semaphore was not got, kSessionSendFailed other failure.
uint32_t IPMISessionCtrl20SendIPMIMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg);

// Sends a payload within a session, taking the session semaphore: kSessionOk sent, kSessionNoTable or
// kSessionFailed (both 1) not sent, kSessionBusy semaphore not got.
uint32_t IPMISessionCtrlSendPayloadData(PayloadOutRecord* record);
// The same with the semaphore already held.
uint32_t IPMISessionCtrlSendPayloadDataImp(PayloadOutRecord* record);

// The payload handler of payload type 0 (registered by the payload manager).
uint32_t IPMISessionCtrl20IPMIPayloadHandler(uint32_t operation, void* request, void* response, uint32_t context,
                                             uint32_t wait);
