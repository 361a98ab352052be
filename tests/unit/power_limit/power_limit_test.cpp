// Power limiting: the limit commands and their ranges, the persistent record and its reset to default, and
// the correction that runs the exception action when the power stays above the limit.
#include <array>
#include <cstring>

#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/storage.h"
#include "power/power_sampling_internal.h"
#include "power_limit_fixture.h"
#include "support/wait_until.h"

namespace {

constexpr uint8_t kDcmi = 0xDC;
using PowerLimitCommandsTest = PowerLimitTest;
using PowerCorrectionTest = PowerLimitTest;

bool CorrectionTimerActive() { return CorrectionTimerRunning(); }

// Counts one operation code among the recorded hook calls, since arming a correction and taking
// the action both go through the same hook.
size_t CallsOf(uint32_t operation) {
  const std::vector<uint32_t> calls = OEMActionCalls();
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), operation));
}

TEST_F(PowerLimitCommandsTest, ALimitIsSetThenActivatedAndReadBack) {
  // The flag survives from one test to the next, so it is cleared here and not left to the order
  // of the tests.
  G_PowerMgrState.limitSet = 0;  // as after a start without a stored limit
  Answer a = Call(CmdDcmiGetPowerLimit, {kDcmi, 0, 0});
  // Code 0x80 appears twice in this test: without data when no limit is set, and with the full
  // record when one is set but not active.
  EXPECT_EQ(a.code, 0x80);
  EXPECT_TRUE(a.data.empty());
  EXPECT_EQ(Call(CmdDcmiActDeactPowerLimit, {kDcmi, 1, 0, 0}).code, kCcNotSupportedInPresentState);

  // 500 W, correction 1000 ms, sampling period 1 s, power off.
  a = Call(CmdDcmiSetPowerLimit, {kDcmi, 0, 0, 0, 0x01, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 0x01, 0x00});
  EXPECT_EQ(a.code, kCcOk);
  EXPECT_EQ(a.data, std::vector<uint8_t>{kDcmi});
  // The reply has two reserved bytes before the action where the request has three. After the
  // action come the limit (F4 01, 500 W), the correction time in four bytes (E8 03 00 00, 1000
  // ms), two reserved bytes and the sampling period in two.
  const std::vector<uint8_t> limit = {kDcmi, 0, 0, 0x01, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 0x01, 0x00};
  a = Call(CmdDcmiGetPowerLimit, {kDcmi, 0, 0});
  EXPECT_EQ(a.code, 0x80) << "set but not active";
  EXPECT_EQ(a.data, limit);
  EXPECT_EQ(Call(CmdDcmiActDeactPowerLimit, {kDcmi, 1, 0, 0}).code, kCcOk);
  a = Call(CmdDcmiGetPowerLimit, {kDcmi, 0, 0});
  EXPECT_EQ(a.code, kCcOk);
  EXPECT_EQ(a.data, limit);
}

TEST_F(PowerLimitCommandsTest, OutOfRangeValuesChangeNothing) {
  SetLimit(500, 1000, 1);
  struct Case {
    const char* what;
    std::initializer_list<uint8_t> request;
    uint8_t code;
  };
  // Each request spoils one field and keeps the others valid, so the code can be traced to that
  // field. D1 07 is 2001 W, one above the maximum, and 09 is one below the minimum correction
  // time. Action 5 is refused because SetUp has removed the hook.
  const Case cases[] = {
      {"limit above 2000 W", {kDcmi, 0, 0, 0, 1, 0xD1, 0x07, 0xE8, 0x03, 0, 0, 0, 0, 1, 0}, 0x84},
      {"correction below 10 ms", {kDcmi, 0, 0, 0, 1, 0xF4, 0x01, 0x09, 0, 0, 0, 0, 0, 1, 0}, 0x85},
      {"sampling period 0", {kDcmi, 0, 0, 0, 1, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}, 0x89},
      {"OEM action without its hook",
       {kDcmi, 0, 0, 0, 5, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 1, 0},
       kCcInvalidDataField},
      {"action 12h", {kDcmi, 0, 0, 0, 0x12, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 1, 0}, kCcInvalidDataField},
      {"reserved byte", {kDcmi, 0, 1, 0, 1, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 1, 0}, kCcInvalidDataField},
  };
  for (const Case& c : cases) {
    const Answer a = Call(CmdDcmiSetPowerLimit, c.request);
    EXPECT_EQ(a.code, c.code) << c.what;
    EXPECT_TRUE(a.data.empty()) << c.what;
    // The stored limit has to stay as SetLimit left it, which shows that a refused request is not
    // applied in part.
    EXPECT_EQ(G_PowerLimitData.limitWatts, 500) << c.what;
    EXPECT_EQ(G_PowerLimitData.correctionMs, 1000u) << c.what;
    EXPECT_EQ(G_PowerLimitData.samplingPeriod, 1) << c.what;
  }
}

