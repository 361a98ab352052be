// The board's own sensor: a temperature that sits higher while the managed host is on. A reading is
// {flags, value, state bits}; an upper threshold set through Write turns state bit 0 on when crossed.
#include <atomic>

#include "drivers/drivers.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kHostOn = 1;
constexpr uint8_t kDegreesHostOff = 24;
constexpr uint8_t kDegreesHostOn = 41;
constexpr uint8_t kAboveUpperThreshold = 0x01;

std::atomic<uint8_t> g_upperThreshold{0xFF};

uint32_t TemperatureInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry* entry) {
  return entry == nullptr ? kFailed : kOk;
}

uint32_t TemperatureRead(uint16_t, uint16_t, uint32_t, uint16_t, uint32_t, uint8_t* reading) {
  if (reading == nullptr) return kFailed;
  const uint8_t degrees = BoardHostPowerState() == kHostOn ? kDegreesHostOn : kDegreesHostOff;
  reading[0] = 0;
  reading[1] = degrees;
  reading[2] = degrees >= g_upperThreshold.load() ? kAboveUpperThreshold : 0;
  return kOk;
}

// The value byte is the new upper threshold.
uint32_t TemperatureWrite(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t* value) {
  if (value == nullptr) return kFailed;
  g_upperThreshold.store(*value);
  return kOk;
}

// config[0] receives the upper threshold in force.
uint32_t TemperatureConfig(uint16_t, uint16_t, uint32_t, uint8_t* config) {
  if (config == nullptr) return kFailed;
  config[0] = g_upperThreshold.load();
  return kOk;
}

}  // namespace

const SensorIOAPI G_sBoardTemperatureSensorAPI = {TemperatureInit, TemperatureRead, TemperatureWrite,
                                                  TemperatureConfig};
