// Sensor/Event commands that read and change sensors: each checks its request bytes, names the sensor by its
// number and the LUN the request was addressed to, asks the sensor manager and lays out its answer.
#include "sensor/sensor_commands.h"

#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "platform/sensor_manager.h"
#include "sensor/sensor_request.h"

uint8_t CmdSetSensorHysteresis(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  ByteReader in = SensorRequestData(request);
  const uint8_t sensor = in.U8();
  const uint8_t mask = in.U8();
  const uint8_t positive = in.U8();
  const uint8_t negative = in.U8();
  if (sensor == kNoSensorNumber || mask != kHysteresisMaskAll) return kCcInvalidDataField;
  return SenMgrSetHyst(sensor, SensorRequestLun(request), mask, positive, negative);
}

uint8_t CmdGetSensorHysteresis(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in = SensorRequestData(request);
  const uint8_t sensor = in.U8();
  const uint8_t mask = in.U8();
  if (sensor == kNoSensorNumber || mask != kHysteresisMaskAll) return kCcInvalidDataField;
  const uint8_t cc = SenMgrGetHyst(sensor, SensorRequestLun(request), mask, &respData[0], &respData[1]);
  if (cc == kCcOk) *respLen = 2;
  return cc;
}

uint8_t CmdSetSensorThresholds(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  constexpr uint8_t kReservedMaskBits = 0xC0;
  *respLen = 0;
  ByteReader in = SensorRequestData(request);
  const uint8_t sensor = in.U8();
  const uint8_t mask = in.U8();
  uint8_t thresholds[kThresholdCount] = {};
  in.CopyTo(thresholds);
  if (sensor == kNoSensorNumber || (mask & kReservedMaskBits) != 0) return kCcInvalidDataField;
  return SenMgrSetThrs(sensor, SensorRequestLun(request), mask, thresholds);
}

uint8_t CmdGetSensorThresholds(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t sensor = SensorRequestData(request).U8();
  if (sensor == kNoSensorNumber) return kCcInvalidDataField;
  const uint8_t cc = SenMgrGetThrs(sensor, SensorRequestLun(request), &respData[0], &respData[1]);
  if (cc == kCcOk) *respLen = 1 + kThresholdCount;
  return cc;
}

uint8_t CmdSetSensorEventEnable(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  constexpr uint8_t kReservedOperationBits = 0x0F;
  constexpr uint8_t kEnableOperationMask = 0x30;
  *respLen = 0;
  const EventMaskRequest r = ParseEventMaskRequest(request);
  if (r.sensor == kNoSensorNumber || (r.operation & kReservedOperationBits) != 0 ||
      (r.operation & kEnableOperationMask) == kEnableOperationMask) {
    return kCcInvalidDataField;
  }
  if (!EventMaskLengthValid(request)) return kCcReqDataLenInvalid;
  const uint8_t lun = SensorRequestLun(request);
  const uint8_t sensorClass = SenMgrIsSensorClassDiscrete(r.sensor, lun);
  if (sensorClass != kSensorClassThreshold && sensorClass != kSensorClassDiscrete) return sensorClass;
  if (!EventMaskHighBytesValid(request, r, sensorClass)) return kCcInvalidDataField;
  return SenMgrSetEvEnable(r.sensor, lun, r.operation, r.assertion, r.deassertion);
}

uint8_t CmdRearmSensorEvents(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  constexpr uint8_t kReservedRearmBits = 0x7F;
  *respLen = 0;
  if (!EventMaskLengthValid(request)) return kCcReqDataLenInvalid;
  const EventMaskRequest r = ParseEventMaskRequest(request);
  if (r.sensor == kNoSensorNumber || (r.operation & kReservedRearmBits) != 0) return kCcInvalidDataField;
  const uint8_t lun = SensorRequestLun(request);
  const uint8_t sensorClass = SenMgrIsSensorClassDiscrete(r.sensor, lun);
  if (sensorClass != kSensorClassThreshold && sensorClass != kSensorClassDiscrete) return sensorClass;
  if (!EventMaskHighBytesValid(request, r, sensorClass)) return kCcInvalidDataField;
  return SenMgrRearmEv(r.sensor, lun, r.operation, r.assertion, r.deassertion);
}

uint8_t CmdGetSensorEventEnable(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kEventMessagesEnabled = 0x80;
  *respLen = 0;
  const uint8_t sensor = SensorRequestData(request).U8();
  if (sensor == kNoSensorNumber) return kCcInvalidDataField;
  uint8_t flags = 0;
  uint16_t assertion = 0;
  uint16_t deassertion = 0;
  const uint8_t cc = SenMgrGetEvEnable(sensor, SensorRequestLun(request), &flags, &assertion, &deassertion);
  if (cc != kCcOk) return cc;
  ByteWriter out(respData, kEventMaskResponseBytes);
  out.U8(flags);
  if ((flags & kEventMessagesEnabled) != 0) out.U16Le(assertion).U16Le(deassertion);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdGetSensorEventStatus(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kShortestAnswer = 2;
  *respLen = 0;
  const uint8_t sensor = SensorRequestData(request).U8();
  if (sensor == kNoSensorNumber) return kCcInvalidDataField;
  uint8_t flags = 0;
  uint16_t assertion = 0;
  uint16_t deassertion = 0;
  const uint8_t cc = SenMgrGetEvStat(sensor, SensorRequestLun(request), &flags, &assertion, &deassertion);
  if (cc != kCcOk) return cc;
  ByteWriter(respData, kEventMaskResponseBytes).U8(flags).U16Le(assertion).U16Le(deassertion);
  uint8_t length = kEventMaskResponseBytes;
  while (length > kShortestAnswer && respData[length - 1] == 0) --length;
  *respLen = length;
  return kCcOk;
}

uint8_t CmdGetSensorReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kMostReadingBytes = 4;
  *respLen = 0;
  const uint8_t sensor = SensorRequestData(request).U8();
  if (sensor == kNoSensorNumber) return kCcInvalidDataField;
  uint8_t record[1 + kMostReadingBytes] = {};
  const uint8_t cc = SenMgrGetReading(sensor, SensorRequestLun(request), record);
  if (cc != kCcOk) return cc;
  const uint8_t length = record[0] <= kMostReadingBytes ? record[0] : kMostReadingBytes;
  for (uint8_t i = 0; i < length; ++i) respData[i] = record[1 + i];
  *respLen = length;
  return kCcOk;
}

uint8_t CmdGetSensorType(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kTypeBytes = 2;
  *respLen = 0;
  const uint8_t sensor = SensorRequestData(request).U8();
  if (sensor == kNoSensorNumber) return kCcInvalidDataField;
  const uint8_t cc = SenMgrGetType(sensor, SensorRequestLun(request), respData);
  if (cc == kCcOk) *respLen = kTypeBytes;
  return cc;
}
