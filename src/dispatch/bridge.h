// The controller's bridge, as the dispatcher, forwarding and tracking call it: it routes each message by its
// direction and LUN, executes requests to LUN 0, delivers responses to whoever sent the request, and answers
// a bridged requester whose request timed out.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// Everything the bridge hook passes on: requests by their LUN, responses to the controller or to the
// receive-message queue.
void BridgeMessage(IPMIMsg* msg);
// A response (RqLUN 0) to a request that the controller bridged or sent itself.
void BridgeResponseToBMC(IPMIMsg* resp);
// A message for system software (a response with RqLUN 2, or a request to LUN 2) into the receive-message
// queue; netFn is the message's NetFn.
void BridgeMessageToReceiveMsgQueue(IPMIMsg* msg, uint8_t netFn);
// The requester address an answer to a bridged request carries back to its source: on an IPMB the frame's
// destination is that address, so it must be the Send Message requester's own; elsewhere the session or
// interface delivers the answer and it keeps the address it was given (kept).
uint8_t BridgedAnswerRqA(uint8_t sourceHandle, uint8_t sendMessageRqA, uint8_t kept);
// The sequence byte an answer to a bridged request carries back to its source: a system interface names
// its client by the Send Message request's own byte (the KCS driver's tag), so it gets that one back;
// sessions and the IPMB match the answer by the embedded message's sequence, which it keeps.
uint8_t BridgedAnswerSeq(uint8_t sourceHandle, uint8_t sendMessageSeq, uint8_t embeddedSeq);
// Answers the requester at handle with C3h for the bridged request req.
inline constexpr uint32_t kBridgeAnswerSent = 0;
inline constexpr uint32_t kBridgeAnswerNotSent = 1;
uint32_t BridgeMessageTimeOut(uint8_t handle, IPMIMsg* req);

// A request to LUN 0, or an allowed request to LUN 1 or 3: table search, privilege and length checks, the
// handler, the response to the request's channel, and the traces of both.
void BridgeRequestToBMC(IPMIMsg* req);
// Whether a request to LUN 1 or 3 may be executed: the few OEM commands that live on those LUNs.
inline constexpr uint32_t kOemLunRefused = 0;
inline constexpr uint32_t kOemLunAllowed = 1;
uint32_t IsCmdValidForOEMLUN(const IPMIMsg* req);
// The controller's own answer to a request: a copy with the NetFn made a response, data = the code alone.
void ReplySendMessageCmd(const IPMIMsg* req, uint8_t code);
