// The bytes of a sensor data record that the controller reads: the record types, the positions of the fields
// in the sensor and locator records, the bits of the initialization byte and the reading types.
#pragma once

#include <cstdint>
#include <span>

// Record types.
inline constexpr uint8_t kSDRTypeFullSensor = 0x01;
inline constexpr uint8_t kSDRTypeCompactSensor = 0x02;
inline constexpr uint8_t kSDRTypeEventOnly = 0x03;
inline constexpr uint8_t kSDRTypeEntityAssoc = 0x10;
inline constexpr uint8_t kSDRTypeDeviceRelativeEntity = 0x11;
inline constexpr uint8_t kSDRTypeMgtCtrlLocator = 0x12;

// Byte positions, counted from the first byte of the record header.
namespace sdrpos {
inline constexpr uint32_t kRecordIdLow = 0;
inline constexpr uint32_t kRecordType = 3;
inline constexpr uint32_t kLength = 4;
inline constexpr uint32_t kOwnerId = 5;
inline constexpr uint32_t kOwnerLun = 6;
inline constexpr uint32_t kSensorNumber = 7;
inline constexpr uint32_t kEntityId = 8;
inline constexpr uint32_t kEntityInstance = 9;
inline constexpr uint32_t kDeviceSupport = 8;  // type 12h: device capabilities
inline constexpr uint32_t kInitialization = 10;
inline constexpr uint32_t kCapabilities = 11;
inline constexpr uint32_t kSensorType = 12;
inline constexpr uint32_t kEventReadingType = 13;
inline constexpr uint32_t kAssertionMask = 14;
inline constexpr uint32_t kDeassertionMask = 16;
inline constexpr uint32_t kReadingMask = 18;
inline constexpr uint32_t kUnits1 = 20;
inline constexpr uint32_t kShareCount = 23;     // compact: bits 3:0
inline constexpr uint32_t kLinearization = 23;  // full: bits 6:0
inline constexpr uint32_t kReadingFactors = 24;
inline constexpr uint32_t kDiscreteOem = 30;
inline constexpr uint32_t kNominalReading = 31;
inline constexpr uint32_t kMaximumReading = 34;
inline constexpr uint32_t kMinimumReading = 35;
inline constexpr uint32_t kUpperNonRecoverable = 36;
inline constexpr uint32_t kUpperCritical = 37;
inline constexpr uint32_t kUpperNonCritical = 38;
inline constexpr uint32_t kLowerNonRecoverable = 39;
inline constexpr uint32_t kLowerCritical = 40;
inline constexpr uint32_t kLowerNonCritical = 41;
inline constexpr uint32_t kPositiveHysteresis = 42;
inline constexpr uint32_t kNegativeHysteresis = 43;
inline constexpr uint32_t kThresholdOem = 46;
}  // namespace sdrpos

// Bits of the sensor initialization byte.
inline constexpr uint8_t kSDRInitSettable = 0x80;
inline constexpr uint8_t kSDRInitScanning = 0x40;
inline constexpr uint8_t kSDRInitEvents = 0x20;
inline constexpr uint8_t kSDRInitThresholds = 0x10;
inline constexpr uint8_t kSDRInitHysteresis = 0x08;
inline constexpr uint8_t kSDRInitSensorType = 0x04;
inline constexpr uint8_t kEventReadingThreshold = 0x01;
inline constexpr uint8_t kEventReadingSensorSpecific = 0x6F;
inline constexpr uint8_t kSensorTypeTemperature = 0x01;
inline constexpr uint8_t kSensorTypePowerUnit = 0x09;
inline constexpr uint8_t kSensorTypeWatchdog2 = 0x23;

// A byte of a record read into a buffer; 0 past the bytes the buffer holds.
inline uint8_t RecordByte(std::span<const uint8_t> record, uint32_t position) {
  return position < record.size() ? record[position] : 0;
}
inline uint16_t RecordU16(std::span<const uint8_t> record, uint32_t position) {
  return static_cast<uint16_t>(RecordByte(record, position) | RecordByte(record, position + 1) << 8);
}
