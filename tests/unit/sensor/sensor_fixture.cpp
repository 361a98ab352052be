// Fills the sensor manager's tables as the SDR initialization agent would, and records the events.
#include "sensor_fixture.h"

#include "ipmistack/hal.h"

namespace {

// Stands in for the event receiver and returns 00h, so the manager sees each event as accepted.
uint8_t RecordEvent(const uint8_t event[7]) {
  Event e{};
  std::copy_n(event, e.size(), e.begin());
  SensorManagerFixture::Logged().push_back(e);
  return 0x00;
}

}  // namespace

// The callback is a plain function with no access to the fixture object, so the list is static. It
// outlives a test, which is why SetUp clears it.
std::vector<Event>& SensorManagerFixture::Logged() {
  static std::vector<Event> events;
  return events;
}

// Operation 01h writes the reading; the two zero bytes after it carry no event bits. The events a
// test sees then follow from comparing the reading with the thresholds.
uint8_t SensorManagerFixture::SetTemperature(uint8_t reading) {
  const uint8_t record[4] = {0x01, reading, 0x00, 0x00};
  return SenMgrSetSensorReading(kBoardSensorInletTemp, 0, record);
}

void SensorManagerFixture::FillThresholdSlot(const ThresholdSetup& t) {
  SensorSlotEntry& slot = G_asSensors[kTempSlot];
  slot.u8SensorNum = kBoardSensorInletTemp;
  slot.u8LUN = 0;
  slot.u8SensorType = 0x01;
  slot.u8EventReadingType = 0x01;
  slot.u8Capabilities = 0x20 | 0x08;  // hysteresis readable and settable, thresholds readable and settable
  slot.u16Flags = kSlotFlagScanning | kSlotFlagEvents;
  // The low byte says which thresholds can be read, the high byte which can be set, one bit for
  // each of the six.
  slot.u16ReadingMask = 0x3F3F;
  slot.u16AssertionMask = slot.u16AssertionEnable = kUpperGoingHigh | kLowerGoingLow;
  slot.u16DeassertionMask = slot.u16DeassertionEnable = kUpperGoingHigh | kLowerGoingLow;

  ThresholdSensorExtraInfo& row = G_asTBExtraInfo[0];
  // Assigning an empty row first drops thresholds and state left by an earlier test.
  row = ThresholdSensorExtraInfo{};
  row.u8SensorNum = kBoardSensorInletTemp;
  row.u8LowerNonRecoverable = t.lnr;
  row.u8LowerCritical = t.lc;
  row.u8LowerNonCritical = t.lnc;
  row.u8UpperNonCritical = t.unc;
  row.u8UpperCritical = t.uc;
  row.u8UpperNonRecoverable = t.unr;
  row.u8PositiveHysteresis = t.positiveHysteresis;
  row.u8NegativeHysteresis = t.negativeHysteresis;
  // Two sensors are counted here although this function fills one slot; SetUp adds the discrete
  // one straight after.
  G_sSenMgrProperties.u16NumOfSensors = 2;
  G_sSenMgrProperties.u16NumOfTBSensors = 1;
  SenMgrSetVRELSensorTblIndex(kTempSlot, kTempTableRow);
  sen_db_add_record(kTempSlot, 1);
}

void SensorManagerFixture::SetUp() {
  // The simulated sensor keeps what an earlier test set; start every test from the same room temperature.
  uint8_t roomTemperature = 24;
  ASSERT_EQ(RawSensorWrite(kTempTableRow, 0, 0, &roomTemperature), 0u);
  SenMgrInit();
  Logged().clear();
  // No initialization agent is given, since the tables are filled by hand below; just the event
  // receiver is replaced.
  BoardSensorManagerConnect({nullptr, RecordEvent});
  // Lower non-recoverable to upper non-recoverable, then both hystereses. The readings in the
  // tests are chosen around these numbers.
  FillThresholdSlot({1, 3, 5, 40, 45, 50, 2, 2});

  SensorSlotEntry& security = G_asSensors[kSecuritySlot];
  security.u8SensorNum = kBoardSensorPlatformSecurity;
  security.u8SensorType = 0x06;
  security.u8EventReadingType = 0x6F;
  security.u16Flags = kSlotFlagScanning | kSlotFlagEvents;
  // Allows offsets 0 to 5, which covers the violations the sensor can mark, 1 to 5.
  security.u16AssertionMask = security.u16AssertionEnable = 0x003F;
  SenMgrSetVRELSensorTblIndex(kSecuritySlot, kSecurityTableRow);
  sen_db_add_record(kSecuritySlot, 1);
}

void SensorManagerFixture::TearDown() {
  BoardSensorManagerConnect({nullptr, nullptr});
  SenMgrInit();
}
