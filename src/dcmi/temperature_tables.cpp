// The temperature tables: built from the SDR repository at start, then kept in step with SDR adds, deletes
// and clears; lookups of inlet instances copy what the caller needs while the table's mutex is held.
#include "dcmi/temperature_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "platform/sdr_store.h"
#include "sdr/sdr_record.h"

TemperatureSensorTable G_sInletTempSensorTable{.pair = {G_aInletTempSensorEntityID[0], G_aInletTempSensorEntityID[1]},
                                               .entityCount = 0,
                                               .entityIds = {},
                                               .entities = {},
                                               .lock = PTHREAD_MUTEX_INITIALIZER};
TemperatureSensorTable G_sCPUTempSensorTable{.pair = {G_aCPUTempSensorEntityID[0], G_aCPUTempSensorEntityID[1]},
                                             .entityCount = 0,
                                             .entityIds = {},
                                             .entities = {},
                                             .lock = PTHREAD_MUTEX_INITIALIZER};
TemperatureSensorTable G_sBaseboardTempSensorTable{
    .pair = {G_aBaseboardTempSensorEntityID[0], G_aBaseboardTempSensorEntityID[1]},
    .entityCount = 0,
    .entityIds = {},
    .entities = {},
    .lock = PTHREAD_MUTEX_INITIALIZER};
TemperatureSensorTable* const G_psTempSensorTableList[] = {&G_sInletTempSensorTable, &G_sCPUTempSensorTable,
                                                           &G_sBaseboardTempSensorTable, nullptr};

namespace {

TemperatureInstance InstanceOf(const uint8_t* sdr) {
  const std::span<const uint8_t> record(sdr, kTempSdrBytes);
  TemperatureInstance instance;
  instance.recordId = RecordU16(record, sdrpos::kRecordIdLow);
  instance.sensorNumber = record[sdrpos::kSensorNumber];
  instance.lun = record[sdrpos::kOwnerLun] & kLunMask;
  instance.sensorType = record[sdrpos::kSensorType];
  instance.entityInstance = record[sdrpos::kEntityInstance];
  instance.maximumReading = record[sdrpos::kMaximumReading];
  instance.minimumReading = record[sdrpos::kMinimumReading];
  std::memcpy(instance.sdr, sdr, kTempSdrBytes);
  return instance;
}

TemperatureEntity& EntityNodeLocked(TemperatureSensorTable& table, uint8_t entityId) {
  for (TemperatureEntity& entity : table.entities) {
    if (entity.entityId == entityId) return entity;
  }
  table.entities.push_back(TemperatureEntity{.entityId = entityId, .instances = {}});
  table.entityIds[table.entityCount] = entityId;
  ++table.entityCount;
  return table.entities.back();
}

uint8_t AddToTable(TemperatureSensorTable& table, const uint8_t* sdr) {
  const TempTableLock lock(table);
  if (!lock) return kTempTableAddFailed;
  const TemperatureInstance instance = InstanceOf(sdr);
  try {
    TemperatureEntity& entity = EntityNodeLocked(table, sdr[sdrpos::kEntityId]);
    const auto same = [&](const TemperatureInstance& i) { return i.recordId == instance.recordId; };
    if (std::none_of(entity.instances.begin(), entity.instances.end(), same)) entity.instances.push_back(instance);
  } catch (const std::bad_alloc&) {
    return kTempTableAddFailed;
  }
  return kTempTableDone;
}

void ClearTableLocked(TemperatureSensorTable& table) {
  table.entities.clear();
  table.entityCount = 0;
  std::memset(table.entityIds, 0, sizeof table.entityIds);
}

bool IsTemperatureSensorRecord(std::span<const uint8_t> sdr) {
  const uint8_t type = sdr[sdrpos::kRecordType];
  return (type == kSDRTypeFullSensor || type == kSDRTypeCompactSensor) &&
         sdr[sdrpos::kSensorType] == kSensorTypeTemperature && sdr[sdrpos::kEventReadingType] == kEventReadingThreshold;
}

// Copies the first inlet instance that matches; false when none does or the table cannot be locked.
template <class Match>
InletLookup FindInlet(Match match, InletInstanceView* view) {
  TemperatureSensorTable& table = G_sInletTempSensorTable;
  const TempTableLock lock(table);
  if (!lock) return InletLookup::kLockFailed;
  for (const TemperatureEntity& entity : table.entities) {
    for (const TemperatureInstance& i : entity.instances) {
      if (!match(entity, i)) continue;
      *view = {
          i.recordId,       i.sensorNumber,     i.lun,          entity.entityId, i.entityInstance, i.maximumReading,
          i.minimumReading, i.exceptionActions, i.thermalLimit, i.exceptionTime};
      return InletLookup::kFound;
    }
  }
  return InletLookup::kMissing;
}

}  // namespace

