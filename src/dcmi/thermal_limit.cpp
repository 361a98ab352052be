// The inlet thermal limit: the check the sensor side runs on every reading, which counts readings at or above
// an instance's limit against its exception time, and the thread that carries out a raised exception (a SEL
// event, and a power off when asked for). Exceptions travel in a small queue, one value each.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "dcmi/dcmi.h"
#include "dcmi/temperature_tables.h"
#include "event/sel_record.h"
#include "power/power_manager.h"
#include "sdr/sdr_record.h"

namespace {

constexpr uint32_t kThermalKeys = 1020;
constexpr uint32_t kNoKey = 0xFFFFFFFF;
constexpr uint8_t kInvalidSensorNumber = 0xFF;
constexpr uint32_t kSensorsPerLun = 255;
constexpr size_t kExceptionQueueDepth = 16;

constexpr uint8_t kEventTypeSensorSpecific = 0x6F;
constexpr uint8_t kEventData1OemBytes = 0xA0;  // event data 2 and 3 carry the reading and the limit

struct ThermalCheckState {
  uint32_t keys[kThermalKeys];
  int32_t counters[kThermalKeys];
  uint8_t raised[kThermalKeys];
  uint32_t keyCount;
};
ThermalCheckState g_check;

// The exceptions raised and not yet taken by the thread. Two raised close together stay apart.
struct ExceptionQueue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<uint32_t> values;
};
// Never destroyed: the thread waits on it until the process ends.
ExceptionQueue& Exceptions() {
  static ExceptionQueue* const queue = new ExceptionQueue;
  return *queue;
}

uint32_t KeyOf(uint8_t lun, uint8_t sensorNumber) { return static_cast<uint32_t>(lun) << 8 | sensorNumber; }

bool KeyListed(uint32_t key) {
  for (uint32_t i = 0; i < kThermalKeys && g_check.keys[i] != kNoKey; ++i) {
    if (g_check.keys[i] == key) return true;
  }
  return false;
}

void RaiseException(uint32_t value) {
  ExceptionQueue& queue = Exceptions();
  {
    const std::lock_guard guard(queue.lock);
    if (queue.values.size() >= kExceptionQueueDepth) {
      LOG_TRACE(kLogBoth, kLogError, "Something worng about Event,including create/get/set Event\n");
      return;
    }
    queue.values.push_back(value);
  }
  queue.ready.notify_one();
}

uint32_t TakeException() {
  ExceptionQueue& queue = Exceptions();
  std::unique_lock guard(queue.lock);
  queue.ready.wait(guard, [&] { return !queue.values.empty(); });
  const uint32_t value = queue.values.front();
  queue.values.pop_front();
  return value;
}

[[noreturn]] void DCMIThermalLimitExceptionActionTask() {
  for (;;) DCMIThermalLimitTakeAction(TakeException());
}

}  // namespace

void ThermalKeyListReset() {
  std::fill(std::begin(g_check.keys), std::end(g_check.keys), kNoKey);
  std::fill(std::begin(g_check.counters), std::end(g_check.counters), -1);
  std::fill(std::begin(g_check.raised), std::end(g_check.raised), 0);
  g_check.keyCount = 0;
}

void ThermalKeyListAdd(uint8_t lun, uint8_t sensorNumber) {
  if (g_check.keyCount >= kThermalKeys) return;
  g_check.keys[g_check.keyCount++] = KeyOf(lun, sensorNumber);
}

uint32_t DCMIThermalLimitCheckfunc(uint8_t sensorNumber, uint8_t lun, uint8_t reading) {
  if (G_u32DcmiInitMode == kDcmiModeOff || sensorNumber == kInvalidSensorNumber) return 0;
  if (!KeyListed(KeyOf(lun, sensorNumber))) return 0;
  InletInstanceView inlet = {};
  if (!GetInletTemperatureInstBySensorNum(sensorNumber, lun, &inlet)) return 0;

  const uint32_t i = (lun & 0x03u) * kSensorsPerLun + sensorNumber;
  if (reading < inlet.thermalLimit) {
    if (g_check.counters[i] > 0) g_check.counters[i] = 0;
    g_check.raised[i] = 0;
    return 0;
  }
  ++g_check.counters[i];
  if (g_check.counters[i] < static_cast<int32_t>(inlet.exceptionTime)) return 0;
  g_check.counters[i] = 0;
  if (g_check.raised[i] != 0) return 0;
  RaiseException(KeyOf(lun, sensorNumber) | static_cast<uint32_t>(reading) << 16);
  g_check.raised[i] = 1;
  return 0;
}

// The event's generator is 0000h, which carries no LUN: the sensor number alone names the sensor.
uint32_t DCMILogEventToSEL(uint8_t sensorNumber, uint8_t /*lun*/, uint8_t reading, uint8_t limit) {
  SELRecord record = {};
  record.u8RecordType = kSELRecordTypeSystemEvent;
  record.u8EvMRev = kEvMRevision;
  record.u8SensorType = kSensorTypeTemperature;
  record.u8SensorNum = sensorNumber;
  record.u8EventAttr = kEventTypeSensorSpecific;
  record.au8EventData[0] = kEventData1OemBytes;
  record.au8EventData[1] = reading;
  record.au8EventData[2] = limit;
  return EmgrGenerateEvent(&record) == kCcOk ? kDcmiOk : kDcmiFailed;
}

void DCMIThermalLimitTakeAction(uint32_t exception) {
  const auto sensorNumber = static_cast<uint8_t>(exception);
  const auto lun = static_cast<uint8_t>(exception >> 8);
  const auto reading = static_cast<uint8_t>(exception >> 16);
  InletInstanceView inlet = {};
  if (!GetInletTemperatureInstBySensorNum(sensorNumber, lun, &inlet)) return;
  bool failed = DCMILogEventToSEL(sensorNumber, lun, reading, inlet.thermalLimit) != kDcmiOk;
  if ((inlet.exceptionActions & kThermalActionPowerOff) != 0) {
    failed = SetSystemPowerOff(kRestartCauseChassisControl) != kPwrMgrQueued || failed;
  }
  if (failed) LOG_TRACE(kLogBoth, kLogError, "Something worng about Event,including create/get/set Event\n");
}

// One thread for the life of the process, however often the start runs.
uint32_t DCMIThermalLimitStartExceptionTask() {
  static std::mutex startLock;
  static bool started = false;
  const std::lock_guard guard(startLock);
  if (started) return kDcmiOk;
  try {
    std::thread(DCMIThermalLimitExceptionActionTask).detach();
  } catch (const std::system_error&) {
    LOG_TRACE(kLogBoth, kLogError, "[ERROR] Create thermal limit exception action task failed\n");
    return kDcmiFailed;
  }
  started = true;
  return kDcmiOk;
}