TEST_F(PowerLimitCommandsTest, ASetThatKeepsThePeriodKeepsTheHistory) {
  SetLimit(500, 1000, 1);
  Sample(300, 60);
  uint8_t kept = 0xEE;
  // The fields are reserved byte, action, watts, correction time and sampling period. Watts and
  // correction time differ from the limit in force, so only the unchanged period can be what
  // preserves the history.
  const PowerLimitSetRecord same{0, 1, 600, 2000, 1};
  SPMRSetPowerLimit(&same, &kept);
  EXPECT_EQ(kept, kCcOk);
  EXPECT_EQ(G_SystemPower.minuteIndex, 1) << "the same period keeps the history";
  uint8_t cc = 0xEE;
  const PowerLimitSetRecord changed{0, 1, 600, 2000, 2};
  SPMRSetPowerLimit(&changed, &cc);
  EXPECT_EQ(cc, kCcOk);
  EXPECT_EQ(G_SystemPower.minuteIndex, 0) << "a new period empties it";
}

TEST_F(PowerLimitCommandsTest, AStoredRecordIsLoadedAndADamagedOneGivesTheDefault) {
  SetLimit(700, 2000, 3);
  G_PowerLimitData.activation = 1;
  ASSERT_EQ(SPMRSavePowerLimitPS(), kPSOk);
  // The flag and the limit in memory are wiped, so the values checked after the load can only come
  // from the stored record.
  G_PowerMgrState.limitSet = 0;
  G_PowerLimitData = PowerLimitData{};
  ASSERT_EQ(SPMRLoadPSConfig(), 0u);
  EXPECT_EQ(G_PowerLimitData.limitWatts, 700);
  EXPECT_EQ(G_PowerLimitData.activation, 1);
  EXPECT_EQ(SPMRIsPowerLimitSet(), 1u);

  // One data byte changed behind the checksum.
  std::array<uint8_t, kPowerLimitPSBytes> stored{};
  ASSERT_EQ(PSMgrRead(G_u8PSSPMRID, 0, kPowerLimitPSBytes, stored.data()), kPSOk);
  // Flips one bit and leaves the stored checksum alone, so the two no longer agree and the load
  // has to report 1.
  stored[5] ^= 0x01;
  ASSERT_EQ(PSMgrWrite(G_u8PSSPMRID, 0, kPowerLimitPSBytes, stored.data()), kPSOk);
  // The successful load above had set this flag. It is cleared so the check after the failed load
  // shows that a damaged record does not set it again.
  G_PowerMgrState.limitSet = 0;
  EXPECT_EQ(SPMRLoadPSConfig(), 1u);
  EXPECT_EQ(SPMRIsPowerLimitSet(), 0u);
}

TEST_F(PowerLimitCommandsTest, ResetToDefaultIsSavedAndClearsTheLimit) {
  SetLimit(700, 2000, 3);
  G_PowerLimitData.activation = 1;
  // An active 700 W limit is stored first. If the reset changed only the values in memory, the
  // load at the end would bring this limit back.
  ASSERT_EQ(SPMRSavePowerLimitPS(), kPSOk);

  ResetSPMRToDefault();
  EXPECT_EQ(SPMRIsPowerLimitSet(), 0u);
  EXPECT_EQ(Call(CmdDcmiActDeactPowerLimit, {kDcmi, 1, 0, 0}).code, kCcNotSupportedInPresentState)
      << "a 0 W default limit cannot be activated";
  EXPECT_EQ(G_PowerLimitData.samplingPeriod, 1);
  EXPECT_EQ(G_PowerLimitData.periodCodeCount, 5u) << "the period list follows the default period";

  // What the next start loads is the default record, not the old active limit.
  G_PowerLimitData = PowerLimitData{};
  ASSERT_EQ(SPMRLoadPSConfig(), 0u);
  EXPECT_EQ(G_PowerLimitData.activation, 0);
  EXPECT_EQ(G_PowerLimitData.limitWatts, 0);
  EXPECT_EQ(G_PowerLimitData.exceptionAction, kLimitActionPowerOff);
  EXPECT_EQ(G_PowerLimitData.correctionMs, 100u);
  // Loading succeeds, yet a record with 0 W does not count as a limit that has been set.
  EXPECT_EQ(SPMRIsPowerLimitSet(), 0u);
}

