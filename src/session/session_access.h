// The session service's answers to channel data access (class 100h) and the command handlers that run before
// a session exists. The records below are the request and response blocks of the 100h codes; callers build the
// request record and read the response record, whose first byte is always the completion code.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// 101h Get Channel Authentication Capabilities on another channel.
struct SessAuthCapRequest {
  uint8_t channelId;  // not read by the handler: the channel comes from the access call itself
  uint8_t privilege;
  uint8_t spare[2];
  IPMIMsg* request;
  uint8_t* responseData;
};
struct SessAuthCapResponse {
  uint8_t completionCode;
  uint8_t responseLength;
};

// 102h Close Session.
struct SessCloseRequest {
  uint8_t requesterHandle;
  uint8_t requesterPrivilege;
  uint8_t sessionId[4];   // as received
  uint8_t sessionHandle;  // meaningful only with a zero session ID
};
struct SessCloseResponse {
  uint8_t completionCode;
};

// 103h Get Session Info.
inline constexpr uint8_t kSessInfoOwnSession = 0x00;
inline constexpr uint8_t kSessInfoByHandle = 0xFE;
inline constexpr uint8_t kSessInfoById = 0xFF;
struct SessInfoRequest {
  uint8_t sessionIndex;
  uint8_t selector[4];  // the handle (index 0 and FEh) or the session ID (index FFh)
};
inline constexpr uint8_t kSessInfoDataBytes = 12;
struct SessInfoResponse {
  uint8_t completionCode;
  uint8_t sessionHandle;
  uint8_t possibleSessions;
  uint8_t activeSessions;
  uint8_t found;
  uint8_t userId;
  uint8_t privilege;
  uint8_t channelByte;
  uint8_t sessionDataLength;
  uint8_t ipAddress[4];
  uint8_t macAddress[6];
  uint8_t port[2];
  uint8_t spare[3];  // session data holds at most 15 bytes
};
static_assert(sizeof(SessInfoResponse) == 24, "the session-info record is byte-exact");

// 104h and 114h Get AuthCode.
struct SessAuthCodeRequest {
  uint8_t algorithm;  // authentication type (104h) or integrity algorithm (114h)
  uint8_t channelId;
  uint8_t userId;
  uint8_t spare;
  const uint8_t* data;  // 16 bytes
  uint8_t* code;        // room for 16 bytes
};
struct SessAuthCodeResponse {
  uint8_t completionCode;
  uint8_t codeLength;
};

// 107h active session count.
struct SessActiveCountResponse {
  uint8_t completionCode;
  uint8_t activeCount;
};

// 10Ah Activate Payload.
struct PayloadActivateRequest {
  uint8_t requesterHandle;
  uint8_t payloadType;
  uint8_t payloadInstance;
  uint8_t requesterPrivilege;
  uint8_t auxiliary[4];
};
struct PayloadActivateResponse {
  uint8_t completionCode;
  uint8_t auxiliary[4];
  uint8_t spare;
  uint16_t inboundSize;
  uint16_t outboundSize;
  uint16_t udpPort;
  uint16_t vlan;
};
static_assert(sizeof(PayloadActivateResponse) == 14, "the activation record is byte-exact");

// 10Ch Suspend/Resume Payload Encryption.
inline constexpr uint8_t kPayloadEncryptSuspend = 0;
inline constexpr uint8_t kPayloadEncryptResume = 1;
inline constexpr uint8_t kPayloadEncryptRegenerate = 2;
struct PayloadEncryptRequest {
  uint8_t requesterHandle;
  uint8_t payloadType;
  uint8_t payloadInstance;
  uint8_t operation;
};
struct PayloadEncryptResponse {
  uint8_t completionCode;
};

// The class-100h handler, registered by the first session service created.
uint32_t IPMISessionCtrlAccessHandleFunction(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);

// The workers behind the codes; each answers 0 and leaves its outcome in the response's completion code. The
// caller holds the table semaphore where one exists.
uint32_t IPMISessionCtrlGetChannelAuthCap(uint8_t channelId, void* in, void* out);
uint32_t IPMISessionCtrlCmdCloseSession(uint8_t channelId, void* in, void* out);
uint32_t IPMISessionCtrlGetSessionInfo(uint8_t channelId, void* in, void* out);
uint32_t IPMISessionCtrlGetSessionInfoImp(uint8_t channelId, void* in, void* out);
uint32_t IPMISessionCtrlGetAuthCode(uint8_t channelId, void* in, void* out);
uint32_t IPMISessionCtrlActivatePayload(uint8_t channelId, void* in, void* out);
uint32_t IPMISessionCtrlSuspendPayloadEncrypt(uint8_t channelId, void* in, void* out);
uint32_t IPMISessionCtrlGet20AuthCode(uint8_t channelId, void* in, void* out);

// Commands answered before a session exists, shared by the v1.5 and v2.0 layers and the serial login.
uint8_t IPMISessionCtrlCmdGetChannelAuthCap(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t IPMISessionCtrlCmdGetSysGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t IPMISessionCtrlCmdGetChannelCipherSuites(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t IPMISessionCtrlCmdPETAck(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t IPMISessionCtrlCmdSetSessionPriv(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t IPMISessionCtrlCmdDCMICap(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
