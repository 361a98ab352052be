// Power sampling and the seven-day history: minutes folded from samples, statistics over all data and as
// rolling averages, the wrap of the ring, and DCMI Get Power Reading.
#include <numeric>

#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "power/power_sampling_internal.h"
#include "power_limit_fixture.h"

namespace {

// Identification byte that opens a DCMI request and its reply; the request cases below show
// another value, 0xDD, being refused.
constexpr uint8_t kDcmi = 0xDC;

// Calls the reading function directly, without the command's checks. The attribute is the code of
// the averaging period in rolling mode and 0 for all data. EXPECT is used because ASSERT cannot
// return from a function that has a result.
PowerReading Read(uint8_t mode, uint8_t attribute) {
  const PowerReadingRequest request{.mode = mode, .attribute = attribute};
  PowerReading reading{};
  EXPECT_EQ(SPMRGetPowerReading(&request, &reading), 0u);
  return reading;
}

// The slot the running minute will be stored in: 0 on an empty history, 1 once the first minute is
// complete. Read under the lock that guards the history.
uint16_t MinuteIndex() {
  const MutexGuard lock(G_SystemPower.lock, kLxWaitForever);
  return G_SystemPower.minuteIndex;
}

using PowerHistoryTest = PowerLimitTest;

// Sixty samples of 1200 W add up to 72000. A 16-bit sum would wrap to 6464 and give an average of
// 107 W.
TEST_F(PowerHistoryTest, AMinuteOfSamplesBecomesOneSlotWithoutA16BitSum) {
  SetLimit(500, 1000, 1);
  Sample(1200, 60);
  EXPECT_EQ(MinuteIndex(), 1);
  EXPECT_EQ(G_SystemPower.minuteAverages[0], 1200) << "60 x 1200 W overflows 16 bits";
  const PowerReading r = Read(kPowerModeAllData, 0);
  EXPECT_EQ(r.average, 1200);
  EXPECT_EQ(r.minimum, 1200);
  EXPECT_EQ(r.maximum, 1200);
  EXPECT_EQ(r.current, 1200);
  EXPECT_EQ(r.state & kPowerStateMeasuring, kPowerStateMeasuring);
}

// A slot takes 60 divided by the period, rounded up, and at least one sample: 7 s needs 9 because
// 8 samples cover only 56 s, while 120 s still needs 1.
TEST_F(PowerHistoryTest, TheSamplingPeriodDecidesWhenAMinuteIsComplete) {
  struct Case {
    uint16_t period;
    uint32_t samplesPerSlot;
  };
  for (const Case c : {Case{5, 12}, Case{60, 1}, Case{120, 1}, Case{7, 9}}) {
    // Also empties the history, so the index starts from 0 for each period.
    SetLimit(500, 1000, c.period);
    Sample(300, c.samplesPerSlot - 1);
    EXPECT_EQ(MinuteIndex(), 0) << "period " << c.period;
    Sample(300);
    EXPECT_EQ(MinuteIndex(), 1) << "period " << c.period;
  }
}

// Thirty of sixty samples complete no slot, so the average over all data is still 0. Sixty samples
// at 0 W do complete one, and the statistics must come out as plain zeros and not fail in a
// division.
TEST_F(PowerHistoryTest, TheFirstMinuteReportsZeroAndAMinuteAtZeroWattsDividesByNothing) {
  SetLimit(500, 1000, 1);
  Sample(800, 30);
  EXPECT_EQ(Read(kPowerModeAllData, 0).average, 0) << "no completed minute yet";
  ResetPowerSamplingBuffer();
  Sample(0, 60);
  const PowerReading r = Read(kPowerModeAllData, 0);
  EXPECT_EQ(r.average, 0);
  EXPECT_EQ(r.minimum, 0);
  EXPECT_EQ(r.maximum, 0);
}

TEST_F(PowerHistoryTest, AllDataAveragesEverySlotOnceTheRingHasWrapped) {
  SetLimit(500, 1000, 60);  // one sample a slot
  uint64_t sum = 0;
  // Slots run from 100 W to 149 W and repeat every 50, so the lowest value occurs in many slots.
  for (uint32_t slot = 0; slot < kHistorySlots; ++slot) {
    const auto watts = static_cast<uint16_t>(100 + slot % 50);
    Sample(watts);
    sum += watts;
  }
  EXPECT_EQ(G_SystemPower.wrapped, 1u);
  EXPECT_EQ(MinuteIndex(), 0);
  EXPECT_EQ(Read(kPowerModeAllData, 0).average, sum / kHistorySlots);

  // The next minute replaces the oldest, and the statistics period moves on with it.
  const uint64_t startBefore = G_PowerMgrState.statisticsStartMs;
  // Overwrites slot 0, which held 100 W. The expected sum below therefore loses 100 and gains
  // 5000, and the start of the statistics moves on by one slot of 60000 ms.
  Sample(5000);
  EXPECT_EQ(MinuteIndex(), 1);
  EXPECT_EQ(G_SystemPower.minuteAverages[0], 5000);
  EXPECT_EQ(G_PowerMgrState.statisticsStartMs, startBefore + 60000);
  const PowerReading r = Read(kPowerModeAllData, 0);
  EXPECT_EQ(r.average, (sum - 100 + 5000) / kHistorySlots);
  EXPECT_EQ(r.maximum, 5000);
  EXPECT_EQ(r.minimum, 100) << "other minutes at 100 W are still in the ring";
}

// The top two bits of a period code give the unit (seconds, minutes, hours, days) and the low six
// the count: 0x1E is 30 seconds, 0x81 one hour and 0xC7 seven days.
TEST_F(PowerHistoryTest, RollingAverageTakesTheCurrentMinuteThenTheLatestSlots) {
  SetLimit(500, 1000, 1);
  Sample(1000, 60);
  Sample(2000, 60);
  Sample(3000, 30);
  // Half a minute: the current samples alone.
  PowerReading r = Read(kPowerModeRolling, 0x1E);  // 30 s
  EXPECT_EQ(r.average, 3000);
  EXPECT_EQ(r.minimum, 3000);
  EXPECT_EQ(r.period, 30u) << "a rolling average reports the period's unit count";
  // An hour: the samples' average as one entry and both slots as one each.
  r = Read(kPowerModeRolling, 0x81);
  // (3000 + 2000 + 1000) / 3. Weighting by samples would give 1800, since the running minute has
  // only 30 of them.
  EXPECT_EQ(r.average, 2000);
  EXPECT_EQ(r.minimum, 1000);
  EXPECT_EQ(r.maximum, 3000);
  // Code 00h: the current reading.
  r = Read(kPowerModeRolling, 0x00);
  EXPECT_EQ(r.average, 3000);
  EXPECT_EQ(r.minimum, 3000);
}

TEST_F(PowerHistoryTest, SevenDaysAtElevenSecondsStaysInsideTheRing) {
  SetLimit(500, 1000, 11);  // six samples a slot; seven days then reach for one slot more than the ring holds
  Sample(400, 6 * kHistorySlots);
  ASSERT_EQ(G_SystemPower.wrapped, 1u);
  // Half a slot, so nothing in the ring is replaced: all slots still hold 400 W and the running
  // minute adds one entry at 700 W. That is why the divisor below is one more than the slot count.
  Sample(700, 3);
  const PowerReading r = Read(kPowerModeRolling, 0xC7);
  EXPECT_EQ(r.maximum, 700);
  EXPECT_EQ(r.minimum, 400);
  EXPECT_EQ(r.average, (700 + 400u * kHistorySlots) / (kHistorySlots + 1));
}

TEST_F(PowerHistoryTest, GetPowerReadingChecksModeAttributeAndReservedByte) {
  SetLimit(500, 1000, 1);
  struct Case {
    std::initializer_list<uint8_t> request;
    uint8_t code;
  };
  const Case cases[] = {
      {{kDcmi, 1, 0, 0}, kCcOk},
      {{kDcmi, 1}, kCcOk},  // missing bytes count as 0
      {{kDcmi, 1, 1, 0}, kCcInvalidDataField},
      {{kDcmi, 2, 0x81, 0}, kCcOk},
      {{kDcmi, 2, 0x82, 0}, kCcInvalidDataField},  // two hours is not offered
      {{kDcmi, 3, 0, 0}, kCcInvalidDataField},
      {{kDcmi, 1, 0, 1}, kCcInvalidDataField},
      {{0xDD, 1, 0, 0}, kCcInvalidDataField},
  };
  for (const Case& c : cases) {
    const Answer a = Call(CmdDcmiGetPowerReading, c.request);
    // Indexing the second byte is valid because each request in the table has at least two.
    EXPECT_EQ(a.code, c.code) << "mode " << int(c.request.begin()[1]);
    EXPECT_EQ(a.data.size(), c.code == kCcOk ? 18u : 0u);
  }
  // With the mode at 0 even a well-formed request is refused as an unknown command. SetUp puts the
  // mode back for the next test.
  G_u32DcmiInitMode = 0;
  EXPECT_EQ(Call(CmdDcmiGetPowerReading, {kDcmi, 1, 0, 0}).code, kCcInvalidCommand);
}

TEST_F(PowerHistoryTest, ASamplingPeriodAboveAMinuteDropsTheLongPeriods) {
  SetLimit(500, 1000, 61);
  UpdateSupportAverageTime();
  uint8_t codes[kMaxPeriodCodes] = {};
  const uint32_t n = SPMRGetSupportAverageTime(codes, kMaxPeriodCodes);
  // Only the current reading and the hour remain of the five codes offered at a period of 1 s.
  EXPECT_EQ(std::vector<uint8_t>(codes, codes + n), (std::vector<uint8_t>{0x00, 0x81}));
  SetLimit(500, 1000, 1);
  UpdateSupportAverageTime();
  EXPECT_EQ(SPMRGetSupportAverageTime(codes, kMaxPeriodCodes), 5u);

  // The firmware may offer one period more.
  ASSERT_EQ(yvo_config_set_int("config_int_DCMI_ENHANCE_POWER_AVERAGING_TIME", 0x82, 0), 1);
  UpdateSupportAverageTime();
  EXPECT_EQ(Call(CmdDcmiGetPowerReading, {kDcmi, 2, 0x82, 0}).code, kCcOk);
  // The setting outlives this test, and the refusal of 0x82 in the request table above depends on
  // it being 0. The list has to be rebuilt after each change.
  ASSERT_EQ(yvo_config_set_int("config_int_DCMI_ENHANCE_POWER_AVERAGING_TIME", 0, 0), 1);
  UpdateSupportAverageTime();
  EXPECT_EQ(Call(CmdDcmiGetPowerReading, {kDcmi, 2, 0x82, 0}).code, kCcInvalidDataField);
}

TEST_F(PowerHistoryTest, GraphRepeatsASlotForStepZeroAndTakesAtMost128Points) {
  SetLimit(500, 1000, 60);
  for (uint16_t watts = 1; watts <= 200; ++watts) Sample(watts);
  auto graph = [](uint16_t start, uint16_t points, uint8_t step, uint8_t span) {
    const uint8_t request[6] = {static_cast<uint8_t>(start),
                                static_cast<uint8_t>(start >> 8),
                                static_cast<uint8_t>(points),
                                static_cast<uint8_t>(points >> 8),
                                step,
                                span};
    uint8_t response[12] = {};
    // Goes in as the request length and comes back as the response length. Bytes 6 and 7 of the
    // response hold the number of points, low byte first.
    uint32_t length = 6;
    EXPECT_EQ(GetGraphPowerData(&length, sizeof response, request, response), 0u);
    EXPECT_EQ(length, 12u);
    return static_cast<uint16_t>(response[6] | response[7] << 8);
  };
  EXPECT_EQ(graph(0, 3, 0, 0), 3);
  // The history has 200 slots here, so it is the cap that reduces 500 points to 128; in the next
  // call the one-hour span limits them to 60 first.
  EXPECT_EQ(graph(0, 500, 1, 1), 128);
  EXPECT_EQ(graph(0, 500, 1, 0), 60) << "an hour holds 60 slots";
  uint32_t badLength = 5;
  uint8_t response[12] = {};
  EXPECT_EQ(GetGraphPowerData(&badLength, sizeof response, response, response), 1u);
}

}  // namespace
