// The sensor manager: the sensor slots with their readings, thresholds, event enables and states, and its
// scanner task, outside the library. The library's SDR initialization agent fills the slot tables below from
// the SDRs (on the scanner's task); the sensor commands, the watchdog, the power manager, chassis status and
// the orderly stop call the functions.
//
// A sensor is named by (sensor number, LUN); a slot is the manager's index of a sensor. Functions answering
// uint8_t give an IPMI completion code (00h success) unless their line says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"

// Rows of the library's memory-size table: each keeps its memory ID and returns the bytes it needs.
IPMI_API uint32_t CalcMemSensorSlots(uint8_t memoryId);
IPMI_API uint32_t CalcMemSensorScanBufs(uint8_t memoryId);

inline constexpr uint16_t kSenMgrNoSlot = 0xFFFF;
inline constexpr uint8_t kSenMgrNoSensor = 0xFF;

// One sensor slot as the agent fills it. Fields without a name are the manager's own.
struct SensorSlotEntry {
  uint8_t u8SensorNum;         // 0
  uint8_t u8LUN;               // 1
  uint8_t u8EntityID;          // 2
  uint8_t u8EntityInstance;    // 3
  uint8_t u8EventReadingType;  // 4
  uint8_t u8SensorType;        // 5
  uint8_t u8Capabilities;      // 6: bits 1:0 event control, bits 3:2 threshold access, bits 5:4 hysteresis
  uint8_t u8Reserved7;
  uint16_t u16Flags;          // 8: kSlotFlag... bits
  uint16_t u16ReadingMask;    // 10: settable/readable thresholds (threshold sensors) or reading mask
  uint16_t u16AssertionMask;  // 12: the assertions the sensor can generate
  uint16_t u16DeassertionMask;
  uint16_t u16AssertionEnable;  // 16: the events enabled, starting as the masks
  uint16_t u16DeassertionEnable;
  uint8_t au8Reserved20[8];
  uint8_t u8NominalReading;  // 28
  uint8_t au8Reserved29[3];
  uint8_t u8HostScanInfo;  // 32: byte 2 of the sensor's row in the host sensor table
  uint8_t u8OEM;           // 33
  uint8_t au8Reserved34[2];
  uint32_t u32HostDriverInfo;  // 36: bytes 6-9 of the sensor's row in the host sensor table
  uint8_t au8Reserved40[36];
};
static_assert(sizeof(SensorSlotEntry) == 76 && offsetof(SensorSlotEntry, u16Flags) == 8 &&
                  offsetof(SensorSlotEntry, u8NominalReading) == 28 &&
                  offsetof(SensorSlotEntry, u32HostDriverInfo) == 36,
              "the agent writes slots by position");
// Bits of SensorSlotEntry::u16Flags.
inline constexpr uint16_t kSlotFlagNotInHostTable = 0x0001;  // cleared once the host sensor table knows it
inline constexpr uint16_t kSlotFlagScanning = 0x8040;
inline constexpr uint16_t kSlotFlagEvents = 0x4080;

// The thresholds and hysteresis of one threshold sensor: the values in force, then the SDR's as defaults.
struct ThresholdSensorExtraInfo {
  uint8_t u8SensorNum;
  uint8_t u8LUN;
  uint8_t u8NominalReading;
  uint8_t u8PositiveHysteresis;
  uint8_t u8NegativeHysteresis;
  uint8_t u8DefaultPositiveHysteresis;
  uint8_t u8DefaultNegativeHysteresis;
  uint8_t u8UpperNonRecoverable;  // 7
  uint8_t u8UpperCritical;
  uint8_t u8UpperNonCritical;
  uint8_t u8LowerNonCritical;  // 10
  uint8_t u8LowerCritical;
  uint8_t u8LowerNonRecoverable;
  uint8_t au8DefaultThresholds[6];  // 13: a copy of positions 7-12
  uint8_t u8AnalogDataFormat;       // 19: 0 unsigned, 1 one's complement, 2 two's complement, 3 none
};
static_assert(sizeof(ThresholdSensorExtraInfo) == 20 && offsetof(ThresholdSensorExtraInfo, u8UpperNonRecoverable) == 7,
              "the agent writes threshold rows by position");

struct SenMgrProperties {
  uint16_t u16NumOfSensors;
  uint16_t u16NumOfTBSensors;
};

extern "C" {
// The tables, owned by the manager; the agent rebuilds them on the scanner's task, between SenMgrInit and
// SenMgrRearmAllSensors, while the manager holds them for it.
extern SensorSlotEntry G_asSensors[];
extern ThresholdSensorExtraInfo G_asTBExtraInfo[];
extern SenMgrProperties G_sSenMgrProperties;
extern const uint16_t G_u16SenCfgNumOfSensorSlots;  // rows of G_asSensors
extern const uint16_t G_u16SenCfgNumOfTBSlots;      // rows of G_asTBExtraInfo
extern uint16_t* G_pu16FreqCount;                   // per slot: scan count
extern uint16_t* g_pu16_multiple_reading;           // per slot: readings per scan
}

// The agent's calls. SenMgrInit empties the tables; sen_db_add_record makes a filled slot live with the
// number of readings its driver gives per scan.
IPMI_API void SenMgrInit(void);
IPMI_API void sen_db_add_record(uint16_t slot, uint16_t readingCount);
// The row of the host sensor table behind a slot; FFFFh when none is known.
IPMI_API void SenMgrSetVRELSensorTblIndex(uint16_t slot, uint16_t tableIndex);
IPMI_API uint16_t SenMgrGetVRELSensorTblIndex(uint16_t slot);

