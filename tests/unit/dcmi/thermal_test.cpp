// The inlet thermal limit over the board's shipped inlet sensor (number 01h, LUN 0, entity 37h instance 1):
// the limit commands, the stored settings, the excursion count of the check and the exception's SEL event;
// the temperature readings with their sign.
#include <pthread.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "dcmi/dcmi.h"
#include "dcmi/temperature_tables.h"
#include "dcmi_fixture.h"
#include "sel/sel.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kInletSensor = 0x01;
constexpr uint8_t kLun = 0;

// The thermal exception record of a sensor and reading in the SEL, if there is one.
std::optional<Bytes> FindException(uint8_t sensor, uint8_t reading) {
  uint16_t id = 0x0000;
  for (int walked = 0; walked < 1024 && id != 0xFFFF; ++walked) {
    const Answer entry =
        Call(CmdGetSELEntry, {0x00, 0x00, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x00, 0xFF});
    if (entry.cc != 0x00 || entry.data.size() != 18) return std::nullopt;
    id = static_cast<uint16_t>(entry.data[0] | entry.data[1] << 8);
    const Bytes record(entry.data.begin() + 2, entry.data.end());
    if (record[11] == sensor && record[12] == 0x6F && record[13] == 0xA0 && record[14] == reading) return record;
  }
  return std::nullopt;
}

bool SelHoldsException(uint8_t sensor, uint8_t reading) { return FindException(sensor, reading).has_value(); }

class Thermal : public DcmiTest {
 protected:
  // Limit 40 over 3 readings, SEL event only; then the check's state as after a start.
  static void ArmLimit(uint8_t actions = kThermalActionLogOnly, uint8_t limit = 40, uint16_t time = 3) {
    ASSERT_EQ(Call(CmdDcmiSetThermalLimit,
                   {0xDC, 0x37, 1, actions, limit, static_cast<uint8_t>(time), static_cast<uint8_t>(time >> 8)})
                  .cc,
              0x00);
  }
  static void Read(std::initializer_list<uint8_t> readings) {
    for (uint8_t r : readings) DCMIThermalLimitCheckfunc(kInletSensor, kLun, r);
  }
};

TEST_F(Thermal, SetLimitRefusesInOrder) {
  struct Case {
    const char* what;
    Bytes request;
    uint8_t cc;
  };
  const Case cases[] = {
      {"entity 41h", {0xDC, 0x41, 1, 0x00, 40, 3, 0}, 0xCC},
      {"action 80h", {0xDC, 0x37, 1, 0x80, 40, 3, 0}, 0xCC},
      {"time 0", {0xDC, 0x37, 1, 0x40, 40, 0, 0}, 0x85},
      {"instance bit 7", {0xDC, 0x37, 0x81, 0x40, 40, 3, 0}, 0xCC},
      {"no instance 2", {0xDC, 0x37, 2, 0x40, 40, 3, 0}, 0xCB},
      {"no 40h node", {0xDC, 0x40, 1, 0x40, 40, 3, 0}, 0xCB},
      {"group", {0xDB, 0x37, 1, 0x40, 40, 3, 0}, 0xCC},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdDcmiSetThermalLimit, c.request).cc, c.cc) << c.what;
}

// A table that cannot be locked is busy (C0h), not a missing instance (CBh). An error-checking mutex held
// by the caller's own thread makes the lock fail.
TEST_F(Thermal, LockedOutTableIsBusyNotMissing) {
  pthread_mutex_t& lock = G_sInletTempSensorTable.lock;
  pthread_mutex_destroy(&lock);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  ASSERT_EQ(pthread_mutex_init(&lock, &attributes), 0);
  pthread_mutexattr_destroy(&attributes);
  ASSERT_EQ(pthread_mutex_lock(&lock), 0);
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x37, 1}).cc, 0xC0);
  EXPECT_EQ(Call(CmdDcmiSetThermalLimit, {0xDC, 0x37, 1, kThermalActionLogOnly, 40, 3, 0}).cc, 0xC0);
  ASSERT_EQ(pthread_mutex_unlock(&lock), 0);
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x37, 1}).cc, 0x00);
  TemperatureSensorTableInit();  // the table's own mutex again
}

TEST_F(Thermal, LimitIsKeptAndComesBackAfterAStart) {
  ArmLimit(kThermalActionPowerOff, 41, 0x0102);
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x37, 1}), (Answer{0x00, {0xDC, 0x40, 41, 0x02, 0x01}}));
  struct stat info {};
  EXPECT_EQ(stat("/flash/data0/yvo/persistent/dcmi_thermal_info_id_37_inst_1", &info), 0);

  // Tables built again from the SDRs start unset; the stored settings are then loaded.
  TemperatureSensorTableInit();
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x37, 1}), (Answer{0x00, {0xDC, 0x00, 0xFF, 0xFF, 0xFF}}));
  DCMILoadThermalInformation();
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x37, 1}), (Answer{0x00, {0xDC, 0x40, 41, 0x02, 0x01}}));
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x37, 2}).cc, 0xCB);
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x42, 1}).cc, 0xCC);
}

