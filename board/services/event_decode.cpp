// The board's event decode library: a linear sensor's raw reading through the conversion factors of its full
// SDR, y = (M x + B 10^Bexp) 10^Rexp, with x read in the record's analog data format.
#include "platform/event_decode.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t kRecordType = 3;
constexpr uint32_t kUnits1 = 20;
constexpr uint32_t kLinearization = 23;
constexpr uint32_t kM = 24;
constexpr uint32_t kMTolerance = 25;
constexpr uint32_t kB = 26;
constexpr uint32_t kBAccuracy = 27;
constexpr uint32_t kExponents = 29;
constexpr uint8_t kFullSensorRecord = 0x01;
constexpr uint8_t kCompactSensorRecord = 0x02;
constexpr uint8_t kLinear = 0x00;
constexpr uint8_t kLinearizationMask = 0x7F;
constexpr int kScaled = 1;
constexpr int kNotScaled = 0;

int32_t TenBitSigned(uint8_t low, uint8_t highBits) {
  const int32_t value = low | (highBits >> 6) << 8;
  return value >= 0x200 ? value - 0x400 : value;
}

int32_t FourBitSigned(uint8_t nibble) { return nibble >= 8 ? nibble - 16 : nibble; }

double RawValue(uint8_t raw, uint8_t units1) {
  switch (units1 >> 6) {
    case 1:
      return (raw & 0x80) != 0 ? -static_cast<double>(static_cast<uint8_t>(~raw)) : raw;
    case 2:
      return static_cast<int8_t>(raw);
    default:
      return raw;
  }
}

}  // namespace

int QUPAScaleSensorValue(uint8_t raw, const uint8_t* sdr, int32_t* value, int32_t* fraction) {
  if (sdr == nullptr || value == nullptr || fraction == nullptr) return kNotScaled;
  if (sdr[kRecordType] == kCompactSensorRecord) {
    *value = raw;
    *fraction = 0;
    return kScaled;
  }
  if (sdr[kRecordType] != kFullSensorRecord || (sdr[kLinearization] & kLinearizationMask) != kLinear) return kNotScaled;
  const int32_t m = TenBitSigned(sdr[kM], sdr[kMTolerance]);
  const int32_t b = TenBitSigned(sdr[kB], sdr[kBAccuracy]);
  const int32_t rExp = FourBitSigned(sdr[kExponents] >> 4);
  const int32_t bExp = FourBitSigned(sdr[kExponents] & 0x0F);
  const double y = (m * RawValue(raw, sdr[kUnits1]) + b * std::pow(10.0, bExp)) * std::pow(10.0, rExp);
  const double hundredths = std::round(y * 100.0);
  *value = static_cast<int32_t>(std::trunc(hundredths / 100.0));
  *fraction = static_cast<int32_t>(hundredths - *value * 100.0);
  return kScaled;
}
