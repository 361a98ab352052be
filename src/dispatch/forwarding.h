// Command forwarding: selected commands arriving on the session-less handle of channel ID 1 are wrapped in a
// Forwarded Command and sent to a satellite controller on the IPMB instead of being executed; its answer is
// unwrapped and returned to the requester, or the requester gets C3h when the forward time-out passes.
#pragma once

#include <cstdint>

#include "ipmistack/dispatch.h"
#include "ipmistack/records.h"

// The default bridge hook: forwards what the map names, hands everything else to the bridge.
void FwdBridgeMessage(IPMIMsg* msg);
MsgBridgeFunction FwdGetMsgBridgeFunction();

// The forwarding bridge's answers: its questions and the offer below say yes with 1; the reset always answers
// kFwdDone.
inline constexpr uint32_t kFwdNo = 0;
inline constexpr uint32_t kFwdYes = 1;
inline constexpr uint32_t kFwdDone = 1;

// A response for the forwarding bridge: kFwdYes when it was the Forwarded Command response of the pending
// request and has been delivered to its requester, kFwdNo when it is not the forwarding bridge's (route it on).
uint32_t FwdOfferForwardedResponse(IPMIMsg* msg);

// Clears the forward map.
uint32_t FwdResetRedirectedTable();
uint32_t FwdIsForwardedCommand(const IPMIMsg* req);
uint32_t FwdIsForwardedCommandEnabled();

// Transport commands 31h, 32h and 33h.
uint8_t CmdFwdSetForwardedCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdFwdGetForwardedCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdFwdEnableForwardedCommands(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// The expiry of the forward timer (timer context) and the deferred answer it raises.
void FwdTimerExpiry(uintptr_t input);
void FwdTimeoutAnswer();
