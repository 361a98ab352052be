// Handing a packet to a channel over its socket.
#include "support/channel_delivery.h"

#include "channel/framework.h"
#include "core/system_objects.h"
#include "ipmistack/os.h"

namespace {

constexpr LxWaitOption kEventWaitTicks = 500;

}  // namespace

bool DeliverToChannel(const SeqpacketClient& client, uint8_t channelId, const std::vector<uint8_t>& packet) {
  if (!client.Send(packet)) return false;
  uint32_t actual = 0;
  const uint32_t bit = ChannelEventBits(channelId, kChannelEventReceived);
  if (_lx_EventFlagsGet(&G_IPMIMessageEvent, bit, kLxOrClear, &actual, kEventWaitTicks) != kLxSuccess) return false;
  ChannelReciveMsg(channelId);
  return true;
}
