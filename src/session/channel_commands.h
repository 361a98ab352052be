// The App commands for channel authentication capabilities, the system GUID, sessions, authentication codes,
// channel access and information, users, cipher suites and channel keys, and the data-access records through
// which they ask the channel, session, cipher-suite and user services. The commands keep no state of their own:
// they check the request, resolve the channel it names and turn the service's answer into a response.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// Data-access records of the channel access and key codes, answered by the channel's own row (LAN or
// serial). The records of the session, cipher-suite and user codes belong to the services that answer them.

// 105h: Set Channel Access. 106h: Get Channel Access.
struct SetChannelAccessRequest {
  uint8_t channelId;
  uint8_t access;     // as received: bits 7:6 what to set, bits 5:3 disables, bits 2:0 access mode
  uint8_t privilege;  // bits 7:6 what to set, bits 5:4 clear, bits 3:0 privilege limit
};
struct ChannelAccessResponse {
  uint8_t completionCode;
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

// 109h: Set Channel Security Keys.
inline constexpr uint32_t kChannelKeyBytes = 20;
inline constexpr uint8_t kKeyOperationRead = 0;
inline constexpr uint8_t kKeyOperationSet = 1;
inline constexpr uint8_t kKeyOperationLock = 2;
inline constexpr uint8_t kKeySelectorKr = 0;
inline constexpr uint8_t kKeySelectorKg = 1;
inline constexpr uint8_t kKeyLockStatusNone = 0;  // Kg: not lockable
inline constexpr uint8_t kKeyLockStatusLocked = 1;
inline constexpr uint8_t kKeyLockStatusUnlocked = 2;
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
