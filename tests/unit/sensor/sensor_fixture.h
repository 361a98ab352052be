// The board's sensor manager with its tables filled as the SDR initialization agent fills them: the inlet
// temperature (threshold sensor, host sensor table row 0) and the platform security sensor (discrete, row 6),
// and every event it logs recorded in place of the event receiver.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "drivers/sensors.h"
#include "platform/sensor_manager.h"
#include "services/sensor_manager.h"

using Event = std::array<uint8_t, 7>;

struct ThresholdSetup {
  uint8_t lnr, lc, lnc, unc, uc, unr;
  uint8_t positiveHysteresis, negativeHysteresis;
};

class SensorManagerFixture : public ::testing::Test {
 public:
  static constexpr uint16_t kTempSlot = 0;
  static constexpr uint16_t kSecuritySlot = 1;
  static constexpr uint16_t kTempTableRow = 0;
  static constexpr uint16_t kSecurityTableRow = 6;
  // Upper thresholds' going-high events: UNC offset 7, UC 9, UNR 11.
  static constexpr uint16_t kUpperGoingHigh = 0x0A80;
  static constexpr uint16_t kLowerGoingLow = 0x0015;

  void SetUp() override;
  void TearDown() override;

  static std::vector<Event>& Logged();
  // Moves the inlet temperature as Set Sensor Reading does.
  static uint8_t SetTemperature(uint8_t reading);

  void FillThresholdSlot(const ThresholdSetup& t);
};
