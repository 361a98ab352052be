// The SEL records the test programs build.
#include "support/event_records.h"

namespace {

constexpr uint8_t kEventTypeThreshold = 0x01;

}  // namespace

SELRecord SystemEventRecord(uint8_t generator, uint8_t sensorType, uint8_t sensorNum, uint8_t data1, uint8_t data2,
                            uint8_t data3) {
  SELRecord record{};
  record.u8RecordType = kSELRecordTypeSystemEvent;
  record.au8GeneratorID[0] = generator;
  record.u8EvMRev = kEvMRevision;
  record.u8SensorType = sensorType;
  record.u8SensorNum = sensorNum;
  record.u8EventAttr = kEventTypeThreshold;
  record.au8EventData[0] = data1;
  record.au8EventData[1] = data2;
  record.au8EventData[2] = data3;
  return record;
}
