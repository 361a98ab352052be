// The board's shipped SDRs, written out field by field: a management controller locator, full records for
// the three analog sensors (inlet temperature, 12 V, fan) and compact records for the sensors kept inside the
// BMC (Watchdog 2, power unit, event logging, platform security, system event). Sensor numbers are the sensor
// table's.
#include "sdrs.h"

#include <cstring>
#include <initializer_list>

#include "drivers/sensors.h"

namespace {

constexpr uint8_t kSDRVersion = 0x51;
constexpr uint8_t kTypeFullSensor = 0x01;
constexpr uint8_t kTypeCompactSensor = 0x02;
constexpr uint8_t kTypeMgtCtrlLocator = 0x12;
constexpr uint8_t kTypeOEM = 0xC0;
constexpr uint8_t kBMCAddress = 0x20;
constexpr uint8_t kIdTypeAscii8 = 0xC0;  // 8-bit ASCII + Latin-1, length in bits 4:0
constexpr uint8_t kMaxIdBytes = 16;

// Entities.
constexpr uint8_t kEntitySystemBoard = 0x07;
constexpr uint8_t kEntityFan = 0x1D;
constexpr uint8_t kEntityPowerUnit = 0x15;
constexpr uint8_t kEntityMgmtModule = 0x06;
constexpr uint8_t kEntityAirInlet = 0x37;

// Sensor types and event/reading types.
constexpr uint8_t kSensorTemperature = 0x01;
constexpr uint8_t kSensorVoltage = 0x02;
constexpr uint8_t kSensorFan = 0x04;
constexpr uint8_t kSensorPlatformSecurity = 0x06;
constexpr uint8_t kSensorPowerUnit = 0x09;
constexpr uint8_t kSensorEventLogging = 0x10;
constexpr uint8_t kSensorSystemEvent = 0x12;
constexpr uint8_t kSensorWatchdog2 = 0x23;
constexpr uint8_t kReadingThreshold = 0x01;
constexpr uint8_t kReadingSensorSpecific = 0x6F;

// Units.
constexpr uint8_t kUnitDegreesC = 1;
constexpr uint8_t kUnitVolts = 4;
constexpr uint8_t kUnitRPM = 18;

// Sensor initialization: settable, init scanning/events/thresholds/hysteresis/type, events and scanning on.
constexpr uint8_t kInitAnalog = 0xFF;
// Not settable and no thresholds: init scanning/events/type, events and scanning on.
constexpr uint8_t kInitDiscrete = 0x67;
// Capabilities: auto re-arm, hysteresis settable, thresholds settable, per-event enables.
constexpr uint8_t kCapsAnalog = 0x69;
// Capabilities: auto re-arm, per-event enables.
constexpr uint8_t kCapsDiscrete = 0x41;

// Device capabilities of the controller: chassis, event receiver, FRU inventory, SEL, SDR repository, sensors.
constexpr uint8_t kDeviceSupport = 0x9F;

// Thresholds, as bits of the readable/settable mask: lower non-critical, critical, non-recoverable, then upper.
enum Threshold : uint8_t { kLNC = 0x01, kLC = 0x02, kLNR = 0x04, kUNC = 0x08, kUC = 0x10, kUNR = 0x20 };

// Assertion events of a threshold sensor: the going-low event of each lower and going-high of each upper
// threshold (IPMI v2.0 threshold event offsets 0, 2, 4, 7, 9, 11).
uint16_t ThresholdEvents(uint8_t thresholds) {
  uint16_t events = 0;
  if (thresholds & kLNC) events |= 1u << 0;
  if (thresholds & kLC) events |= 1u << 2;
  if (thresholds & kLNR) events |= 1u << 4;
  if (thresholds & kUNC) events |= 1u << 7;
  if (thresholds & kUC) events |= 1u << 9;
  if (thresholds & kUNR) events |= 1u << 11;
  return events;
}

struct AnalogSensor {
  uint8_t number;
  uint8_t entity;
  uint8_t sensorType;
  uint8_t unit;
  uint8_t m;         // reading = M x raw x 10^R
  int8_t resultExp;  // R
  uint8_t nominal;
  uint8_t thresholds;  // Threshold bits in force
  uint8_t unr, uc, unc, lnr, lc, lnc;
  uint8_t hysteresis;
  const char* name;
};

struct DiscreteSensor {
  uint8_t number;
  uint8_t entity;
  uint8_t sensorType;
  uint16_t events;  // sensor-specific offsets the sensor can assert
  const char* name;
  bool readOnly = false;  // its states are read, never sent as events
};

class RecordBuilder {
 public:
  RecordBuilder(uint16_t id, uint8_t type)
      : bytes_{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), kSDRVersion, type, 0} {}
  RecordBuilder& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  RecordBuilder& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  RecordBuilder& Bytes(std::initializer_list<uint8_t> values) {
    bytes_.insert(bytes_.end(), values);
    return *this;
  }
  RecordBuilder& Id(const char* name) {
    const size_t length = std::min<size_t>(std::strlen(name), kMaxIdBytes);
    U8(static_cast<uint8_t>(kIdTypeAscii8 | length));
    for (size_t i = 0; i < length; ++i) U8(static_cast<uint8_t>(name[i]));
    return *this;
  }
  BoardSDRRecord Done() {
    bytes_[4] = static_cast<uint8_t>(bytes_.size() - 5);
    return bytes_;
  }

