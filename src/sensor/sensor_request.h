// Reading the request of a sensor command: the sensor is named by request byte 0 and by the LUN the request
// was addressed to; the event-enable and re-arm requests carry up to four mask bytes after their flags.
#pragma once

#include <cstdint>

#include "core/byte_io.h"
#include "ipmistack/records.h"

inline constexpr uint8_t kNoSensorNumber = 0xFF;
inline constexpr uint8_t kHysteresisMaskAll = 0xFF;
inline constexpr uint8_t kThresholdCount = 6;
inline constexpr uint8_t kEventMaskResponseBytes = 5;  // flags, assertion (LSB first), deassertion
inline constexpr uint8_t kSensorClassThreshold = 0;
inline constexpr uint8_t kSensorClassDiscrete = 1;

inline ByteReader SensorRequestData(const IPMIMsg* request) {
  return ByteReader(request->CmdData, request->CmdDataLen);
}
inline uint8_t SensorRequestLun(const IPMIMsg* request) { return static_cast<uint8_t>(request->NetFnLUN & 0x03); }

// Sensor, flags byte, then the masks; bytes the request does not carry count as 00h.
struct EventMaskRequest {
  uint8_t sensor;
  uint8_t operation;
  uint16_t assertion;
  uint16_t deassertion;
};

inline EventMaskRequest ParseEventMaskRequest(const IPMIMsg* request) {
  ByteReader in = SensorRequestData(request);
  EventMaskRequest r{};
  r.sensor = in.U8();
  r.operation = in.U8();
  uint8_t masks[4] = {};
  for (uint8_t& b : masks) b = in.Remaining() > 0 ? in.U8() : 0;
  r.assertion = static_cast<uint16_t>(masks[0] | masks[1] << 8);
  r.deassertion = static_cast<uint16_t>(masks[2] | masks[3] << 8);
  return r;
}

inline bool EventMaskLengthValid(const IPMIMsg* request) {
  constexpr uint8_t kShortest = 2;
  constexpr uint8_t kLongest = 6;
  return request->CmdDataLen >= kShortest && request->CmdDataLen <= kLongest;
}

// A threshold sensor has events for offsets 0-11 only, a discrete one for 0-14: a high mask byte may not name
// the others. Only the high bytes the request carries are checked.
inline bool EventMaskHighBytesValid(const IPMIMsg* request, const EventMaskRequest& r, uint8_t sensorClass) {
  constexpr uint8_t kAssertionHighCarried = 4;
  constexpr uint8_t kDeassertionHighCarried = 6;
  const uint8_t forbidden = sensorClass == kSensorClassThreshold ? 0xF0 : 0x80;
  const auto assertionHigh = static_cast<uint8_t>(r.assertion >> 8);
  const auto deassertionHigh = static_cast<uint8_t>(r.deassertion >> 8);
  if (request->CmdDataLen >= kAssertionHighCarried && (assertionHigh & forbidden) != 0) return false;
  if (request->CmdDataLen >= kDeassertionHighCarried && (deassertionHigh & forbidden) != 0) return false;
  return true;
}
