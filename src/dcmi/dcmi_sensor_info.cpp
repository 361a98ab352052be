// Get DCMI Sensor Info: the record IDs of the temperature sensors of an entity, read from the SDR store.
#include "core/byte_io.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "dcmi/temperature_tables.h"
#include "platform/sdr_store.h"
#include "sdr/sdr_record.h"

namespace {

constexpr uint8_t kMaxRecordIds = 8;
constexpr uint8_t kCcSdrReadFailed = 0x01;
constexpr uint32_t kSdrBytes = 64;

// The legacy form of a temperature entity ID, or 0 for one that DCMI does not name.
uint8_t LegacyEntity(uint8_t entity) {
  const TemperatureSensorTable* table = TempTableOfEntity(entity);
  return table != nullptr ? table->pair.legacy : 0;
}

struct SensorInfoRequest {
  uint8_t sensorType;
  uint8_t entity;
  uint8_t legacy;
  uint8_t instance;
  uint8_t instanceStart;
};

bool Counts(const SensorInfoRequest& req, std::span<const uint8_t> sdr) {
  const uint8_t type = RecordByte(sdr, sdrpos::kRecordType);
  const uint8_t entity = RecordByte(sdr, sdrpos::kEntityId);
  return (type == kSDRTypeFullSensor || type == kSDRTypeCompactSensor) &&
         RecordByte(sdr, sdrpos::kSensorType) == req.sensorType &&
         RecordByte(sdr, sdrpos::kEventReadingType) == kEventReadingThreshold &&
         (entity == req.entity || entity == req.legacy);
}

// Positions among the counted records start at 1; with no instance named the ones after the start go out.
bool Reported(const SensorInfoRequest& req, std::span<const uint8_t> sdr, uint8_t position, uint8_t reported) {
  if (req.instance == 0) return position > req.instanceStart && reported < kMaxRecordIds;
  return RecordByte(sdr, sdrpos::kEntityInstance) == req.instance && reported == 0;
}

}  // namespace

uint8_t CmdDcmiGetDcmiSensorInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  SensorInfoRequest req{
      .sensorType = in.U8(), .entity = in.U8(), .legacy = 0, .instance = in.U8(), .instanceStart = in.U8()};
  req.legacy = LegacyEntity(req.entity);
  if (group != kDcmiGroupExtension || req.sensorType != kSensorTypeTemperature || req.legacy == 0 ||
      (req.instance != 0 && req.instanceStart != 0)) {
    return kCcInvalidDataField;
  }

  uint8_t ids[2 * kMaxRecordIds] = {};
  ByteWriter idOut(ids, sizeof ids);
  uint8_t total = 0;
  uint8_t reported = 0;
  const uint16_t records = qorv_sdr_rec_count();
  for (uint16_t index = 0; index < records; ++index) {
    uint8_t sdr[kSdrBytes] = {};
    if (qorv_sdr_get_entry_byindex(0, index, sizeof sdr, sdr) != 0) return kCcSdrReadFailed;
    if (!Counts(req, sdr)) continue;
    ++total;
    if (!Reported(req, sdr, total, reported)) continue;
    idOut.U16Le(RecordU16(sdr, sdrpos::kRecordIdLow));
    ++reported;
  }
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(total).U8(reported).Bytes(idOut.Written());
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