 private:
  BoardSDRRecord bytes_;
};

BoardSDRRecord ControllerLocator(uint16_t id) {
  return RecordBuilder(id, kTypeMgtCtrlLocator)
      .Bytes({kBMCAddress, 0, 0})        // 5-7: device slave address, channel 0, no power or init notification
      .Bytes({kDeviceSupport})           // 8: device capabilities
      .Bytes({0, 0, 0})                  // 9-11: reserved
      .Bytes({kEntityMgmtModule, 1, 0})  // 12-14: entity ID and instance, OEM
      .Id("BMC")                         // 15: ID string
      .Done();
}

BoardSDRRecord FullSensor(uint16_t id, const AnalogSensor& s) {
  const uint16_t events = ThresholdEvents(s.thresholds);
  const uint8_t lower = s.thresholds & (kLNC | kLC | kLNR);
  const uint8_t upper = static_cast<uint8_t>((s.thresholds & (kUNC | kUC | kUNR)) >> 3);
  const uint8_t exponents = static_cast<uint8_t>((s.resultExp & 0x0F) << 4);  // R, then B exponent 0
  return RecordBuilder(id, kTypeFullSensor)
      .Bytes({kBMCAddress, 0, s.number})                             // 5-7: owner, LUN, sensor number
      .Bytes({s.entity, 1})                                          // 8-9: entity
      .Bytes({kInitAnalog, kCapsAnalog})                             // 10-11: initialization, capabilities
      .Bytes({s.sensorType, kReadingThreshold})                      // 12-13
      .U16(static_cast<uint16_t>(events | lower << 12))              // 14-15: assertions, lower comparisons
      .U16(static_cast<uint16_t>(events | upper << 12))              // 16-17: deassertions, upper comparisons
      .U16(static_cast<uint16_t>(s.thresholds << 8 | s.thresholds))  // 18-19: settable, readable
      .Bytes({0, s.unit, 0})                 // 20-22: unsigned, no rate; base unit; no modifier unit
      .Bytes({0})                            // 23: linear
      .Bytes({s.m, 0, 0, 0, 0, exponents})   // 24-29: M, tolerance, B, accuracy, exponents
      .Bytes({0x01, s.nominal, 0xFF, 0x00})  // 30-33: nominal given, nominal, normal maximum, minimum
      .Bytes({0xFF, 0x00})                   // 34-35: sensor maximum, minimum
      .Bytes({s.unr, s.uc, s.unc})           // 36-38: upper thresholds
      .Bytes({s.lnr, s.lc, s.lnc})           // 39-41: lower thresholds
      .Bytes({s.hysteresis, s.hysteresis})   // 42-43: positive and negative hysteresis
      .Bytes({0, 0, 0})                      // 44-46: reserved, OEM
      .Id(s.name)                            // 47: ID string
      .Done();
}

