// The host sensor table: one row per sensor of the board, found by the sensor manager through its sensor
// number and LUN. The simulated analog sensors point at the board's drivers, the sensors kept inside the BMC
// at the library's records. The Watchdog 2 sensor has no reading the scanner could take states from (its record
// answers 0Fh where the scanner looks for states 8-14): it reports through the manager's events only.
#include "drivers/sensors.h"
#include "ipmistack/power.h"
#include "ipmistack/sel.h"
#include "ipmistack/sensor.h"

namespace {

constexpr uint8_t kLun0 = 0;
constexpr SensorTableEntry Row(uint8_t number, const SensorIOAPI* operations) {
  return {number, 0, 0, kLun0, 0, 0, 0, 0, number, operations, 0};
}

const SensorTableEntry kSensors[] = {
    Row(kBoardSensorInletTemp, &G_sBoardInletTempSensorAPI),
    Row(kBoardSensorVoltage12V, &G_sBoardVoltageSensorAPI),
    Row(kBoardSensorFan1, &G_sBoardFanSensorAPI),
    Row(kBoardSensorWatchdog, nullptr),
    Row(kBoardSensorPowerUnit, &G_sONCHIP_PowerUnit_IOSAPI),
    Row(kBoardSensorEventLogging, &G_sONCHIP_EventLogDisabled_IOSAPI),
    Row(kBoardSensorPlatformSecurity, &G_sONCHIP_PlatformSecurity_IOSAPI),
    Row(kBoardSensorSystemEvent, &G_sONCHIP_SystemEvent_IOSAPI),
};
constexpr SensorTableHeader kSensorHeader = {0, 0, static_cast<uint16_t>(std::size(kSensors)), 0};

}  // namespace

const SensorTableHeader* G_sIOSensorTableHeaderPtr = &kSensorHeader;
const SensorTableEntry* G_asSensorEntryPtr = kSensors;