TEST_F(Thermal, OneExceptionPerExcursion) {
  ArmLimit();
  TemperatureSensorTableInit();  // counters as after a start
  DCMILoadThermalInformation();

  // Each step's readings are its own, so that its record tells it from the others in the SEL.
  Read({41, 41, 41});
  EXPECT_FALSE(SelHoldsException(kInletSensor, 41)) << "the first excursion needs one reading more than the time";
  Read({41});
  std::optional<Bytes> first;
  ASSERT_TRUE(WaitUntil([&] { return (first = FindException(kInletSensor, 41)).has_value(); }));
  // Record type 02h, generator 0000h, revision 04h, temperature, the sensor, 6Fh, A0h, reading, limit.
  EXPECT_EQ((*first)[2], 0x02);
  EXPECT_EQ(Bytes(first->begin() + 7, first->end()), (Bytes{0x00, 0x00, 0x04, 0x01, kInletSensor, 0x6F, 0xA0, 41, 40}));

  Read({47, 47, 47, 48, 48});  // the same excursion goes on
  Read({39});                  // below: the excursion ends
  Read({40, 49});
  Read({42});
  EXPECT_TRUE(WaitUntil([] { return SelHoldsException(kInletSensor, 42); }))
      << "one more, at the third reading of the new excursion";
  EXPECT_FALSE(SelHoldsException(kInletSensor, 47) || SelHoldsException(kInletSensor, 48) ||
               SelHoldsException(kInletSensor, 49))
      << "no exception but the first in an excursion";
}

TEST_F(Thermal, ExceptionsOfTwoSensorsStayApart) {
  TemperatureSensorTableInit();
  // A second inlet sensor, 05h, as if its record had been in the repository at start.
  constexpr uint8_t kSecondSensor = 0x05;
  uint8_t sdr[64] = {0x60, 0x00, 0x51, 0x01, 59, 0x20, 0x00, kSecondSensor, 0x37, 0x02, 0, 0, 0x01, 0x01};
  sdr[34] = 0xFF;
  ASSERT_EQ(DCMITemperatureSensorTableAddRecord(sdr), 0);
  ThermalKeyListAdd(kLun, kSecondSensor);
  ArmLimit(kThermalActionLogOnly, 40, 1);
  ASSERT_EQ(Call(CmdDcmiSetThermalLimit, {0xDC, 0x37, 2, kThermalActionLogOnly, 40, 1, 0}).cc, 0x00);

  // Both raised back to back: flags ORed together would name sensor 05h alone, with the readings mixed.
  Read({43, 43});
  DCMIThermalLimitCheckfunc(kSecondSensor, kLun, 0x44);
  DCMIThermalLimitCheckfunc(kSecondSensor, kLun, 0x44);
  EXPECT_TRUE(WaitUntil([] { return SelHoldsException(kInletSensor, 43) && SelHoldsException(kSecondSensor, 0x44); }))
      << "one event for each sensor, each with its own reading";
  TemperatureSensorTableInit();
}

TEST_F(Thermal, OnlyInletSensorsKnownAtStartAreChecked) {
  // A limit no other case uses, so that its record tells this excursion from the earlier ones, whose events
  // may still be on their way.
  constexpr uint8_t kLimit = 46;
  ArmLimit(kThermalActionLogOnly, kLimit, 1);
  TemperatureSensorTableInit();
  DCMILoadThermalInformation();
  DCMIThermalLimitCheckfunc(0x02, kLun, 200);  // the 12 V sensor
  DCMIThermalLimitCheckfunc(kInletSensor, 1, 200);
  DCMIThermalLimitCheckfunc(0xFF, kLun, 200);
  Read({kLimit - 1, kLimit - 1, kLimit - 1, kLimit - 1});
  Read({kLimit, kLimit});
  ASSERT_TRUE(WaitUntil([] { return SelHoldsException(kInletSensor, kLimit); })) << "the inlet sensor at its limit";
  EXPECT_FALSE(SelHoldsException(0x02, 200)) << "the 12 V sensor is no temperature sensor";
  EXPECT_FALSE(SelHoldsException(kInletSensor, 200)) << "the inlet sensor's number on another LUN";
  EXPECT_FALSE(SelHoldsException(0xFF, 200)) << "a sensor with no record";
}