BoardSDRRecord CompactSensor(uint16_t id, const DiscreteSensor& s) {
  return RecordBuilder(id, kTypeCompactSensor)
      .Bytes({kBMCAddress, 0, s.number})              // 5-7: owner, LUN, sensor number
      .Bytes({s.entity, 1})                           // 8-9: entity
      .Bytes({kInitDiscrete, kCapsDiscrete})          // 10-11: initialization, capabilities
      .Bytes({s.sensorType, kReadingSensorSpecific})  // 12-13
      .U16(s.readOnly ? 0 : s.events)                 // 14-15: assertions
      .U16(0)                                         // 16-17: no deassertions
      .U16(s.events)                                  // 18-19: readable states
      .Bytes({0xC0, 0, 0})                            // 20-22: no analog reading, no units
      .Bytes({0x01, 0})                               // 23-24: one sensor, no sharing
      .Bytes({0, 0})                                  // 25-26: no hysteresis
      .Bytes({0, 0, 0, 0})                            // 27-30: reserved, OEM
      .Id(s.name)                                     // 31: ID string
      .Done();
}

constexpr AnalogSensor kAnalogSensors[] = {
    // 1 degree C per count.
    {kBoardSensorInletTemp, kEntityAirInlet, kSensorTemperature, kUnitDegreesC, 1, 0, 25, kUNC | kUC | kUNR, 50, 45, 40,
     0, 0, 0, 2, "Inlet Temp"},
    // 0.1 V per count: 12.0 V reads 120.
    {kBoardSensorVoltage12V, kEntitySystemBoard, kSensorVoltage, kUnitVolts, 1, -1, 120, kLNC | kLC | kUNC | kUC, 0,
     132, 126, 0, 108, 114, 1, "12V"},
    // 100 RPM per count.
    {kBoardSensorFan1, kEntityFan, kSensorFan, kUnitRPM, 100, 0, 60, kLNC | kLC, 0, 0, 0, 0, 10, 15, 1, "Fan 1"},
};

constexpr DiscreteSensor kDiscreteSensors[] = {
    // Timer expired, hard reset, power down, power cycle, timer interrupt.
    {kBoardSensorWatchdog, kEntityMgmtModule, kSensorWatchdog2, 0x010F, "Watchdog"},
    // Power off / down, power cycle, AC lost.
    {kBoardSensorPowerUnit, kEntityPowerUnit, kSensorPowerUnit, 0x0013, "Power Unit"},
    // Logging disabled (three kinds), log cleared, SEL full, SEL almost full.
    {kBoardSensorEventLogging, kEntityMgmtModule, kSensorEventLogging, 0x003F, "Event Log"},
    // Front panel lockout, pre-boot and out-of-band password violations, network violations.
    {kBoardSensorPlatformSecurity, kEntityMgmtModule, kSensorPlatformSecurity, 0x003F, "Security"},
    // PEF Action. PEF logs its own record of each action, so the sensor only shows it when read.
    {kBoardSensorSystemEvent, kEntityMgmtModule, kSensorSystemEvent, 0x0010, "System Event", true},
};

// The node manager record: where the Management Engine sits on the IPMB (channel 0, LUN 0).
BoardSDRRecord NodeManagerRecord(uint16_t id) {
  return RecordBuilder(id, kTypeOEM)
      .Bytes({0x57, 0x01, 0x00})          // 5-7: manufacturer ID 000157h
      .U8(0x0D)                           // 8: record subtype, node manager
      .U8(0x01)                           // 9: record version
      .U8(kBoardManagementEngineAddress)  // 10: its slave address
      .Bytes({0x00, 0x00})                // 11-12: channel, LUN
      .Done();
}

}  // namespace

std::vector<BoardSDRRecord> BoardShippedSDRs() {
  std::vector<BoardSDRRecord> records;
  uint16_t id = 1;
  records.push_back(ControllerLocator(id++));
  for (const AnalogSensor& s : kAnalogSensors) records.push_back(FullSensor(id++, s));
  for (const DiscreteSensor& s : kDiscreteSensors) records.push_back(CompactSensor(id++, s));
  records.push_back(NodeManagerRecord(id++));
  return records;
}
