// Get Temperature Readings, Set and Get Thermal Limit, and the thermal settings kept per inlet instance in
// the configuration framework.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "dcmi/temperature_tables.h"
#include "platform/config_framework.h"
#include "platform/event_decode.h"
#include "platform/sensor_manager.h"
#include "sdr/sdr_record.h"

namespace {

constexpr uint8_t kMaxReadings = 8;
constexpr uint8_t kInstanceReserved = 0x80;
constexpr uint8_t kActionsReserved = 0x9F;
constexpr uint8_t kCcExceptionTimeZero = 0x85;
constexpr uint8_t kCcLimitOutOfRange = 0x84;
constexpr uint8_t kReadingStatusMask = kReadingFlagScanningEnabled | kReadingFlagUnavailable;
constexpr uint32_t kThermalValueBytes = 4;
constexpr int32_t kMaxMagnitude = 0x7F;
constexpr uint8_t kSignBit = 0x80;
constexpr uint32_t kKeyBytes = 64;
constexpr uint32_t kPathBytes = 128;

bool IsInletEntity(uint8_t entity) {
  return entity == G_sInletTempSensorTable.pair.legacy || entity == G_sInletTempSensorTable.pair.current;
}

void ThermalKey(uint8_t entityId, uint8_t entityInstance, char (&key)[kKeyBytes]) {
  std::snprintf(key, sizeof key, "dcmi_thermal_info_id_%x_inst_%d", entityId, entityInstance);
}

// A temperature as DCMI carries it: sign bit and a magnitude of at most 127 degrees.
uint8_t SignMagnitude(int32_t value) {
  const int32_t magnitude = std::min(std::abs(value), kMaxMagnitude);
  return static_cast<uint8_t>(value < 0 ? kSignBit | magnitude : magnitude);
}

bool ScaledReading(const TemperatureInstance& instance, bool testStatus, uint8_t* out) {
  uint8_t reading[4] = {};
  if (SenMgrGetSensorReading(instance.sensorNumber, instance.lun, reading) != 0) return false;
  if (testStatus && (reading[1] & kReadingStatusMask) != kReadingFlagScanningEnabled) return false;
  int32_t value = 0;
  int32_t fraction = 0;
  if (QUPAScaleSensorValue(reading[0], instance.sdr, &value, &fraction) != 1) return false;
  *out = SignMagnitude(value);
  return true;
}

struct ReadingsRequest {
  uint8_t entity;
  uint8_t legacy;
  uint8_t instance;
  uint8_t instanceStart;
};

// The readings of every node of the entity (its own ID and its legacy form), as one list.
void CollectReadings(const TemperatureSensorTable& table, const ReadingsRequest& req, uint8_t* total,
                     ByteWriter& pairs) {
  const uint8_t start = req.instanceStart == 0 ? 1 : req.instanceStart;
  uint8_t count = 0;
  for (const TemperatureEntity& entity : table.entities) {
    if (entity.entityId != req.entity && entity.entityId != req.legacy) continue;
    *total = static_cast<uint8_t>(*total + entity.instances.size());
    for (const TemperatureInstance& i : entity.instances) {
      const bool wanted = req.instance == 0 ? i.entityInstance != 0 && i.entityInstance >= start && count < kMaxReadings
                                            : i.entityInstance == req.instance && count == 0;
      uint8_t value = 0;
      if (!wanted || !ScaledReading(i, req.instance == 0, &value)) continue;
      pairs.U8(value).U8(i.entityInstance);
      ++count;
    }
  }
}

}  // namespace

