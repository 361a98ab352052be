// PEF alerts sent by the state machine's policy walk: the trap for the event, the fall-through to the next
// destination when one fails, and the acknowledgement key and re-sends of a destination that asks for one.
#include "pef/pef_alert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alerts_fixture.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_queue.h"
#include "support/event_records.h"
#include "support/wait_until.h"

namespace {

using PEFAlerts = AlertTest;

constexpr uint8_t kSensorVoltage = 0x02;
constexpr uint8_t kSeverity = 0x08;
constexpr uint8_t kPolicyNumber = 1;

std::vector<uint8_t> AlertFilter() {
  std::vector<uint8_t> f(kEventFilterBytes, 0x00);
  f[0] = kFilterEnabled;
  f[kFilterAction] = kPEFActionAlert;
  f[kFilterPolicy] = kPolicyNumber;
  f[3] = kSeverity;
  for (size_t i = 4; i <= 8; ++i) f[i] = 0xFF;
  f[kFilterSensorType] = kSensorVoltage;
  f[9] = f[10] = 0xFF;
  for (size_t d = 0; d < 3; ++d) f[11 + 3 * d + 1] = 0xFF;
  return f;
}

struct PolicyEntry {
  uint8_t policy;  // 0-4
  uint8_t set;
};

void Configure(const std::vector<PolicyEntry>& entries) {
  const SemaphoreGuard lock(G_sPEFSemaphore, 100);
  ASSERT_TRUE(lock);
  const std::span<uint8_t> record = PEFSeldomConfig();
  record[kPEFControlOffset] = kPEFControlEnable;
  record[kPEFActionControlOffset] = 0x3F;
  const std::vector<uint8_t> filter = AlertFilter();
  std::memset(record.data() + kPEFFilterTableOffset, 0, kEventFilterBytes * PEFGetLayout().filters);
  std::memcpy(record.data() + kPEFFilterTableOffset, filter.data(), filter.size());
  const PEFLayout& layout = PEFGetLayout();
  std::memset(record.data() + layout.policyOffset, 0, kAlertPolicyBytes * layout.policies);
  for (size_t n = 0; n < entries.size(); ++n) {
    uint8_t* entry = record.data() + layout.policyOffset + kAlertPolicyBytes * n;
    entry[0] = static_cast<uint8_t>(kPolicyNumber << 4 | 0x08 | entries[n].policy);
    entry[1] = static_cast<uint8_t>(kAlertChannel << 4 | entries[n].set);
  }
  PEFControlChanged();
}

SELRecord VoltageEvent() { return SystemEventRecord(0x41, kSensorVoltage, 0x33, 0x02, 0xAA, 0xBB); }

bool Idle() { return (G_u8PEFFlags & kPEFFlagEventInProgress) == 0 && G_u8PEFQueueRecordCount == 0; }

void Process() {
  SELRecord record = VoltageEvent();
  ASSERT_EQ(PEFGo(kPEFOriginNowhere, &record), kPEFGoQueued);
}

class PEFAlertsTest : public PEFAlerts {
 protected:
  void SetUp() override {
    PEFAlerts::SetUp();
    ASSERT_TRUE(WaitUntil(Idle));
    G_u16PEFActionDelayTicks = 1;
    G_u8PEFFlags &= static_cast<uint8_t>(~(kPEFFlagStartupDelay | kPEFFlagAlertStartupDelay));
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil(Idle));
    PEFAlerts::TearDown();
  }
};

