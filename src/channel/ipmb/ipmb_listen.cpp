// The IPMB listen task: polls the I2C layer's message count and raises the served channel's receive event,
// every 100 ms, every 10 ms while a power-supply firmware update runs, and one tick after a poll that found
// messages.
#include <atomic>

#include "channel/framework.h"
#include "channel/ipmb/ipmb_channel.h"
#include "core/byte_io.h"
#include "core/system_objects.h"
#include "platform/log_service.h"
#include "platform/platform_hal.h"

namespace {

constexpr uint32_t kIpmbLogCategory = 0x800;
constexpr uint32_t kWaitForStartTicks = 100;
// The context the HAL's I2C calls take: its format in byte 0, and the option handed over separately.
constexpr size_t kContextFormatAt = 0;
constexpr uint8_t kContextFormat = 5;
constexpr size_t kContextOptionAt = 16393;
constexpr uint8_t kContextOption = 4;
constexpr uint32_t kContextOptionBytes = 4;
constexpr size_t kCountBytes = 2;

uint8_t S_au8I2CContext[kHalI2CContextBytes];

uint32_t ListenInterval() {
  const uint8_t updating = std::atomic_ref<uint8_t>(G_u8PsuUpdateFlag).load(std::memory_order_relaxed);
  return updating == 1 ? kIpmbUpdateListenTicks : kIpmbListenTicks;
}

void RaiseReceive() {
  _lx_EventFlagsSet(&G_IPMIMessageEvent, ChannelEventBits(IPMBListenChannelId(), kChannelEventReceived), kLxOr);
}

}  // namespace

uint32_t IPMBListenPass(IPMBListenState& state, HalMessageCountFn countMessages) {
  const uint32_t interval = ListenInterval();
  if (interval != state.interval) {
    rz_warn(kIpmbLogCategory, "%s - the listen interval have been changed from [%d]ms to [%d]ms\n",
            "IPMBChannelListenInterval", static_cast<int>(state.interval), static_cast<int>(interval));
    state.interval = interval;
  }
  if (!state.counting) {
    RaiseReceive();
    return interval;
  }
  ByteWriter(state.context + kHalI2CContextCountOffset, kCountBytes).U16Le(0);
  // A failing count is polled again after the interval, not at once: the HAL's failure would otherwise keep
  // the task spinning.
  if (countMessages(state.context) != 0) return interval;
  const uint16_t count = ByteReader(state.context + kHalI2CContextCountOffset, kCountBytes).U16Le();
  if (count == 0) return interval;
  rz_log(kIpmbLogCategory, "%s - msg_count=%i\n", "IPMBListenTask", static_cast<int>(count));
  RaiseReceive();
  return kIpmbAfterMessagesTicks;
}

void IPMBListenTask(uintptr_t /*input*/) {
  while (IPMBServedDeviceCount() == 0 || IPMBListenChannelId() == kIpmbNoDevice) _lx_ThreadSleep(kWaitForStartTicks);

  S_au8I2CContext[kContextFormatAt] = kContextFormat;
  S_au8I2CContext[kContextOptionAt] = kContextOption;
  IPMBListenState state{.context = S_au8I2CContext, .counting = false, .interval = kIpmbListenTicks};
  state.counting = hal_init_i2c(S_au8I2CContext, 0, &S_au8I2CContext[kContextOptionAt], kContextOptionBytes) == 0;
  rz_log(kIpmbLogCategory, "%s - chan[%i] use_hal=%i\n", "IPMBListenTask", static_cast<int>(IPMBServedDeviceCount()),
         state.counting ? 1 : 0);
  for (;;) _lx_ThreadSleep(IPMBListenPass(state, hal_get_msg_count));
}
