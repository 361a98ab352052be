// The board's sensors: their numbers (all on LUN 0; the board's SDRs describe the same numbers) and the
// handles of the simulated ones that Set Sensor Reading can move.
#pragma once

#include <cstdint>

#include "platform/device_table.h"

inline constexpr uint8_t kBoardSensorInletTemp = 0x01;         // threshold, degrees C
inline constexpr uint8_t kBoardSensorVoltage12V = 0x02;        // threshold, 0.1 V per count
inline constexpr uint8_t kBoardSensorFan1 = 0x03;              // threshold, 100 RPM per count
inline constexpr uint8_t kBoardSensorWatchdog = 0x04;          // Watchdog 2 (23h), kept inside the BMC
inline constexpr uint8_t kBoardSensorPowerUnit = 0x05;         // power unit (09h/6Fh), kept inside the BMC
inline constexpr uint8_t kBoardSensorEventLogging = 0x06;      // event logging disabled (10h), kept inside the BMC
inline constexpr uint8_t kBoardSensorPlatformSecurity = 0x07;  // platform security (06h), kept inside the BMC
inline constexpr uint8_t kBoardSensorSystemEvent = 0x08;       // system event (12h), kept inside the BMC

// The simulated analog sensors: the raw value a Read reports, moved by the sensor manager's Set Sensor
// Reading through the driver's Write (value byte = new raw reading).
extern const SensorIOAPI G_sBoardInletTempSensorAPI;
extern const SensorIOAPI G_sBoardVoltageSensorAPI;
extern const SensorIOAPI G_sBoardFanSensorAPI;