TEST_F(PowerCorrectionTest, ACorrectionTimeBelowOneTickStillArmsTheTimer) {
  // One tick is 10 ms. The division rounds down but never below one tick: 25 ms gives 2, while 0
  // and 9 ms still give 1.
  for (const auto& [ms, ticks] : {std::pair{0u, 1u}, {9u, 1u}, {10u, 1u}, {25u, 2u}, {3000u, 300u}}) {
    EXPECT_EQ(CorrectionTicks(ms), ticks) << ms << " ms";
  }
  // Registered before the limit is set, because an OEM action is refused while there is no hook.
  UseOEMActionHook(true);
  SetLimit(500, 1000, 1, 0x02);
  // Written directly to the data, since the set command answers 0x85 for anything below 10 ms.
  G_PowerLimitData.correctionMs = 5;  // allowed where no range is configured
  G_PowerLimitData.activation = 1;
  Sample(900);
  EXPECT_TRUE(WaitUntil([] { return CallsOf(kPowerOEMTakeAction) == 1; }));
}

TEST_F(PowerCorrectionTest, APowerBackWithinTheLimitStopsTheCorrection) {
  UseOEMActionHook(true);
  // Three seconds leave enough time to take the samples and see the timer running before it
  // expires.
  SetLimit(500, 3000, 1, 0x02);
  G_PowerLimitData.activation = 1;
  Sample(600, 3);
  EXPECT_TRUE(CorrectionTimerActive());
  // Three samples exceed the limit, but the second and third find the timer already running and do
  // not report it as armed again.
  EXPECT_EQ(CallsOf(kPowerOEMArmed), 1u) << "armed once, by the first excess";
  Sample(450);
  EXPECT_FALSE(CorrectionTimerActive());
  EXPECT_EQ(CallsOf(kPowerOEMTakeAction), 0u);
}

TEST_F(PowerCorrectionTest, APowerThatStaysAboveTheLimitTakesTheActionOnce) {
  UseOEMActionHook(true);
  SetLimit(500, 100, 1, 0x02);
  G_PowerLimitData.activation = 1;
  Sample(600);
  // The hook records its call before the action has finished, so this alone does not show that the
  // timer has been stopped; the wait below covers the rest.
  ASSERT_TRUE(WaitUntil([] { return CallsOf(kPowerOEMTakeAction) == 1; }));
  // An excess while the action runs is dropped when the action stops the timer; the test's next one comes
  // after.
  WaitForHiSpeedTask();
  EXPECT_FALSE(CorrectionTimerActive()) << "the action stops the timer";
  EXPECT_EQ(CallsOf(kPowerOEMTakeAction), 1u);
  // The next excess arms it again.
  Sample(600);
  EXPECT_TRUE(WaitUntil([] { return CallsOf(kPowerOEMTakeAction) == 2; }));
}

TEST_F(PowerCorrectionTest, OutsideDcmiModeEveryActionGoesToTheOEMHook) {
  G_u32DcmiInitMode = kDcmiModeOff;
  UseOEMActionHook(true);
  // Power off is a standard action and would not use the hook in DCMI mode; with the mode off it
  // arrives there as well.
  SetLimit(500, 100, 1, kLimitActionPowerOff);
  G_PowerLimitData.activation = 1;
  Sample(600);
  EXPECT_TRUE(WaitUntil([] { return CallsOf(kPowerOEMTakeAction) == 1; }));
}

TEST_F(PowerCorrectionTest, AnInactiveLimitIsNeverExceeded) {
  SetLimit(500, 100, 1);
  Sample(900);
  // Neither 0 nor 1, so the check below also proves that the function writes its result when the
  // limit is inactive.
  uint32_t exceeded = 7;
  EXPECT_EQ(PowerCheckPowerLimit(&exceeded), 0u);
  EXPECT_EQ(exceeded, 0u);
  // No new sample is taken: the last reading of 900 W is judged again, now against an active limit
  // of 500 W.
  G_PowerLimitData.activation = 1;
  EXPECT_EQ(PowerCheckPowerLimit(&exceeded), 0u);
  EXPECT_EQ(exceeded, 1u);
  Sample(500);
  EXPECT_EQ(PowerCheckPowerLimit(&exceeded), 0u);
  EXPECT_EQ(exceeded, 0u) << "only strictly above the limit";
}

}  // namespace
