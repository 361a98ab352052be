// The App commands for channel authentication capabilities, the system GUID, sessions, authentication codes,
// channel access and information, users, cipher suites and channel keys, and the data-access records through
// which they ask the channel, session, cipher-suite and user services. The commands keep no state of their own:
// they check the request, resolve the channel it names and turn the service's answer into a response.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// Data-access records. The services behind the codes fill the responses; a pointer field names request bytes
// or the response area the service writes into.

// 101h: Get Channel Authentication Capabilities.
struct ChannelAuthCapRequest {
  uint8_t channelId;
  uint8_t requestedPrivilege;
  uint8_t spare[2];
  IPMIMsg* request;
  uint8_t* response;
};
struct ChannelAuthCapResponse {
  uint8_t completionCode;
  uint8_t length;
};

// 102h: Close Session. The handle counts only when the request carried one (5 bytes).
inline constexpr uint32_t kSessionIdBytes = 4;
struct CloseSessionRequest {
  uint8_t requesterHandle;
  uint8_t requesterPrivilege;
  uint8_t sessionId[kSessionIdBytes];
  uint8_t sessionHandle;
};
struct CompletionResponse {
  uint8_t completionCode;
};

// 103h: Get Session Info. Index 0 and FEh name a session by handle, FFh by ID, 1-FDh the n-th active one.
inline constexpr uint8_t kSessionIndexThis = 0x00;
inline constexpr uint8_t kSessionIndexByHandle = 0xFE;
inline constexpr uint8_t kSessionIndexById = 0xFF;
inline constexpr uint32_t kSessionInfoDataBytes = 15;
struct SessionInfoRequest {
  uint8_t sessionIndex;
  uint8_t sessionHandle;
  uint8_t sessionId[kSessionIdBytes];
};
struct SessionInfoResponse {
  uint8_t completionCode;
  uint8_t sessionHandle;
  uint8_t possibleSessions;
  uint8_t activeSessions;
  uint8_t found;
  uint8_t userId;
  uint8_t privilege;
  uint8_t channelByte;
  uint8_t dataLength;
  uint8_t data[kSessionInfoDataBytes];
};

// 104h (IPMI v1.5 authentication type) and 114h (IPMI v2.0 integrity algorithm): Get AuthCode.
inline constexpr uint32_t kAuthCodeDataBytes = 16;
struct AuthCodeRequest {
  uint8_t typeOrAlgorithm;
  uint8_t channelId;
  uint8_t userId;
  uint8_t spare;
  const uint8_t* data;  // kAuthCodeDataBytes
  uint8_t* response;
};
struct AuthCodeResponse {
  uint8_t completionCode;
  uint8_t codeLength;
};

// 105h: Set Channel Access. 106h: Get Channel Access.
struct SetChannelAccessRequest {
  uint8_t channelId;
  uint8_t access;     // as received: bits 7:6 what to set, bits 5:3 disables, bits 2:0 access mode
  uint8_t privilege;  // bits 7:6 what to set, bits 3:0 privilege limit
};
inline constexpr uint8_t kAccessSelectNonVolatile = 1;
inline constexpr uint8_t kAccessSelectVolatile = 2;
struct GetChannelAccessRequest {
  uint8_t channelId;
  uint8_t selector;  // kAccessSelectNonVolatile or kAccessSelectVolatile
};
struct GetChannelAccessResponse {
  uint8_t completionCode;
  uint8_t access;
  uint8_t privilege;
};

// 107h: the channel's active session count (no request record).
struct ActiveSessionCountResponse {
  uint8_t completionCode;
  uint8_t activeCount;
};

// 108h: Get Channel Cipher Suites. length counts the channel number byte, so length - 1 data bytes follow.
inline constexpr uint32_t kCipherRecordDataBytes = 16;
struct CipherSuiteRecordsRequest {
  uint8_t channelId;
  uint8_t listByte;  // request byte 2 as received
};
struct CipherSuiteRecordsResponse {
  uint8_t completionCode;
  uint8_t channelNumber;
  uint8_t length;
  uint8_t data[kCipherRecordDataBytes];
};

// 109h: Set Channel Security Keys.
inline constexpr uint32_t kChannelKeyBytes = 20;
inline constexpr uint8_t kKeyOperationRead = 0;
inline constexpr uint8_t kKeyOperationSet = 1;
inline constexpr uint8_t kKeyOperationLock = 2;
inline constexpr uint8_t kKeySelectorKr = 0;
inline constexpr uint8_t kKeySelectorKg = 1;
struct SecurityKeyRequest {
  uint8_t channelId;
  uint8_t operation;
  uint8_t keySelector;
  uint8_t keyLength;  // request length - 3
  uint8_t key[kChannelKeyBytes];
};
struct SecurityKeyResponse {
  uint8_t completionCode;
  uint8_t lockStatus;
  uint8_t key[kChannelKeyBytes];
};

// 201h: Set User Access, asked by the requester's handle; the first byte names the channel whose row is asked.
struct SetUserAccessRequest {
  uint8_t targetChannelId;
  uint8_t flags;  // request byte 0 with the channel bits cleared
  uint8_t userId;
  uint8_t privilegeLimit;
  uint8_t sessionLimit;
};
// 202h: Get User Access.
struct GetUserAccessRequest {
  uint8_t channelId;
  uint8_t userId;
};
struct GetUserAccessResponse {
  uint8_t completionCode;
  uint8_t maxUserIds;
  uint8_t enabledStatus;
  uint8_t fixedNames;
  uint8_t access;
};
// 203h: Set User Name (by handle). 204h: Get User Name (the service writes 16 bytes into response).
inline constexpr uint32_t kUserNameBytes = 16;
struct SetUserNameRequest {
  uint8_t userId;
  uint8_t spare[3];
  const uint8_t* name;  // kUserNameBytes
};
struct GetUserNameRequest {
  uint8_t userId;
  uint8_t spare[3];
  uint8_t* response;
};
// 205h: Set User Password (by handle); no password for disable and enable.
inline constexpr uint8_t kPasswordOperationDisable = 0;
inline constexpr uint8_t kPasswordOperationEnable = 1;
inline constexpr uint8_t kPasswordOperationSet = 2;
inline constexpr uint8_t kPasswordOperationTest = 3;
struct SetUserPasswordRequest {
  uint8_t userId;
  uint8_t operation;
  uint8_t passwordSize;  // 16 or 20
  uint8_t spare;
  const uint8_t* password;
};

// The command handlers (NetFn 06h).
uint8_t CmdGetSystemGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChannelAuthCapability(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdCloseSession(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSessionInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetAuthCode(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetChannelAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChannelAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChannelInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetUserAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetUserAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetUserName(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetUserName(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetUserPassword(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChannelCipherSuites(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetChannelSecurityKeys(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
