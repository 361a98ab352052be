// The board's simulated analog sensors: an inlet temperature that sits higher while the managed host is on,
// a 12 V rail and a fan whose speed follows the host's power. A reading is {flags, value, states 0-7}; Write sets
// the raw value the sensor reports from then on (Set Sensor Reading moves it), until the next Write.
#include "drivers/sensors.h"

#include <atomic>

#include "drivers/drivers.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kHostOn = 1;
constexpr uint8_t kReadingUnavailable = 0x20;

// Raw values as the board's SDRs scale them: 1 degree C, 0.1 V and 100 RPM per count.
struct SimulatedSensor {
  uint8_t hostOff;
  uint8_t hostOn;
  bool idleWhileHostOff;  // no reading while the host is off, as a stopped fan has none worth judging
  std::atomic<bool> overridden{false};
  std::atomic<uint8_t> overrideValue{0};
};

SimulatedSensor g_inletTemp{24, 31, false};
SimulatedSensor g_voltage12V{120, 121, false};
SimulatedSensor g_fan1{0, 54, true};

// The driver-private word of a sensor row names its simulated sensor.
SimulatedSensor* SensorOf(uint32_t driverWord) {
  switch (driverWord) {
    case kBoardSensorInletTemp:
      return &g_inletTemp;
    case kBoardSensorVoltage12V:
      return &g_voltage12V;
    case kBoardSensorFan1:
      return &g_fan1;
    default:
      return nullptr;
  }
}

uint32_t AnalogInit(uint16_t, uint16_t, uint32_t driverWord, const SensorTableEntry* entry) {
  return entry != nullptr && SensorOf(driverWord) != nullptr ? kOk : kFailed;
}

uint32_t AnalogRead(uint16_t, uint16_t, uint32_t driverWord, uint16_t, uint32_t, uint8_t* reading) {
  SimulatedSensor* sensor = SensorOf(driverWord);
  if (reading == nullptr || sensor == nullptr) return kFailed;
  const bool hostOn = BoardHostPowerState() == kHostOn;
  const bool overridden = sensor->overridden.load();
  reading[0] = !overridden && !hostOn && sensor->idleWhileHostOff ? kReadingUnavailable : 0;
  reading[1] = overridden ? sensor->overrideValue.load() : hostOn ? sensor->hostOn : sensor->hostOff;
  reading[2] = 0;
  return kOk;
}

uint32_t AnalogWrite(uint16_t, uint16_t, uint32_t driverWord, uint32_t, uint32_t, uint8_t* value) {
  SimulatedSensor* sensor = SensorOf(driverWord);
  if (value == nullptr || sensor == nullptr) return kFailed;
  sensor->overrideValue.store(*value);
  sensor->overridden.store(true);
  return kOk;
}

}  // namespace

const SensorIOAPI G_sBoardInletTempSensorAPI = {AnalogInit, AnalogRead, AnalogWrite};
const SensorIOAPI G_sBoardVoltageSensorAPI = {AnalogInit, AnalogRead, AnalogWrite};
const SensorIOAPI G_sBoardFanSensorAPI = {AnalogInit, AnalogRead, AnalogWrite};
