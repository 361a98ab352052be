// The message dispatcher inside the library: one pass of each task, so that the tasks read as loops over
// them, and the order in which the event task serves the channels' event bits.
#pragma once

#include <array>
#include <cstdint>

#include "ipmistack/dispatch.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

// What the request queue's record shows the queue monitor of the request being dispatched.
struct DispatchExtraWords {
  uint32_t extra;
  uint32_t extra2;
};
DispatchExtraWords DispatchExtraWordsOf(const IPMIMsg& msg);

// One message off the request or response queue, waiting at most `wait`: false when none came (or dispatch
// is disabled).
bool DispatchNextRequest(LxWaitOption wait);
bool DispatchNextResponse(LxWaitOption wait);
// Routes one response as the response dispatcher does, after the firewall.
void RouteResponse(IPMIMsg* msg);

uint8_t IsIPMIMessageDispatchDisabled();

// The channel operations that one group value of "IPMIMsgEvent" asks for, in the order they are run.
enum class MessageEventAction : uint8_t { kReceive, kTransmitDone, kTransmitFailed };
struct MessageEventCall {
  uint8_t channelId;
  MessageEventAction action;
  bool operator==(const MessageEventCall&) const = default;
};
inline constexpr uint32_t kMessageEventMaxCalls = 24;  // 8 channels, 3 events each
struct MessageEventCalls {
  std::array<MessageEventCall, kMessageEventMaxCalls> calls;
  uint32_t count;
};
MessageEventCalls MessageEventCallsOf(uint32_t flags);
// Runs the calls of one group value.
void ServeMessageEvents(uint32_t flags);