TEST_F(Thermal, ReadingsCarryTheSign) {
  struct Case {
    uint8_t raw;  // the inlet sensor's SDR: unsigned, 1 degree per count
    uint8_t reported;
  };
  TemperatureSensorTableInit();  // no limit: the scans below raise nothing
  for (const Case& c : {Case{24, 24}, Case{0, 0}, Case{126, 126}, Case{200, 127}}) {
    SetInletReading(c.raw);
    EXPECT_EQ(Call(CmdDcmiGetTemperatureReadings, {0xDC, 0x01, 0x40, 0, 0}),
              (Answer{0x00, {0xDC, 1, 1, c.reported, 1}}))
        << int{c.raw};
  }
  // The same sensor described once more under entity 40h, as a two's complement reading: below zero it is
  // reported with the sign bit, not as a large positive value.
  uint8_t signedSdr[64] = {0x50, 0x00, 0x51, 0x01, 59, 0x20, 0x00, kInletSensor, 0x40, 0x01, 0, 0, 0x01, 0x01};
  signedSdr[20] = 0x80;  // two's complement
  signedSdr[24] = 1;     // M = 1
  signedSdr[34] = 0x7F;
  signedSdr[35] = 0x80;
  ASSERT_EQ(DCMITemperatureSensorTableAddRecord(signedSdr), 0);
  SetInletReading(0xFB);  // -5 degrees in two's complement, 251 unsigned
  EXPECT_EQ(Call(CmdDcmiGetTemperatureReadings, {0xDC, 0x01, 0x40, 0, 0}),
            (Answer{0x00, {0xDC, 2, 2, 127, 1, 0x85, 1}}));
  EXPECT_EQ(Call(CmdDcmiGetTemperatureReadings, {0xDC, 0x01, 0x37, 0, 0}), (Answer{0x00, {0xDC, 1, 1, 127, 1}}))
      << "the legacy ID has the legacy node only";
  TemperatureSensorTableInit();

  SetInletReading(24);
  struct Request {
    const char* what;
    Bytes request;
    Answer answer;
  };
  const Request requests[] = {
      {"legacy ID", {0xDC, 0x01, 0x37, 0, 0}, {0x00, {0xDC, 1, 1, 24, 1}}},
      {"instance 1", {0xDC, 0x01, 0x40, 1, 0}, {0x00, {0xDC, 1, 1, 24, 1}}},
      {"start 2", {0xDC, 0x01, 0x40, 0, 2}, {0x00, {0xDC, 1, 0}}},
      {"CPU, none", {0xDC, 0x01, 0x41, 0, 0}, {0x00, {0xDC, 0, 0}}},
      {"both instance and start", {0xDC, 0x01, 0x40, 1, 1}, {0xCC, {}}},
      {"entity 30h", {0xDC, 0x01, 0x30, 0, 0}, {0xCC, {}}},
      {"sensor type 2", {0xDC, 0x02, 0x40, 0, 0}, {0xCC, {}}},
  };
  for (const Request& r : requests) EXPECT_EQ(Call(CmdDcmiGetTemperatureReadings, r.request), r.answer) << r.what;
}

TEST_F(Thermal, SdrChangesFollowTheTables) {
  TemperatureSensorTableInit();
  EXPECT_EQ(DCMITemperatureSensorTableDeleteRecord(0x0002), 0);
  EXPECT_EQ(Call(CmdDcmiGetThermalLimit, {0xDC, 0x37, 1}).cc, 0xCB);
  EXPECT_EQ(DCMITemperatureSensorTableDeleteRecord(0x0002), 1);

  uint8_t sdr[64] = {0x02, 0x00, 0x51, 0x01, 59, 0x20, 0x00, 0x01, 0x37, 0x01, 0, 0, 0x01, 0x01};
  sdr[34] = 0xFF;
  EXPECT_EQ(DCMITemperatureSensorTableAddRecord(sdr), 0);
  EXPECT_EQ(DCMITemperatureSensorTableAddRecord(sdr), 0) << "already present";
  EXPECT_EQ(Call(CmdDcmiGetTemperatureReadings, {0xDC, 0x01, 0x37, 0, 0}).data[1], 1) << "one instance, not two";
  sdr[12] = 0x02;
  EXPECT_EQ(DCMITemperatureSensorTableAddRecord(sdr), 1) << "not a temperature sensor";
  EXPECT_EQ(DCMITemperatureSensorTableRemoveAll(), 0);
  EXPECT_EQ(Call(CmdDcmiGetTemperatureReadings, {0xDC, 0x01, 0x37, 0, 0}).data, (Bytes{0xDC, 0, 0}));
  TemperatureSensorTableInit();
}

}  // namespace
