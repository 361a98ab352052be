// Alert Immediate: the status it keeps, the checks before it sends, how many traps a destination receives,
// and the acknowledgement that ends its retries.
#include <gtest/gtest.h>

#include <vector>

#include "alerts_fixture.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "platform/wall_clock.h"
#include "support/wait_until.h"

namespace {

using AlertImmediate = AlertTest;

constexpr uint8_t kInitiate = 0x00;
constexpr uint8_t kGetStatus = 0x40;
constexpr uint8_t kClearStatus = 0x80;

uint8_t AlertImmediateRequest(std::vector<uint8_t> request, std::vector<uint8_t>* response = nullptr) {
  uint8_t data[32] = {};
  uint8_t length = 0;
  const uint8_t code = PEFCAlertImmediateImp(request.data(), static_cast<uint8_t>(request.size()), &length, data);
  if (response != nullptr) response->assign(data, data + length);
  return code;
}

uint8_t Status() {
  std::vector<uint8_t> response;
  EXPECT_EQ(AlertImmediateRequest({kAlertChannel, kGetStatus, 0}, &response), kCcOk);
  return response.empty() ? 0xEE : response[0];
}

// The 12 bytes PET Acknowledge echoes, taken from the trap's wire form.
std::array<uint8_t, kPETAckKeyBytes> AckKeyOf(const ReceivedTrap& trap) {
  const std::vector<uint8_t>& b = trap.bytes;
  return {b[17], b[16], b[21], b[20], b[19], b[18], b[25], b[27], b[28], b[31], b[32], b[33]};
}

TEST_F(AlertImmediate, RequestsOutsideTheRulesAreRefusedBeforeAnythingIsSent) {
  const struct {
    const char* what;
    std::vector<uint8_t> request;
    uint8_t code;
  } cases[] = {
      {"channel reserved bits", {0x10 | kAlertChannel, kInitiate | 1, 0}, kCcInvalidDataField},
      {"destination reserved bits", {kAlertChannel, 0x10 | 1, 0}, kCcInvalidDataField},
      {"selector above 8", {kAlertChannel, kInitiate | 9, 0}, kCcParameterOutOfRange},
      {"not a LAN channel", {kOtherChannel, kInitiate | 1, 0}, kCcInvalidDataField},
      {"status with a selector", {kAlertChannel, kGetStatus | 1, 0}, kCcInvalidDataField},
      {"operation 11b", {kAlertChannel, 0xC0, 0}, kCcInvalidDataField},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AlertImmediateRequest(c.request), c.code);
  }
  EXPECT_TRUE(TrapsBeforeMarker().empty());
  EXPECT_EQ(Status(), kAlertStatusNone);
}

TEST_F(AlertImmediate, WithoutAcknowledgementADestinationGetsMaxOfRetriesAndOneTraps) {
  const struct {
    uint8_t retries;
    size_t traps;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "retries " << int{c.retries});
    SetDestination(2, LoopbackDestination(false, 0x00, 0, c.retries));
    const size_t before = TrapsBeforeMarker().size();
    ASSERT_EQ(AlertImmediateRequest({kAlertChannel, kInitiate | 2, 0}), kCcOk);
    const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
    EXPECT_EQ(traps.size() - before, c.traps);
    EXPECT_EQ(Status(), kAlertStatusNormalEnd);
  }
}