uint8_t CmdDcmiGetTemperatureReadings(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint8_t sensorType = in.U8();
  ReadingsRequest req{.entity = in.U8(), .legacy = 0, .instance = in.U8(), .instanceStart = in.U8()};
  if (group != kDcmiGroupExtension || sensorType != kSensorTypeTemperature) return kCcInvalidDataField;
  TemperatureSensorTable* table = TempTableOfEntity(req.entity);
  if (table == nullptr || (req.instance != 0 && req.instanceStart != 0)) return kCcInvalidDataField;
  req.legacy = table->pair.legacy;

  const TempTableLock lock(*table);
  if (!lock) return kCcBusy;
  uint8_t total = 0;
  uint8_t pairs[2 * kMaxReadings] = {};
  ByteWriter pairOut(pairs, sizeof pairs);
  CollectReadings(*table, req, &total, pairOut);
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(total).U8(static_cast<uint8_t>(pairOut.Size() / 2)).Bytes(pairOut.Written());
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

namespace {

struct ThermalSetting {
  uint8_t entityId;
  uint8_t entityInstance;
  uint8_t actions;
  uint8_t limit;
  uint16_t exceptionTime;
};

// Sets the instance's values under the table's mutex.
InletLookup ApplySetting(const ThermalSetting& s) {
  TemperatureSensorTable& table = G_sInletTempSensorTable;
  const TempTableLock lock(table);
  if (!lock) return InletLookup::kLockFailed;
  for (TemperatureEntity& entity : table.entities) {
    if (entity.entityId != s.entityId) continue;
    for (TemperatureInstance& i : entity.instances) {
      if (i.entityInstance != s.entityInstance) continue;
      i.exceptionActions = s.actions;
      i.thermalLimit = s.limit;
      i.exceptionTime = s.exceptionTime;
      return InletLookup::kFound;
    }
  }
  return InletLookup::kMissing;
}

uint8_t LookupFailure(InletLookup lookup) { return lookup == InletLookup::kLockFailed ? kCcBusy : kCcNotPresent; }

}  // namespace

uint8_t CmdDcmiSetThermalLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kRequestBytes = 7;
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const ThermalSetting s{.entityId = in.U8(),
                         .entityInstance = in.U8(),
                         .actions = in.U8(),
                         .limit = in.U8(),
                         .exceptionTime = in.U16Le()};
  if (group != kDcmiGroupExtension || !IsInletEntity(s.entityId)) return kCcInvalidDataField;
  if ((s.actions & kActionsReserved) != 0) return kCcInvalidDataField;
  if (request->CmdDataLen != kRequestBytes) return kCcReqDataLenInvalid;
  if (s.exceptionTime == 0) return kCcExceptionTimeZero;
  if ((s.entityInstance & kInstanceReserved) != 0) return kCcInvalidDataField;
  InletInstanceView inlet = {};
  const InletLookup found = GetInletTemperatureInst(s.entityId, s.entityInstance, &inlet);
  if (found != InletLookup::kFound) return LookupFailure(found);
  if (s.limit < inlet.minimumReading || s.limit > inlet.maximumReading) return kCcLimitOutOfRange;
  const InletLookup applied = ApplySetting(s);
  if (applied != InletLookup::kFound) return LookupFailure(applied);

  const uint8_t value[kThermalValueBytes] = {s.actions, s.limit, static_cast<uint8_t>(s.exceptionTime),
                                             static_cast<uint8_t>(s.exceptionTime >> 8)};
  char key[kKeyBytes];
  ThermalKey(s.entityId, s.entityInstance, key);
  if (yvo_config_set(key, value, sizeof value, 1) == 0) {
    LOG_TRACE(kLogBoth, kLogError, "[ERROR] yvo_config_set failed");
    return kCcUnspecified;
  }
  respData[0] = kDcmiGroupExtension;
  *respLen = 1;
  return kCcOk;
}

uint8_t CmdDcmiGetThermalLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint8_t entityId = in.U8();
  const uint8_t entityInstance = in.U8();
  if (group != kDcmiGroupExtension || !IsInletEntity(entityId) || (entityInstance & kInstanceReserved) != 0) {
    return kCcInvalidDataField;
  }
  InletInstanceView inlet = {};
  const InletLookup found = GetInletTemperatureInst(entityId, entityInstance, &inlet);
  if (found != InletLookup::kFound) return LookupFailure(found);
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(inlet.exceptionActions).U8(inlet.thermalLimit).U16Le(inlet.exceptionTime);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

void DCMILoadThermalInformation() {
  TemperatureSensorTable& table = G_sInletTempSensorTable;
  const TempTableLock lock(table);
  if (!lock) return;
  for (TemperatureEntity& entity : table.entities) {
    for (TemperatureInstance& i : entity.instances) {
      char key[kKeyBytes];
      ThermalKey(entity.entityId, i.entityInstance, key);
      char marker[kPathBytes];
      // The framework leaves this file beside a value stored with the persist flag.
      std::snprintf(marker, sizeof marker, "/flash/data0/yvo/persistent/dcmi_thermal_info_id_%x_inst_%d",
                    entity.entityId, i.entityInstance);
      if (access(marker, R_OK) != 0) continue;
      uint8_t value[kThermalValueBytes] = {};
      uint32_t length = sizeof value;
      if (yvo_config_get(key, value, &length) != 0 || length != sizeof value) continue;
      LOG_TRACE(kLogBoth, kLogInfo, "%s: yvo_config_get \" %s \"", "DCMILoadThermalInformation", key);
      i.exceptionActions = value[0];
      i.thermalLimit = value[1];
      i.exceptionTime = static_cast<uint16_t>(value[2] | value[3] << 8);
    }
  }
}
