// The message dispatcher as its host and its channels see it: queueing requests and responses, the bridge
// hook a host may replace, the start functions and memory-size rows of the receive-message queue, of message
// tracking and of command forwarding, and the task bodies the host lists in its task table.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

// Results of the queue adds.
inline constexpr uint32_t kDispatchQueued = 0;
inline constexpr uint32_t kDispatchQueueFailed = 1;
inline constexpr uint32_t kDispatchQueueBusy = 2;  // dispatch disabled, queue full or its lock timed out
inline constexpr uint32_t kDispatchNotInitialized = 301;

// Where an add puts the message: 1 behind the waiting ones, any other value ahead of them.
inline constexpr uint32_t kDispatchToTail = 1;
inline constexpr uint32_t kDispatchToHead = 0;

// Receives every request the dispatcher takes off the request queue and the firewall lets pass.
using MsgBridgeFunction = void (*)(IPMIMsg* request);

// Requests from the channels, and responses from other controllers.
IPMI_API uint32_t IPMIMessageQueueAdd(IPMIMsg* msg, uint32_t tail);
IPMI_API uint32_t IPMIMessageQueueAppend(IPMIMsg* msg);
IPMI_API uint32_t RespMessageQueueAdd(IPMIMsg* msg, uint32_t tail);
// A row of the orderly stop: every later add is refused and both dispatchers park for good. 0.
IPMI_API uint32_t IPMIMessageDispatchDisable(void);

// What RegisterOEMMsgBridgeFunction answers.
inline constexpr uint32_t kBridgeHookReplaced = 1;
inline constexpr uint32_t kBridgeHookKept = 0;  // a null hook leaves the one in place
// Replaces the bridge hook; kBridgeHookReplaced, or kBridgeHookKept for null. The default hook forwards what the
// forwarding settings name and hands everything else to the controller's bridge, so a replacement can chain to it.
IPMI_API uint32_t RegisterOEMMsgBridgeFunction(MsgBridgeFunction fn);
IPMI_API MsgBridgeFunction GetDefaultMsgBridgeFunction(void);
// The event-flag group through which channel drivers report received data and finished transmissions.
IPMI_API LxEventFlags* GetIPMIMessageEvent(void);

// Memory-size rows, and rows of the host's post-initialization table (0 ok, 1 failure; hence the row's
// result type).
IPMI_API uint32_t CalcReceiveMessageQueueSize(uint8_t memoryId);
IPMI_API uint8_t CreateReceiveMessageQueue(void);
IPMI_API uint32_t CalcMsgTrackTableSize(uint8_t memoryId);
IPMI_API uint8_t CreateMsgTrackTable(void);
IPMI_API uint8_t FwdBridgeInit(void);

// Stops tracking a request the controller sent, when every argument matches the tracked one.
IPMI_API void TrackMsgStopTracking(uint8_t channelId, uint8_t seq, uint8_t netFn, uint8_t cmd, uint8_t rqA,
                                   uint8_t rsA);

// Task bodies of the host's task table.
IPMI_API void IPMIMessageDispatcherTask(uintptr_t input) __attribute__((noreturn));
IPMI_API void RespMessageDispatcherTask(uintptr_t input) __attribute__((noreturn));
IPMI_API void IPMIQueueMonitorTask(uintptr_t input) __attribute__((noreturn));
IPMI_API void IPMIMessageEventHandlerTask(uintptr_t input) __attribute__((noreturn));
IPMI_API void MessageTrackingTask(uintptr_t input) __attribute__((noreturn));
