// The board's sensor manager: threshold crossings with hysteresis, re-arm, event enables, the sensors kept
// inside the BMC, and the health summary.
#include <gtest/gtest.h>

#include "drivers/drivers.h"
#include "ipmistack/sensor.h"
#include "sensor/platform_security.h"
#include "sensor_fixture.h"

namespace {

// Bit 7 gives the direction and the low bits the event type, 01h for thresholds, so a deassertion
// is 81h.
constexpr uint8_t kAssert = 0x01;  // direction/type of an assertion of a threshold sensor
constexpr uint8_t kDeassert = 0x81;

// The events are compared by position, so their order is part of what is tested: the drop to 30
// must report 40 before 45.
struct Crossing {
  uint8_t reading;
  std::vector<std::array<uint8_t, 3>> events;  // direction/type, event data 1, threshold
};

using SensorManager = SensorManagerFixture;

// The rows form one sequence, as the asserted states carry over from each reading to the next.
// With a hysteresis of 2, the state entered at 40 holds at 39 and ends at 37, below 38. On the
// lower side, 5 asserts at 4, holds at 6 and ends at 8, above 7. Moving or removing a row changes
// what later rows must log.
TEST_F(SensorManager, EachCrossingLogsOneEventAndHysteresisHoldsItBack) {
  const Crossing crossings[] = {
      {24, {}},
      {41, {{kAssert, 0x57, 40}}},  // upper non-critical going high
      {42, {}},
      {39, {}},  // within the 2-count hysteresis
      {37, {{kDeassert, 0x57, 40}}},
      {41, {{kAssert, 0x57, 40}}},
      {46, {{kAssert, 0x59, 45}}},  // upper critical
      {30, {{kDeassert, 0x57, 40}, {kDeassert, 0x59, 45}}},
      {4, {{kAssert, 0x50, 5}}},  // lower non-critical going low
      {6, {}},
      {8, {{kDeassert, 0x50, 5}}},
  };
  for (const Crossing& c : crossings) {
    Logged().clear();
    ASSERT_EQ(SetTemperature(c.reading), 0x00);
    ASSERT_EQ(Logged().size(), c.events.size()) << "reading " << int{c.reading};
    for (size_t i = 0; i < c.events.size(); ++i) {
      // Event data 2 and 3 carry the reading that triggered the event and the threshold it
      // crossed.
      const Event expected = {0x01,           0x00,      kBoardSensorInletTemp, c.events[i][0],
                              c.events[i][1], c.reading, c.events[i][2]};
      EXPECT_EQ(Logged()[i], expected) << "reading " << int{c.reading};
    }
  }
}

// Setting the reading has already evaluated the crossing. The scans read 41 back from the driver
// and find the state unchanged, so they must not log it a second time.
TEST_F(SensorManager, ScanOfASetReadingLogsNothingMore) {
  ASSERT_EQ(SetTemperature(41), 0x00);
  ASSERT_EQ(Logged().size(), 1u);
  BoardSensorManagerScanOnce();
  BoardSensorManagerScanOnce();
  EXPECT_EQ(Logged().size(), 1u);
  uint8_t reading[4] = {};
  ASSERT_EQ(SenMgrGetSensorReading(kBoardSensorInletTemp, 0, reading), 0u);
  EXPECT_EQ(reading[0], 41);  // the driver reports what was set
}

// Re-arming makes the standing condition reportable once. The first scan logs it, and the second
// shows that the state is held again.
TEST_F(SensorManager, RearmOfAllSensorsWaitsForTheNextScan) {
  ASSERT_EQ(SetTemperature(41), 0x00);
  Logged().clear();
  SenMgrRearmAllSensors();
  EXPECT_TRUE(Logged().empty());
  BoardSensorManagerScanOnce();
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_EQ(Logged()[0][4], 0x57);
  BoardSensorManagerScanOnce();
  EXPECT_EQ(Logged().size(), 1u);
}

TEST_F(SensorManager, DisabledEventsKeepStatesButLogNothing) {
  // Passes the scanning flag without the event flag, so readings are still compared with
  // thresholds but nothing goes to the receiver.
  ASSERT_EQ(SenMgrSetEvEnable(kBoardSensorInletTemp, 0, kReadingFlagScanningEnabled, 0, 0), 0x00);
  ASSERT_EQ(SetTemperature(46), 0x00);
  EXPECT_TRUE(Logged().empty());
  uint8_t reading[4] = {};
  ASSERT_EQ(SenMgrGetSensorReading(kBoardSensorInletTemp, 0, reading), 0u);
  EXPECT_EQ(reading[1], kReadingFlagScanningEnabled);
  EXPECT_EQ(reading[2], 0xC0 | 0x08 | 0x10);  // at or above UNC and UC
}

// Mask 08h selects the upper non-critical threshold, the fourth in the list, so 40 becomes 30. The
// other five entries repeat the fixture's values and are not selected.
TEST_F(SensorManager, ThresholdsAreSetOnlyWhereSettable) {
  const uint8_t lowered[6] = {1, 3, 5, 30, 45, 50};
  ASSERT_EQ(SenMgrSetThrs(kBoardSensorInletTemp, 0, 0x08, lowered), 0x00);
  uint8_t mask = 0;
  uint8_t thresholds[6] = {};
  ASSERT_EQ(SenMgrGetThrs(kBoardSensorInletTemp, 0, &mask, thresholds), 0x00);
  EXPECT_EQ(mask, 0x3F);
  EXPECT_EQ(thresholds[3], 30);

  // 37h is 3Fh without bit 3, so the same request that succeeded above is now refused with CCh.
  // The two calls after it separate the other refusals: CDh for a sensor without thresholds, CBh
  // for a sensor that does not exist.
  G_asSensors[kTempSlot].u16ReadingMask = 0x373F;  // UNC readable, not settable
  EXPECT_EQ(SenMgrSetThrs(kBoardSensorInletTemp, 0, 0x08, lowered), 0xCC);
  EXPECT_EQ(SenMgrSetThrs(kBoardSensorPlatformSecurity, 0, 0x08, lowered), 0xCD);  // not a threshold sensor
  EXPECT_EQ(SenMgrSetThrs(0x55, 0, 0x08, lowered), 0xCB);
}

// An attempt sets a bit and is not counted, so two attempts before a scan give one event. Reading
// the sensor clears the bit, which leaves the second scan nothing to report.
TEST_F(SensorManager, SecurityViolationsAreReportedOncePerRead) {
  ASSERT_EQ(PlatformSecuritySetViolationAttempt(kViolationOutOfBandPassword), 0u);
  ASSERT_EQ(PlatformSecuritySetViolationAttempt(kViolationOutOfBandPassword), 0u);
  BoardSensorManagerScanOnce();
  ASSERT_EQ(Logged().size(), 1u);
  const Event expected = {0x06, 0x00, kBoardSensorPlatformSecurity, 0x6F, 0x05, 0xFF, 0xFF};
  EXPECT_EQ(Logged()[0], expected);
  BoardSensorManagerScanOnce();
  EXPECT_EQ(Logged().size(), 1u);
}

// The two refusals differ: 2 for offset 0 and 1 for an offset past 5. Accepted offsets collect in
// one mask, so 1 and 5 read as 02h plus 20h, 22h.
TEST(PlatformSecuritySensor, MarksOffsetsOneToFiveAndClearsThemOnRead) {
  EXPECT_EQ(PlatformSecuritySetViolationAttempt(0), 2u);
  EXPECT_EQ(PlatformSecuritySetViolationAttempt(6), 1u);
  ASSERT_EQ(PlatformSecuritySetViolationAttempt(1), 0u);
  ASSERT_EQ(PlatformSecuritySetViolationAttempt(5), 0u);
  // The filler shows that the driver writes all three bytes, the zero ones too.
  uint8_t reading[3] = {0xAA, 0xAA, 0xAA};
  const SensorIOAPI& api = G_sONCHIP_PlatformSecurity_IOSAPI;
  ASSERT_EQ(api.Read(0, 0, 0, 0, 0, reading), 0u);
  EXPECT_EQ(reading[0], 0x00);
  EXPECT_EQ(reading[1], 0x00);
  EXPECT_EQ(reading[2], 0x22);
  // The first read took the marks with it. This also leaves none behind for other tests, since the
  // marks live outside any fixture.
  ASSERT_EQ(api.Read(0, 0, 0, 0, 0, reading), 0u);
  EXPECT_EQ(reading[2], 0x00);
}

// The power unit and the watchdog hand their events over; the watchdog may ask for them not to be logged.
TEST_F(SensorManager, EventsOfSensorsInsideTheBMC) {
  struct Case {
    const char* what;
    uint8_t sensorType;
    std::vector<uint8_t> data;
    std::vector<Event> logged;
  };
  // In the second data byte, 02h is bit 1 and becomes offset 1 in event data 1. For the watchdog,
  // C1h adds the two high bits that announce a sensor-specific code in event data 2, here the 04h
  // of the third byte. A last byte of 01h suppresses the event but not the state.
  const Case cases[] = {
      {"power cycle", 0x09, {0x00, 0x02}, {{0x09, 0x00, 0x30, 0x6F, 0x01, 0xFF, 0xFF}}},
      {"watchdog hard reset", 0x23, {0x00, 0x02, 0x04, 0x00, 0x00}, {{0x23, 0x00, 0x30, 0x6F, 0xC1, 0x04, 0xFF}}},
      {"watchdog, not logged", 0x23, {0x00, 0x02, 0x04, 0x00, 0x01}, {}},
  };
  constexpr uint16_t kSlot = 2;
  for (const Case& c : cases) {
    SensorSlotEntry& slot = G_asSensors[kSlot];
    // All cases share slot 2, so it is emptied first; a state still held from the case before
    // would hide the new event.
    slot = SensorSlotEntry{};
    slot.u8SensorNum = 0x30;
    slot.u8SensorType = c.sensorType;
    slot.u8EventReadingType = 0x6F;
    slot.u16Flags = kSlotFlagScanning | kSlotFlagEvents;
    slot.u16AssertionMask = slot.u16AssertionEnable = 0x00FF;
    sen_db_add_record(kSlot, 1);
    Logged().clear();
    // SenMgrMain gets no length, so each case must supply the bytes its sensor type calls for: two
    // for the power unit, five for the watchdog.
    ASSERT_EQ(SenMgrMain(kSlot, c.data.data()), 0u) << c.what;
    EXPECT_EQ(Logged(), c.logged) << c.what;
    uint8_t reading[4] = {};
    ASSERT_EQ(SenMgrGetSensorReading(0x30, 0, reading), 0u);
    EXPECT_EQ(reading[2], 0x02) << c.what;  // the state holds until a re-arm
    SenMgrRearmEv(0x30, 0, 0x80, 0, 0);
  }
  // Slot 20 is not filled by the fixture or by this test, and the call is expected to return 1
  // even with a null pointer.
  EXPECT_EQ(SenMgrMain(20, nullptr), 1u);
}

// The rating follows the threshold states: 41 is past 40 and rates 2, 46 is past 45 and rates 3. A
// group without a sensor reads 0, unknown.
TEST_F(SensorManager, HealthSummaryRatesThresholdStates) {
  ASSERT_EQ(SetTemperature(41), 0x00);
  uint8_t health[kSysHealthBytes] = {};
  SenMgrGetSysHealth(health);
  EXPECT_EQ(health[0], BoardHostPowerState() != 0 ? 0x00 : 0x05) << "the host's ACPI power state";
  EXPECT_EQ(health[1], 2) << "overall non-critical";
  EXPECT_EQ(health[2], 2) << "temperature non-critical";
  EXPECT_EQ(health[3], 0) << "no voltage sensor: unknown";
  ASSERT_EQ(SetTemperature(46), 0x00);
  SenMgrGetSysHealth(health);
  EXPECT_EQ(health[2], 3);

  // A fan past its critical threshold: cooling reads at most OK.
  G_asSensors[kTempSlot].u8SensorType = 0x04;
  SenMgrGetSysHealth(health);
  // The overall rating stays at 3 although the cooling byte is 1. The temperature byte falls back
  // to 0 because the single temperature sensor has just been turned into a fan.
  EXPECT_EQ(health[1], 3);
  EXPECT_EQ(health[2], 0);
  EXPECT_EQ(health[5], 1);
}

}  // namespace
