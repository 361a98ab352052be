// One poll of the IPMB listen task: when it raises the receive event and how long it sleeps, by what the
// HAL's message count says and by the power-supply update flag.
#include <gtest/gtest.h>

#include <array>

#include "channel/framework.h"
#include "channel/ipmb/ipmb_channel.h"
#include "core/system_objects.h"
#include "ipmb_fixture.h"
#include "platform/platform_hal.h"

namespace {

int CountFails(uint8_t* /*context*/) { return -1; }
// Succeeds without writing a count, so it relies on the count bytes in the context being zero. The
// table runs it before CountThree, on a context that starts zeroed.
int CountNone(uint8_t* /*context*/) { return 0; }
// The count takes two bytes with the low one first, so 3 followed by 0 reads as three messages.
int CountThree(uint8_t* context) {
  context[kHalI2CContextCountOffset] = 3;
  context[kHalI2CContextCountOffset + 1] = 0;
  return 0;
}

// Tells whether the receive event was set and clears it in the same step, without waiting. It
// therefore serves both to check a poll and to discard an old event before one.
bool TakeReceiveEvent() {
  uint32_t actual = 0;
  return _lx_EventFlagsGet(&G_IPMIMessageEvent, ChannelEventBits(kIpmbChannelId, kChannelEventReceived), kLxOrClear,
                           &actual, kLxNoWait) == kLxSuccess;
}

struct PassCase {
  const char* name;
  bool counting;
  HalMessageCountFn count;
  uint32_t sleepTicks;
  bool receiveRaised;
};

TEST(IpmbListenPass, SleepAndReceiveEventFollowTheMessageCount) {
  const PassCase cases[] = {
      // A failing count waits for the next interval instead of polling again at once.
      {"count fails", true, CountFails, kIpmbListenTicks, false},
      {"nothing waits", true, CountNone, kIpmbListenTicks, false},
      {"three wait", true, CountThree, kIpmbAfterMessagesTicks, true},
      {"no counting", false, CountFails, kIpmbListenTicks, true},
  };
  std::array<uint8_t, kHalI2CContextBytes> context{};
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    TakeReceiveEvent();
    // Each row gets a fresh state, so an interval changed by one poll can't carry over to the
    // next. The context buffer is shared.
    IPMBListenState state{.context = context.data(), .counting = c.counting, .interval = kIpmbListenTicks};
    EXPECT_EQ(IPMBListenPass(state, c.count), c.sleepTicks);
    EXPECT_EQ(TakeReceiveEvent(), c.receiveRaised);
  }
}

TEST(IpmbListenPass, PowerSupplyUpdatePollsEveryTick) {
  std::array<uint8_t, kHalI2CContextBytes> context{};
  IPMBListenState state{.context = context.data(), .counting = true, .interval = kIpmbListenTicks};
  G_u8PsuUpdateFlag = 1;
  EXPECT_EQ(IPMBListenPass(state, CountNone), kIpmbUpdateListenTicks);
  EXPECT_EQ(state.interval, kIpmbUpdateListenTicks);
  // Clearing the global flag shows that the interval returns to normal at the next poll, and also
  // leaves the flag off for other tests.
  G_u8PsuUpdateFlag = 0;
  EXPECT_EQ(IPMBListenPass(state, CountNone), kIpmbListenTicks);
  EXPECT_EQ(state.interval, kIpmbListenTicks);
}

TEST(IpmbListenPass, BoardCountSeesFramesWaitingOnTheBus) {
  std::array<uint8_t, kHalI2CContextBytes> context{};
  ASSERT_EQ(hal_init_i2c(context.data(), 0, &context[16393], 4), 0);
  IPMBListenState state{.context = context.data(), .counting = true, .interval = kIpmbListenTicks};
  DrainQueues();
  TakeReceiveEvent();
  // With nothing on the bus the real count must give the idle sleep. This makes the change after
  // the client's frame meaningful.
  EXPECT_EQ(IPMBListenPass(state, hal_get_msg_count), kIpmbListenTicks);

  BusClient client;
  ASSERT_TRUE(client.Connected());
  client.Send(RequestFrame(kControllerAddress, 0x06, 0, 0x81, 2, 0x01));
  // Polling is repeated because the frame arrives at its own time. The pass that first sees it
  // returns the shorter sleep and raises the event checked next.
  ASSERT_TRUE(WaitUntil([&] { return IPMBListenPass(state, hal_get_msg_count) == kIpmbAfterMessagesTicks; }));
  EXPECT_TRUE(TakeReceiveEvent());
  // The pass only counts messages; this call takes the frame off the bus and puts it on the
  // request queue.
  IPMBChannelReceiveMsg(kIpmbChannelId);
  EXPECT_TRUE(TakeRequest().has_value());
}

}  // namespace
