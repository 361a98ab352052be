// The LAN session service as a host sees it: the start rows of the RMCP transport, the session service and
// the session events, the session-event task, what the host's LAN channel driver calls to set a channel up
// and to send within a session, and the session timing settings it may change.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// Start rows (host initialization table), in this order: session events, RMCP, session service.
IPMI_API uint32_t CreateSessEventAndSemaphore(void);
IPMI_API uint32_t RMCPInit(void);
IPMI_API uint32_t IPMISessionCtrlInit(void);
// Late start row: the framework events of the network commit and of the management port's password.
IPMI_API uint32_t LANNet_YVOInit(void);
// The host's work after a network change; run once by the notifier thread 5 to 10 s after the change.
using LXNCallBackFunction = void (*)(void);
IPMI_API void LXNRegisterLXNCallBackFunction(LXNCallBackFunction function);

// Task body of the host's task table.
IPMI_API void SessEventHandlerTask(uintptr_t input);
// Frees an event number for reuse (below 64).
IPMI_API void CancelSessEvent(uint32_t eventNumber);

// The LAN channel driver, per channel. Results: 0 ok, 1 bad argument or no table, 2 semaphore not got,
// 3 other send failure.
inline constexpr uint32_t kSessionOk = 0;
inline constexpr uint32_t kSessionNoTable = 1;
inline constexpr uint32_t kSessionBusy = 2;
inline constexpr uint32_t kSessionSendFailed = 3;

// Bytes of the memory one channel's session service needs; the driver hands zeroed memory of this size to
// IPMISessionCtrlCreateService and keeps it for the life of the process.
IPMI_API uint32_t IPMISessionCtrlQueryServiceMemSize(void);
// creator: a word kept for the creator (its own record, for instance).
IPMI_API uint32_t IPMISessionCtrlCreateService(uint8_t channelId, uint8_t deviceByte, uintptr_t creator,
                                               void* memory);
IPMI_API uint32_t IPMISessionCtrlSendIPMIMsg(uint8_t channelId, uint8_t slotIndex, IPMIMsg* msg);
// access: bits 2-0 access mode (0 disabled), bit 3 user-level and bit 4 per-message authentication disabled,
// bit 5 PEF alerting disabled.
IPMI_API uint32_t IPMISessionCtrlSetChannelAccess(uint8_t channelId, uint8_t access, uint8_t privilegeLimit);
// mode 1 accepts RMCP traffic on the channel, anything else drops it.
IPMI_API uint32_t IPMISessionCtrlSetChannelTraffic(uint8_t channelId, uint8_t mode);
// One mask per privilege (callback, user, operator, administrator, OEM); bit n enables authentication type n.
IPMI_API uint32_t IPMISessionCtrlSetAuthTypeEnables(uint8_t channelId, const uint8_t enables[5]);
// Either key may be null (left as it is); 20 bytes each.
IPMI_API uint32_t IPMISessionCtrlSetSecurityKey(uint8_t channelId, const uint8_t* kr, const uint8_t* kg);

// Session timing in milliseconds, changeable by the host before the first session.
extern "C" {
extern __attribute__((visibility("default"))) uint32_t G_u32SessionIdleTime;         // 60000
extern __attribute__((visibility("default"))) uint32_t G_u32SessionIdleReclaimTime;  // 63000
extern __attribute__((visibility("default"))) uint32_t G_u32SessionSetupTime;        // 29000
extern __attribute__((visibility("default"))) uint32_t G_u32TempSessionIDWaitTime;   // 3000
extern __attribute__((visibility("default"))) uint32_t G_u32AuthFailureTime;         // 3000
}
