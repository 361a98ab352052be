// The system seconds counter: local time read from the platform's wall clock, UTC set through it, and the
// host's hooks.
#include "core/system_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/wall_clock.h"

namespace {

class SystemTime : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = G_sSysTimerHookFunc; }
  void TearDown() override {
    SysTimerRegisterHookFunc(&saved_);
    UseZone("UTC");
  }

  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

  static void SetWallClock(time_t seconds) {
    const timespec at{.tv_sec = seconds, .tv_nsec = 0};
    ASSERT_EQ(platform_wall_clock_set(&at), 0);
  }

  SysTimerHookFunc saved_{};
};

struct ZoneCase {
  const char* zone;
  int64_t offset;
};

TEST_F(SystemTime, ReadsLocalTimeAsSecondsSince1970) {
  const ZoneCase cases[] = {{"UTC", 0}, {"UTC-1", 3600}, {"UTC+5", -5 * 3600}};
  for (const ZoneCase& c : cases) {
    UseZone(c.zone);
    SetWallClock(1'000'000'000);
    uint32_t seconds = 0;
    ASSERT_EQ(SysTimerGetTime(&seconds), kSysTimeOk) << c.zone;
    const int64_t expected = 1'000'000'000 + c.offset;
    EXPECT_GE(seconds, expected) << c.zone;
    EXPECT_LE(seconds, expected + 5) << c.zone;  // the clock runs on while the test does
    EXPECT_EQ(SysTimerCounter(), seconds);
  }
}

uint32_t g_setSeconds = 0;

uint32_t StartAt(uint32_t a, uint32_t b) { return a + b; }

uint32_t NoteSet(uint32_t seconds, uint32_t) {
  g_setSeconds = seconds;
  return 7;
}

TEST_F(SystemTime, HooksGiveTheStartAndHearOfEverySet) {
  const SysTimerHookFunc hooks{StartAt, NoteSet};
  EXPECT_EQ(SysTimerRegisterHookFunc(&hooks), reinterpret_cast<uintptr_t>(&StartAt));
  EXPECT_EQ(SysTimerInit(1000, 234), 0u);
  EXPECT_EQ(SysTimerCounter(), 1234u);
  SysTimerInc();
  EXPECT_EQ(SysTimerCounter(), 1235u);

  EXPECT_EQ(SysTimerSet(1'234'567'890u), 7u);
  EXPECT_EQ(g_setSeconds, 1'234'567'890u);
  EXPECT_EQ(SysTimerCounter(), 1'234'567'890u);
  timespec now{};
  ASSERT_EQ(platform_wall_clock_get(&now), 0);
  EXPECT_GE(now.tv_sec, 1'234'567'890);
  EXPECT_LE(now.tv_sec, 1'234'567'895);
}

TEST_F(SystemTime, DefaultHooksDoNothing) {
  EXPECT_EQ(OnSysTimerInit(5, 6), 0u);
  EXPECT_EQ(OnSysTimerSet(5, 6), kSysTimeOk);
  const SysTimerHookFunc defaults{OnSysTimerInit, OnSysTimerSet};
  SysTimerRegisterHookFunc(&defaults);
  EXPECT_EQ(SysTimerSet(2'000'000'000u), kSysTimeOk);
  uint32_t seconds = 0;
  ASSERT_EQ(SysTimerGetTime(&seconds), kSysTimeOk);
  EXPECT_GE(seconds, 2'000'000'000u);
}

}  // namespace