TemperatureSensorTable* TempTableOfEntity(uint8_t entityId) {
  for (TemperatureSensorTable* const* table = G_psTempSensorTableList; *table != nullptr; ++table) {
    if ((*table)->pair.legacy == entityId || (*table)->pair.current == entityId) return *table;
  }
  return nullptr;
}

uint8_t DCMITemperatureSensorTableAddRecord(const uint8_t* sdr) {
  if (sdr == nullptr || sdr[sdrpos::kSensorType] != kSensorTypeTemperature) return kTempTableNotDone;
  TemperatureSensorTable* table = TempTableOfEntity(sdr[sdrpos::kEntityId]);
  if (table == nullptr) {
    LOG_TRACE(kLogBoth, kLogInfo, "Cannot find corresponding Temperature Sensor Table");
    return kTempTableDone;
  }
  return AddToTable(*table, sdr);
}

uint8_t DCMITemperatureSensorTableDeleteRecord(uint16_t recordId) {
  for (TemperatureSensorTable* const* table = G_psTempSensorTableList; *table != nullptr; ++table) {
    const TempTableLock lock(**table);
    if (!lock) return kTempTableNotDone;
    for (TemperatureEntity& entity : (*table)->entities) {
      auto& list = entity.instances;
      const auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i.recordId == recordId; });
      if (it == list.end()) continue;
      list.erase(it);
      return kTempTableDone;
    }
  }
  return kTempTableNotDone;
}

uint8_t DCMITemperatureSensorTableRemoveAll() {
  for (TemperatureSensorTable* const* table = G_psTempSensorTableList; *table != nullptr; ++table) {
    const TempTableLock lock(**table);
    if (!lock) return kTempTableNotDone;
    ClearTableLocked(**table);
  }
  return kTempTableDone;
}

bool GetInletTemperatureInstBySensorNum(uint8_t sensorNumber, uint8_t lun, InletInstanceView* view) {
  return FindInlet([&](const TemperatureEntity&,
                       const TemperatureInstance& i) { return i.sensorNumber == sensorNumber && i.lun == lun; },
                   view) == InletLookup::kFound;
}

InletLookup GetInletTemperatureInst(uint8_t entityId, uint8_t entityInstance, InletInstanceView* view) {
  return FindInlet(
      [&](const TemperatureEntity& e, const TemperatureInstance& i) {
        return e.entityId == entityId && i.entityInstance == entityInstance;
      },
      view);
}

void TemperatureSensorTableInit() {
  for (TemperatureSensorTable* const* table = G_psTempSensorTableList; *table != nullptr; ++table) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    ClearTableLocked(**table);
    if (pthread_mutex_init(&(*table)->lock, &attributes) != 0) {
      LOG_TRACE(kLogBoth, kLogError, "[ERROR] %s:line %d - Table mutex init", "TemperatureSensorTableInit", __LINE__);
    }
    pthread_mutexattr_destroy(&attributes);
  }
  ThermalKeyListReset();

  const uint16_t records = qorv_sdr_rec_count();
  for (uint16_t index = 0; index < records; ++index) {
    uint8_t sdr[kTempSdrBytes] = {};
    if (qorv_sdr_get_entry_byindex(0, index, sizeof sdr, sdr) != 0) continue;
    if (!IsTemperatureSensorRecord(sdr)) continue;
    TemperatureSensorTable* table = TempTableOfEntity(sdr[sdrpos::kEntityId]);
    if (table == nullptr) continue;
    AddToTable(*table, sdr);
    if (table == &G_sInletTempSensorTable)
      ThermalKeyListAdd(sdr[sdrpos::kOwnerLun] & kLunMask, sdr[sdrpos::kSensorNumber]);
  }
}

void printOutTempSensorTable(TemperatureSensorTable* table) {
  if (table == nullptr) return;
  const TempTableLock lock(*table);
  if (!lock) return;
  for (const TemperatureEntity& entity : table->entities) {
    std::printf("\t\tEntity ID : 0x%.2x\n", entity.entityId);
    std::printf("- Amount of instances = %d\n", static_cast<int>(entity.instances.size()));
    for (const TemperatureInstance& i : entity.instances) {
      std::printf("\tRecord ID = 0x%.4x\n\tSensor Number = 0x%.2x\n\tLUN = 0x%.2x\n\tType = 0x%.2x\n", i.recordId,
                  i.sensorNumber, i.lun, i.sensorType);
      std::printf("\tMaximum Reading = 0x%.2x\n\tMinimum Reading = 0x%.2x\n", i.maximumReading, i.minimumReading);
      std::printf("\tThermal Limit Value = 0x%.2x\n", i.thermalLimit);
      std::printf("\tException Time = 0x%.2x\n", i.exceptionTime);
    }
  }
}