// Slots: kSenMgrNoSlot when the manager has no such sensor; kSenMgrNoSensor for a slot not filled.
IPMI_API uint16_t SenMgrSensorNumToSlotIndex(uint8_t sensorNum, uint8_t lun);
IPMI_API uint8_t SenMgrSlotIndexToSensorNum(uint16_t slot);
// The number of live sensors; the argument is ignored.
IPMI_API uint16_t SenMgrGetNumOfSensors(uint8_t ignored);

// Asserts the events of a sensor kept inside the BMC. eventData bytes 0-1 are the asserted offsets as a 16-bit
// mask, high byte first. A Watchdog 2 sensor (type 23h) passes three more bytes: event data 2, event data 3 and
// a don't-log flag (non-zero: the states change but no event is logged). 0, or 1 for an unknown slot.
IPMI_API uint32_t SenMgrMain(uint16_t slot, const uint8_t* eventData);
// Asks for a re-arm of every sensor, so that conditions present now are reported again. It only schedules the
// re-arm and returns at once: it is called with the event receiver's lock held.
IPMI_API void SenMgrRearmAllSensors(void);

// 0 threshold sensor, 1 discrete sensor, any other value a completion code (CBh: no such sensor).
IPMI_API uint8_t SenMgrIsSensorClassDiscrete(uint8_t sensorNum, uint8_t lun);
IPMI_API uint8_t SenMgrSetHyst(uint8_t sensorNum, uint8_t lun, uint8_t mask, uint8_t positive, uint8_t negative);
IPMI_API uint8_t SenMgrGetHyst(uint8_t sensorNum, uint8_t lun, uint8_t mask, uint8_t* positive, uint8_t* negative);
// thresholds: lower non-critical, lower critical, lower non-recoverable, upper non-critical, upper critical,
// upper non-recoverable (IPMI v2.0 request order).
IPMI_API uint8_t SenMgrSetThrs(uint8_t sensorNum, uint8_t lun, uint8_t mask, const uint8_t thresholds[6]);
IPMI_API uint8_t SenMgrGetThrs(uint8_t sensorNum, uint8_t lun, uint8_t* readableMask, uint8_t thresholds[6]);
// operation: bit 7 event messages, bit 6 scanning, bits 5:4 00b keep, 01b enable, 10b disable the selected events.
IPMI_API uint8_t SenMgrSetEvEnable(uint8_t sensorNum, uint8_t lun, uint8_t operation, uint16_t assertion,
                                   uint16_t deassertion);
IPMI_API uint8_t SenMgrGetEvEnable(uint8_t sensorNum, uint8_t lun, uint8_t* flags, uint16_t* assertion,
                                   uint16_t* deassertion);
// rearm: bit 7 set re-arms every event, else only those in the masks.
IPMI_API uint8_t SenMgrRearmEv(uint8_t sensorNum, uint8_t lun, uint8_t rearm, uint16_t assertion, uint16_t deassertion);
IPMI_API uint8_t SenMgrGetEvStat(uint8_t sensorNum, uint8_t lun, uint8_t* flags, uint16_t* assertion,
                                 uint16_t* deassertion);
// record: byte 0 the response length (2-4), then reading, flags, states 0-7, states 8-14.
IPMI_API uint8_t SenMgrGetReading(uint8_t sensorNum, uint8_t lun, uint8_t record[5]);
// record: sensor type, event/reading type code.
IPMI_API uint8_t SenMgrGetType(uint8_t sensorNum, uint8_t lun, uint8_t record[2]);
// record: operation byte, reading, assertion bits low, assertion bits high (Set Sensor Reading and Event
// Status without its event data and deassertion bits).
IPMI_API uint8_t SenMgrSetSensorReading(uint8_t sensorNum, uint8_t lun, const uint8_t record[4]);

// reading: reading, flags (kReadingFlag... bits), states 0-7, states 8-14. 0 when read, 1 for no such sensor.
inline constexpr uint8_t kReadingFlagEventsEnabled = 0x80;
inline constexpr uint8_t kReadingFlagScanningEnabled = 0x40;
inline constexpr uint8_t kReadingFlagUnavailable = 0x20;
IPMI_API uint32_t SenMgrGetSensorReading(uint8_t sensorNum, uint8_t lun, uint8_t reading[4]);

// The system health summary: one byte per area, 0 normal, 1 warning, 2 critical. Bytes 5-7 are cooling,
// drives and chassis intrusion; this manager never puts more than 1 there.
inline constexpr size_t kSysHealthBytes = 9;
IPMI_API void SenMgrGetSysHealth(uint8_t health[kSysHealthBytes]);

// The scanner's event flags; bit kSenScnEventInitAgent asks it to run the SDR initialization agent.
inline constexpr uint32_t kSenScnEventInitAgent = 0x00000002;
IPMI_API LxEventFlags* GetSensorScanEventFlag(void);
// Test mode: readings are no longer taken from the sensors, only from SenScnSetSensorReading; record: byte 0
// the count (1-4), then that many reading bytes. 0, or 1 outside test mode or for a bad slot or record.
IPMI_API void SenScnEnterSensorTestMode(void);
IPMI_API void SenScnExitSensorTestMode(void);
IPMI_API uint32_t SenScnSetSensorReading(uint16_t slot, const uint8_t* record);
// Stops the scanner for good. It runs on the timer thread, so it only sets the stop and returns.
IPMI_API void SenScnFullStop(void);
// The scanner task: scans the sensors, runs the agent on request; entry input ignored.
IPMI_API void SenScnTask(uintptr_t input);
