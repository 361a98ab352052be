// The three temperature tables of DCMI (inlet, CPU, baseboard), built from the SDR repository: entity nodes,
// each with the temperature sensors of one entity ID, and the inlet sensors' thermal settings. Each table's
// mutex guards its nodes and instances; whoever reads them holds it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

inline constexpr uint32_t kTempSdrBytes = 64;

struct TemperatureInstance {
  uint16_t recordId = 0;
  uint8_t sensorNumber = 0;
  uint8_t lun = 0;
  uint8_t sensorType = 0;
  uint8_t entityInstance = 0;
  uint8_t maximumReading = 0;
  uint8_t minimumReading = 0;
  uint8_t sdr[kTempSdrBytes] = {};
  uint8_t exceptionActions = 0;
  uint8_t thermalLimit = 0xFF;
  uint16_t exceptionTime = 0xFFFF;
};

struct TemperatureEntity {
  uint8_t entityId = 0;
  std::vector<TemperatureInstance> instances;  // in the order they were added
};

// An entity-ID pair: the legacy DCMI ID first, the newer one second.
struct TempEntityPair {
  uint8_t legacy;
  uint8_t current;
};
inline constexpr uint8_t G_aInletTempSensorEntityID[2] = {0x37, 0x40};
inline constexpr uint8_t G_aCPUTempSensorEntityID[2] = {0x03, 0x41};
inline constexpr uint8_t G_aBaseboardTempSensorEntityID[2] = {0x07, 0x42};

struct TemperatureSensorTable {
  TempEntityPair pair;
  uint8_t entityCount = 0;
  uint8_t entityIds[256] = {};
  std::vector<TemperatureEntity> entities;  // in creation order
  pthread_mutex_t lock;
};

extern TemperatureSensorTable G_sInletTempSensorTable;
extern TemperatureSensorTable G_sCPUTempSensorTable;
extern TemperatureSensorTable G_sBaseboardTempSensorTable;
// The three tables, then null.
extern TemperatureSensorTable* const G_psTempSensorTableList[];

// The table whose pair holds the entity ID, or null.
TemperatureSensorTable* TempTableOfEntity(uint8_t entityId);

// Holds a table's mutex for a scope; false when it could not be taken.
class TempTableLock {
 public:
  explicit TempTableLock(TemperatureSensorTable& table)
      : lock_(&table.lock), locked_(pthread_mutex_lock(&table.lock) == 0) {}
  ~TempTableLock() {
    if (locked_) pthread_mutex_unlock(lock_);
  }
  TempTableLock(const TempTableLock&) = delete;
  TempTableLock& operator=(const TempTableLock&) = delete;
  explicit operator bool() const { return locked_; }

 private:
  pthread_mutex_t* lock_;
  bool locked_;
};

// The thermal check's key list: (LUN << 8) | sensor number of the inlet sensors present at start.
void ThermalKeyListReset();
void ThermalKeyListAdd(uint8_t lun, uint8_t sensorNumber);

// Prints a table to standard output, for debugging.
void printOutTempSensorTable(TemperatureSensorTable* table);