TEST_F(PEFAlertsTest, AMatchedEventIsSentAsATrapForItsSensor) {
  Configure({{0, 1}});
  const size_t before = TrapsBeforeMarker().size();
  Process();
  ASSERT_TRUE(WaitUntil(Idle));
  const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
  ASSERT_EQ(traps.size() - before, 1u);
  const ReceivedTrap& trap = traps.back();
  EXPECT_EQ(trap.specificTrap, 0x020102u) << "sensor type, event type, offset";
  ASSERT_GE(trap.bytes.size(), 47u);
  EXPECT_EQ(trap.bytes[25], 0x20) << "event source: PEF";
  EXPECT_EQ(trap.bytes[26], kSeverity);
  EXPECT_EQ(trap.bytes[27], 0x41);
  EXPECT_EQ(trap.bytes[28], 0x33);
  EXPECT_EQ(std::vector<uint8_t>(trap.bytes.begin() + 31, trap.bytes.begin() + 34),
            (std::vector<uint8_t>{0x02, 0xAA, 0xBB}));
}

TEST_F(PEFAlertsTest, AFailedDestinationFallsThroughToTheNextEntry) {
  FakeDestination unusable = LoopbackDestination(false, 0x00, 0, 0);
  unusable.address.fill(0);
  SetDestination(1, unusable);
  SetDestination(2, LoopbackDestination(true, 0x00, 0, 0));
  SetDestination(3, LoopbackDestination(false, 0x00, 0, 0));
  // Policy 1 goes on after a failure; policy 2 stops the walk after a success.
  Configure({{1, 1}, {2, 2}, {2, 3}});
  const size_t before = TrapsBeforeMarker().size();
  Process();
  ASSERT_TRUE(WaitUntil(Idle));
  const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
  ASSERT_EQ(traps.size() - before, 1u);
  EXPECT_EQ(traps.back().source, "UDP/IPv6");
}

TEST_F(PEFAlertsTest, AnUnacknowledgedTrapIsSentOnceAndOncePerRetry) {
  SetDestination(4, LoopbackDestination(false, kDestTypeAckRequired, 1, 1));
  Configure({{0, 4}});
  const size_t before = TrapsBeforeMarker().size();
  Process();
  ASSERT_TRUE(WaitUntil([] { return G_u8PEFState == kPEFStateAwaitAck; }));
  std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
  ASSERT_EQ(traps.size() - before, 1u);
  const std::vector<uint8_t>& b = traps.back().bytes;
  const std::array<uint8_t, kPETAckKeyBytes> key = {b[17], b[16], b[21], b[20], b[19], b[18],
                                                    b[25], b[27], b[28], b[31], b[32], b[33]};
  {
    const SemaphoreGuard lock(G_sPEFSemaphore, 100);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(PEFAlertAckKeyMatches(key));
  }
  ASSERT_TRUE(WaitUntil(Idle));
  traps = TrapsBeforeMarker();
  EXPECT_EQ(traps.size() - before, 2u) << "the trap and its one retry";
}

}  // namespace

namespace {

void SetGuidArea(uint8_t useFlag, uint8_t first) {
  {
    const SemaphoreGuard lock(G_sPEFSemaphore, 100);
    ASSERT_TRUE(lock);
    uint8_t* area = PEFSeldomConfig().data() + PEFGetLayout().guidOffset;
    area[0] = useFlag;
    for (uint8_t i = 0; i < 16; ++i) area[1 + i] = static_cast<uint8_t>(first + i);
  }
  ASSERT_TRUE(PEFAlertInit());
}

}  // namespace

// A factory table may mark the stored GUID in use with any non-zero flag, not only 01h.
TEST_F(PEFAlertsTest, AnyNonZeroUseFlagPutsTheStoredGuidInTheTrap) {
  Configure({{0, 1}});
  SetGuidArea(0x02, 0xC0);
  const size_t before = TrapsBeforeMarker().size();
  Process();
  ASSERT_TRUE(WaitUntil(Idle));
  const std::vector<ReceivedTrap> traps = TrapsBeforeMarker();
  SetGuidArea(0x00, 0x00);
  ASSERT_EQ(traps.size() - before, 1u);
  ASSERT_GE(traps.back().bytes.size(), 16u);
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(traps.back().bytes[i], 0xC0 + i) << "GUID byte " << int{i};
}