TEST_F(AlertImmediate, TheEventOfTheRequestIsInTheTrap) {
  SetDestination(1, LoopbackDestination(true, 0x00, 0, 0));
  // Generator 41h, revision 04h, sensor type 07h, sensor 12h, event type 6Fh, event data 01h 02h 03h: 11 bytes.
  ASSERT_EQ(AlertImmediateRequest({kAlertChannel, kInitiate | 1, 0, 0x41, 0x04, 0x07, 0x12, 0x6F, 0x01, 0x02, 0x03}),
            kCcOk);
  const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
  ASSERT_FALSE(traps.empty());
  const ReceivedTrap& trap = traps.back();
  EXPECT_EQ(trap.source, "UDP/IPv6");
  EXPECT_EQ(trap.specificTrap, 0x076F01u);
  ASSERT_GE(trap.bytes.size(), 47u);
  EXPECT_EQ(trap.bytes[25], 0x21) << "event source: Alert Immediate";
  EXPECT_EQ(trap.bytes[27], 0x41);
  EXPECT_EQ(trap.bytes[28], 0x12);
  EXPECT_EQ(std::vector<uint8_t>(trap.bytes.begin() + 31, trap.bytes.begin() + 34), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(trap.bytes.back(), 0xC1) << "OEM fields end";
}

TEST_F(AlertImmediate, TheTimestampCountsFrom1998AndIsZeroBefore) {
  timespec now{};
  ASSERT_EQ(platform_wall_clock_get(&now), 0);
  const struct {
    time_t clock;
    uint32_t stamp;
  } cases[] = {{883612800 - 3600, 0}, {883612800 + 0x01020304, 0x01020304}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    const timespec to{.tv_sec = c.clock, .tv_nsec = 0};
    ASSERT_EQ(platform_wall_clock_set(&to), 0);
    ASSERT_EQ(AlertImmediateRequest({kAlertChannel, kInitiate | 1, 0}), kCcOk);
    const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
    ASSERT_FALSE(traps.empty());
    const std::vector<uint8_t>& b = traps.back().bytes;
    const uint32_t stamp = static_cast<uint32_t>(b[18]) << 24 | b[19] << 16 | b[20] << 8 | b[21];
    // The clock runs on while the trap is built.
    EXPECT_GE(stamp, c.stamp);
    EXPECT_LE(stamp, c.stamp + (c.stamp == 0 ? 0 : 60));
  }
  ASSERT_EQ(platform_wall_clock_set(&now), 0);
}

TEST_F(AlertImmediate, NoUsableAddressFailsTheAlert) {
  FakeDestination none = LoopbackDestination(false, 0x00, 0, 0);
  none.address.fill(0);
  SetDestination(3, none);
  EXPECT_EQ(AlertImmediateRequest({kAlertChannel, kInitiate | 3, 0}), kCcDestinationUnavailable);
  EXPECT_EQ(Status(), kAlertStatusFailed);
}

TEST_F(AlertImmediate, AnAcknowledgementEndsTheAlertNormally) {
  SetDestination(4, LoopbackDestination(false, kDestTypeAckRequired, 30, 2));
  ASSERT_EQ(AlertImmediateRequest({kAlertChannel, kInitiate | 4, 0}), kCcOk);
  EXPECT_EQ(Status(), kAlertStatusInProgress);
  EXPECT_EQ(AlertImmediateRequest({kAlertChannel, kInitiate | 4, 0}), 0x81) << "one at a time";
  EXPECT_EQ(AlertImmediateRequest({kAlertChannel, kClearStatus, 0}), kCcBusy);

  const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
  ASSERT_FALSE(traps.empty());
  std::array<uint8_t, kPETAckKeyBytes> key = AckKeyOf(traps.back());
  const SemaphoreGuard lock(G_sPEFSemaphore, 100);
  ASSERT_TRUE(lock);
  key[2] ^= 1;
  EXPECT_FALSE(PEFAlertImmediateAckKeyMatches(key)) << "a different timestamp";
  key[2] ^= 1;
  ASSERT_TRUE(PEFAlertImmediateAckKeyMatches(key));
  PEFAlertImmediateAcknowledged();
  EXPECT_EQ(Status(), kAlertStatusNormalEnd);
  EXPECT_FALSE(PEFAlertImmediateAckKeyMatches(key));
  EXPECT_EQ(AlertImmediateRequest({kAlertChannel, kClearStatus, 0}), kCcOk);
  EXPECT_EQ(Status(), kAlertStatusNone);
}

TEST_F(AlertImmediate, UnacknowledgedItIsResentEachIntervalThenFails) {
  SetDestination(5, LoopbackDestination(false, kDestTypeAckRequired, 0, 1));  // interval 0 means 1 s
  const size_t before = TrapsBeforeMarker().size();
  ASSERT_EQ(AlertImmediateRequest({kAlertChannel, kInitiate | 5, 0}), kCcOk);
  ASSERT_TRUE(WaitUntil([] { return G_u8AlertStatus == kAlertStatusFailed; }));
  const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
  EXPECT_EQ(traps.size() - before, 2u) << "the first trap and one retry";
  EXPECT_NE(traps[traps.size() - 1].bytes[17], traps[traps.size() - 2].bytes[17]) << "a new sequence number";
}

}  // namespace
