// The controller's bridge, as the dispatcher, forwarding and tracking call it: it routes each message by its
// direction and LUN, executes requests to LUN 0, delivers responses to whoever sent the request, and answers
// a bridged requester whose request timed out.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// The bridge's module is built after the dispatcher's: until it is linked these names resolve to null, and
// BridgeLinked() tells the callers, which then drop what they would hand on. The bridge's module removes the
// weak linkage when it defines them.
#define BRIDGE_LINKAGE __attribute__((weak))

// Everything the bridge hook passes on: requests by their LUN, responses to the controller or to the
// receive-message queue.
BRIDGE_LINKAGE void BridgeMessage(IPMIMsg* msg);
// A response (RqLUN 0) to a request that the controller bridged or sent itself.
BRIDGE_LINKAGE void BridgeResponseToBMC(IPMIMsg* resp);
// A message for system software (a response with RqLUN 2, or a request to LUN 2) into the receive-message
// queue; netFn is the message's NetFn.
BRIDGE_LINKAGE void BridgeMessageToReceiveMsgQueue(IPMIMsg* msg, uint8_t netFn);
// Answers the requester at handle with C3h for the bridged request req; 0 when sent.
BRIDGE_LINKAGE uint32_t BridgeMessageTimeOut(uint8_t handle, IPMIMsg* req);

inline bool BridgeLinked() {
  return BridgeMessage != nullptr && BridgeResponseToBMC != nullptr && BridgeMessageToReceiveMsgQueue != nullptr &&
         BridgeMessageTimeOut != nullptr;
}
