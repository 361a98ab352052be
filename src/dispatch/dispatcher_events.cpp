// The IPMI message event task: turns the bits that channel drivers raise in "IPMIMsgEvent" into the
// channels' receive and transmit-report operations.
#include <iterator>

#include "channel/framework.h"
#include "core/system_objects.h"
#include "dispatch/dispatcher.h"
#include "platform/platform_services.h"

namespace {

constexpr uint8_t kProgressMessageEvents = 3;

struct EventBitAction {
  uint32_t bit;
  MessageEventAction action;
};
// Per channel, in the order they are served.
constexpr EventBitAction kEventBitActions[] = {
    {kChannelEventReceived, MessageEventAction::kReceive},
    {kChannelEventTransmitDone, MessageEventAction::kTransmitDone},
    {kChannelEventTransmitFailed, MessageEventAction::kTransmitFailed},
};
static_assert(std::size(kEventBitActions) * kSignalledChannelCount == kMessageEventMaxCalls);

void Run(const MessageEventCall& call) {
  switch (call.action) {
    case MessageEventAction::kReceive:
      ChannelReciveMsg(call.channelId);
      return;
    case MessageEventAction::kTransmitDone:
      ChannelAsynchronousTransmitReport(call.channelId, 0);
      return;
    case MessageEventAction::kTransmitFailed:
      ChannelAsynchronousTransmitReport(call.channelId, 1);
      return;
  }
}

}  // namespace

// The group has four bits for each of the channel IDs 0-7 and for no other: a higher ID never has a bit.
MessageEventCalls MessageEventCallsOf(uint32_t flags) {
  MessageEventCalls out{};
  for (uint8_t id = 0; id < kSignalledChannelCount; ++id) {
    const uint32_t events = ChannelEventsOf(flags, id);
    for (const EventBitAction& row : kEventBitActions) {
      if ((events & row.bit) != 0) out.calls[out.count++] = {id, row.action};
    }
  }
  return out;
}

void ServeMessageEvents(uint32_t flags) {
  const MessageEventCalls due = MessageEventCallsOf(flags);
  for (uint32_t i = 0; i < due.count; ++i) Run(due.calls[i]);
}

void IPMIMessageEventHandlerTask(uintptr_t /*input*/) {
  OEMProgressNotify(kProgressMessageEvents, 0);
  for (;;) {
    uint32_t flags = 0;
    if (_lx_EventFlagsGet(&G_IPMIMessageEvent, 0xFFFFFFFFu, kLxOrClear, &flags, kLxWaitForever) != kLxSuccess) {
      continue;
    }
    ServeMessageEvents(flags);
  }
}
