// The payload manager: the registry of RMCP+ payload types and their handlers, and the routing of every payload
// operation (inbound data, session close, activation, encryption changes, the payload queries) to the handler
// of its type.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

struct PayloadInRecord;
struct PayloadReply;
struct PayloadOutRecord;

// Payload types with a registry slot.
inline constexpr uint8_t kPayloadTypeIpmi = 0x00;
inline constexpr uint8_t kPayloadTypeSol = 0x01;
inline constexpr uint8_t kPayloadTypeOemExplicit = 0x02;
inline constexpr uint8_t kPayloadTypeOemFirst = 0x20;
inline constexpr uint8_t kPayloadTypeOemLast = 0x27;
inline constexpr uint8_t kPayloadSlotCount = 11;

// Operations a handler is called with.
inline constexpr uint32_t kPayloadOpInboundData = 0x00;
inline constexpr uint32_t kPayloadOpSessionClosed = 0x01;
inline constexpr uint32_t kPayloadOpActivate = 0x80;
inline constexpr uint32_t kPayloadOpDeactivate = 0x81;
inline constexpr uint32_t kPayloadOpSuspendResume = 0x82;
inline constexpr uint32_t kPayloadOpActivationStatus = 0x83;
inline constexpr uint32_t kPayloadOpInstanceInfo = 0x84;
inline constexpr uint32_t kPayloadOpVersion = 0x85;
inline constexpr uint32_t kPayloadOpOemInfo = 0x86;

// Handler results.
inline constexpr uint32_t kPayloadHandlerDone = 0;
inline constexpr uint32_t kPayloadHandlerBusy = 1;
inline constexpr uint32_t kPayloadHandlerRefused = 2;

// Waits handed to a handler for its own lock, in ticks.
inline constexpr uint32_t kPayloadHandlerWaitTicks = 10;
inline constexpr uint32_t kPayloadHandlerWaitForever = 0xFFFFFFFFu;

// A handler: the request and response records are those of the operation (a session close passes the closed
// session's ChannelHandle in a u32 and no response record).
using PayloadHandlerCallBack = uint32_t (*)(uint32_t operation, void* request, void* response, uint32_t context,
                                            uint32_t wait);

// Owned by the registrant and kept by pointer, so it lives as long as the process.
struct PayloadHandlerInfoEntry {
  uint32_t payloadType;  // only the low byte is read
  PayloadHandlerCallBack callback;
  uint32_t context;  // passed back on every call
};
static_assert(sizeof(void*) != 4 || sizeof(PayloadHandlerInfoEntry) == 12, "a handler entry is 12 bytes");

// Registration results.
inline constexpr uint32_t kPayloadRegistered = 0;
inline constexpr uint32_t kPayloadSlotTaken = 1;
inline constexpr uint32_t kPayloadNoSlot = 2;

// Data-access records of the payload queries (Activate Payload and Suspend/Resume Payload Encryption are the
// session service's: session_access.h). Byte 0 of every response is the completion code.
// The response of the codes that answer with a completion code alone (10Bh, 10Fh).
struct PayloadCodeResponse {
  uint8_t completionCode;
};
struct PayloadDeactivateRequest {  // 10Bh
  uint8_t payloadType;
  uint8_t payloadInstance;
  uint8_t auxiliary[4];
  uint8_t requesterHandle;
};
struct PayloadStatusRequest {  // 10Dh
  uint8_t payloadType;
};
struct PayloadStatusResponse {
  uint8_t completionCode;
  uint8_t instanceCapacity;
  uint8_t activation[2];
};
struct PayloadInstanceRequest {  // 10Eh
  uint8_t payloadType;
  uint8_t payloadInstance;
};
inline constexpr uint8_t kPayloadInstanceInfoBytes = 12;
struct PayloadInstanceResponse {
  uint8_t completionCode;
  uint8_t info[kPayloadInstanceInfoBytes];  // byte 0 the owning session's handle, replaced by its session ID
};
struct UserPayloadAccessSetRequest {  // 10Fh
  uint8_t channelId;
  uint8_t enable;  // 1 enable, 0 disable
  uint8_t userId;
  uint8_t standard1;
  uint8_t standard2;
  uint8_t oem;
  uint8_t reserved;
};
struct UserPayloadAccessGetRequest {  // 110h
  uint8_t channelId;
  uint8_t userId;
};
struct UserPayloadAccessGetResponse {
  uint8_t completionCode;
  uint8_t access[4];
};
struct PayloadChannelRequest {  // 111h
  uint8_t channelId;
};
inline constexpr uint8_t kPayloadSupportBytes = 8;
struct PayloadSupportResponse {
  uint8_t completionCode;
  uint8_t support[kPayloadSupportBytes];
};
struct PayloadVersionRequest {  // 112h
  uint8_t channelId;
  uint8_t payloadType;
};
struct PayloadVersionResponse {
  uint8_t completionCode;
  uint8_t formatVersion;
};
struct OemPayloadInfoRequest {  // 113h
  uint8_t channelId;
  uint8_t payloadType;
  uint8_t iana[3];
  uint8_t payloadId[2];
};
inline constexpr uint8_t kOemPayloadInfoBytes = 7;
struct OemPayloadInfoResponse {
  uint8_t completionCode;
  uint8_t info[kOemPayloadInfoBytes];  // type, IANA, OEM payload ID, format version
};

// Empties the registry, registers the IPMI message handler and the data-access handler; kInitRowOk. A row of the
// host's initialization table, run before any payload owner registers.
IPMI_API uint8_t PayloadMgrInit(void);
uint32_t PayloadMgrRegisterPayloadHandler(const PayloadHandlerInfoEntry* entry);

// Inbound payload data from the RMCP+ receive path; an unserved type leaves the reply dropped.
void PayloadMgrProcessPayloadData(PayloadInRecord* in, PayloadReply* reply);
// Protects and sends a handler's outbound payload within its session: kSessionOk sent, kSessionFailed not sent,
// kSessionBusy when the session's semaphore was not got in time (nothing went out).
uint32_t PayloadMgrSendPayloadData(PayloadOutRecord* out);
// Tells every registered handler that the session of handle has closed.
void PayloadMgrNotifyCloseSession(uint8_t handle);
// Activation and encryption changes for the session service; results as channel data access.
uint32_t PayloadMgrActivatePayload(void* request, void* response);
uint32_t PayloadMgrSuspendResumePayloadEncrypt(void* request, void* response);
// The data-access handler of the payload queries (codes 10Bh and 10Dh-113h).
uint32_t PayloadMgrPayloadActionHandleFunction(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);
