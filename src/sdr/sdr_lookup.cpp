// Lookups over the SDRs for the sensor commands and the host: the record that defines a sensor, its reading
// factors and ID string, the settable sensors, and the mapping of SDR index to record ID.
#include <cstring>

#include "platform/sensor_manager.h"
#include "sdr/init_agent_internal.h"
#include "sdr/sdr.h"

namespace {

constexpr uint32_t kFound = 0;
constexpr uint32_t kNoRecord = 1;
constexpr uint32_t kNoSensor = 2;
constexpr uint32_t kUnreadable = 0xFF;
constexpr uint8_t kLinearizationMask = 0x7F;
constexpr uint8_t kLinear = 0;
constexpr uint16_t kNotFound = 0xFFFF;

struct IdStringOffset {
  uint8_t recordType;
  uint8_t offset;
};
constexpr IdStringOffset kIdStringOffsets[] = {
    {kSDRTypeFullSensor, 48},  {kSDRTypeCompactSensor, 32},        {kSDRTypeEventOnly, 17},
    {kSDRTypeEntityAssoc, 16}, {kSDRTypeDeviceRelativeEntity, 16}, {kSDRTypeMgtCtrlLocator, 16},
};

uint16_t SearchedRecords() {
  const uint16_t count = G_sSDRCtrlInfo.u16RecordCount.load();
  const uint16_t room = G_u16NumOfTotalSdrRecs.load();
  return count < room ? count : room;
}

// The record that defines the sensor, read into buffer; kFound, kNoRecord or kUnreadable. A sensor that no
// record names (a copy of a shared compact record, say) has no record of its own.
uint32_t ReadSensorRecord(uint8_t number, uint8_t lun, uint8_t (&buffer)[kSDRParseBufferBytes]) {
  const std::lock_guard lock(SDRListsLock());
  if (!SDRListsAllocated()) return kNoRecord;
  const uint16_t searched = SearchedRecords();
  for (uint16_t i = 0; i < searched; ++i) {
    if (G_au8SDRSenNumList[i] != number || G_au8SDRSenLUNList[i] != lun) continue;
    return qorv_sdr_get_entry_byindex(0, i, sizeof buffer, buffer) == 0 ? kFound : kUnreadable;
  }
  return kNoRecord;
}

}  // namespace

uint32_t GetSenReadingFactors(uint8_t sensorNum, uint8_t lun, SenReadingFactors* out) {
  if (SenMgrSensorNumToSlotIndex(sensorNum, lun) == kSenMgrNoSlot) return kNoSensor;
  uint8_t buffer[kSDRParseBufferBytes] = {};
  const uint32_t found = ReadSensorRecord(sensorNum, lun, buffer);
  if (found != kFound) return found;
  const std::span<const uint8_t> record(buffer);
  if (RecordByte(record, sdrpos::kRecordType) != kSDRTypeFullSensor ||
      (RecordByte(record, sdrpos::kLinearization) & kLinearizationMask) == kLinear) {
    return kNoRecord;
  }
  *out = {RecordByte(record, sdrpos::kReadingFactors),     RecordByte(record, sdrpos::kReadingFactors + 1),
          RecordByte(record, sdrpos::kReadingFactors + 2), RecordByte(record, sdrpos::kReadingFactors + 3),
          RecordByte(record, sdrpos::kReadingFactors + 4), RecordByte(record, sdrpos::kReadingFactors + 5)};
  return kFound;
}

uint32_t GetSenString(uint8_t sensorNum, uint8_t lun, uint8_t out[kSenStringBytes]) {
  if (SenMgrSensorNumToSlotIndex(sensorNum, lun) == kSenMgrNoSlot) return kNoSensor;
  uint8_t buffer[kSDRParseBufferBytes] = {};
  if (ReadSensorRecord(sensorNum, lun, buffer) != kFound) return kUnreadable;
  const uint8_t type = buffer[sdrpos::kRecordType];
  // Only the record's own bytes: a short ID string is followed by zeros, not by the CRC.
  const uint32_t recordBytes = kSDRRecordHeaderBytes + buffer[sdrpos::kLength];
  const std::span<const uint8_t> record(buffer, recordBytes < sizeof buffer ? recordBytes : sizeof buffer);
  for (const IdStringOffset& row : kIdStringOffsets) {
    if (row.recordType != type) continue;
    for (uint32_t i = 0; i < kSenStringBytes; ++i) out[i] = RecordByte(record, row.offset + i);
    return kFound;
  }
  return kUnreadable;
}

bool SDRIsSensorSettable(uint8_t sensorNum, uint8_t lun) {
  if (lun > 3) return false;
  const std::lock_guard lock(SDRListsLock());
  const uint8_t bits = G_au8SensorSettableTable[lun * kSDRSettableBytesPerLUN + sensorNum / 8];
  return (bits & (1u << (sensorNum % 8))) != 0;
}

uint16_t SearchSDRMappingTable(uint16_t value, uint8_t direction) {
  const std::lock_guard lock(SDRListsLock());
  const uint16_t count = G_sSDRCtrlInfo.u16RecordCount.load();
  if (G_psSDRRecTable == nullptr || count == 0) return kNotFound;
  const uint16_t visited = count < G_u16SDRRecTableCount ? count : G_u16SDRRecTableCount;
  for (uint16_t i = 0; i < visited; ++i) {
    const SDRRecMapNode& node = G_psSDRRecTable[i];
    if (direction == kSDRMapRecordIDToIndex) {
      if (node.u16RecordID == value) return static_cast<uint16_t>(node.u16Index + 1);
    } else if (node.u16Index + 1u == value) {
      return node.u16RecordID;
    }
  }
  return kNotFound;
}

uint16_t SearchUnusedSDRID() {
  const std::lock_guard lock(SDRListsLock());
  const uint16_t count = G_sSDRCtrlInfo.u16RecordCount.load();
  const uint16_t maximum = G_u16NumOfTotalSdrRecs.load();
  if (maximum == 0 || count == maximum) return kNotFound;
  if (count == 0) return 1;
  if (G_psSDRRecTable == nullptr || G_u16SDRRecTableCount < count) return kNotFound;
  for (uint32_t id = 1; id <= maximum; ++id) {
    bool taken = false;
    for (uint16_t i = 0; i < count && !taken; ++i) taken = G_psSDRRecTable[i].u16RecordID == id;
    if (!taken) return static_cast<uint16_t>(id);
  }
  return kNotFound;
}

bool GetSDROffset(uint16_t index, uint16_t* offset) {
  const std::lock_guard lock(SDRListsLock());
  if (G_au16SDROffset == nullptr || index >= SearchedRecords()) return false;
  *offset = G_au16SDROffset[index];
  return true;
}
