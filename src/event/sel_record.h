// The standard 16-byte system event record that the SEL, the event message buffer, the PEF queue and the
// trap builder all carry, and the event receiver: the one entry through which every platform event is logged
// and handed to PEF.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "core/deferred.h"
#include "ipmistack/event.h"

// Stored layout of a SEL event record; multi-byte fields least significant byte first.
struct SELRecord {
  uint8_t au8RecordID[2];
  uint8_t u8RecordType;
  uint8_t au8Timestamp[4];
  uint8_t au8GeneratorID[2];  // byte 7: slave address or software ID (bit 0); byte 8: channel << 4 | LUN
  uint8_t u8EvMRev;
  uint8_t u8SensorType;
  uint8_t u8SensorNum;
  uint8_t u8EventAttr;  // bit 7 deassertion, bits 6:0 event/reading type
  uint8_t au8EventData[3];
};
static_assert(sizeof(SELRecord) == 16, "a SEL record is 16 bytes on every target");

inline constexpr uint32_t kSELRecordBytes = sizeof(SELRecord);
inline constexpr uint8_t kSELRecordTypeSystemEvent = 0x02;
inline constexpr uint8_t kEvMRevision = 0x04;
inline constexpr uint16_t kSELRecordIDNone = 0x0000;  // built here, or in the PEF queue from outside the SEL
inline constexpr uint16_t kSELRecordIDLast = 0xFFFF;  // "none" for SEL walks; every buffered record carries it
inline constexpr uint8_t kSensorTypeEventLoggingDisabled = 0x10;
inline constexpr uint8_t kEventDirectionDeassertion = 0x80;

inline uint16_t SELRecordID(const SELRecord& record) {
  return static_cast<uint16_t>(record.au8RecordID[0] | record.au8RecordID[1] << 8);
}
inline void SetSELRecordID(SELRecord& record, uint16_t id) {
  record.au8RecordID[0] = static_cast<uint8_t>(id);
  record.au8RecordID[1] = static_cast<uint8_t>(id >> 8);
}
// Four bytes stored least significant first, as SEL timestamps are.
uint32_t MakeUINT32LSB(const uint8_t* bytes);
inline uint32_t SELTimestamp(const SELRecord& record) { return MakeUINT32LSB(record.au8Timestamp); }
inline void SetSELTimestamp(SELRecord& record, uint32_t seconds) {
  for (uint32_t i = 0; i < 4; ++i) record.au8Timestamp[i] = static_cast<uint8_t>(seconds >> (8 * i));
}
// The generator ID as one value: byte 7 high, byte 8 low.
inline uint16_t SELGeneratorID(const SELRecord& record) {
  return static_cast<uint16_t>(record.au8GeneratorID[0] << 8 | record.au8GeneratorID[1]);
}

// The record as stored bytes and back, for stores and frames.
std::array<uint8_t, kSELRecordBytes> SELRecordToBytes(const SELRecord& record);
// False (record zeroed) when fewer than 16 bytes are given.
bool SELRecordFromBytes(std::span<const uint8_t> bytes, SELRecord& record);

// Who handed the event over; the source argument of EventRcvr and AddSELEntry.
enum EventSourceCode : uint8_t {
  kEventSourceBMC = 0,              // generated inside the BMC
  kEventSourceChannel = 1,          // Platform Event from IPMB, LAN or serial
  kEventSourceSystemInterface = 2,  // Platform Event from the system interface
};

// Receive-disable bits of G_u16EvRcvDisableSwitch.
inline constexpr uint16_t kEvRcvDisableBMC = 0x0001;
inline constexpr uint16_t kEvRcvDisableChannel = 0x0002;
inline constexpr uint16_t kEvRcvDisableAll = 0xFFFF;  // every source but the system interface

// Where the BMC's own events go: its own address, or another controller's over IPMB.
extern std::atomic<uint8_t> G_u8EventReceiverID;
extern std::atomic<uint8_t> G_u8EventReceiverLUN;
extern std::atomic<uint8_t> G_u8DisableEventGen;  // 1 after Set Event Receiver FFh
extern std::atomic<uint16_t> G_u16EvRcvDisableSwitch;

// Logs one event: 00h, or C0h (busy), C4h (neither the SEL nor the buffer took it), D3h (source disabled),
// FFh. The Platform Event command answers with it.
uint8_t EventRcvr(uint8_t source, uint16_t generatorId, uint8_t sensorType, uint8_t sensorNum, uint8_t eventAttr,
                  const uint8_t eventData[3]);
// Logs a record built by the caller as an event of the BMC's own (generator ID from bytes 7 and 8).
uint8_t EmgrGenerateEvent(const SELRecord* record);
// One run of the next-event worker under "EvP" (10 ticks): kLxSuccess, or the OS status when it cannot be taken.
// PEF raises it as a low-speed GP event whenever it has finished with a record.
uint32_t EventRcvrProcessNextEvent();
// The GP event form of the worker, for PEF's registration.
void EventRcvrProcessNextEventCallback(uint32_t bit, GPEventEntry* entry, uint32_t mode);
// Sets the resume point from PEF's last processed record IDs; after start and after a SEL clear.
void EventRcvrInitLastRecID();
// The resume-point rules over PEF's 10-byte status (timestamp, last SEL ID, S, B; LSB first).
inline constexpr uint32_t kPEFLastProcessedStatusBytes = 10;
void EventRcvrSetResumePointFromPEFStatus(const uint8_t status[kPEFLastProcessedStatusBytes]);
void DisableEvRcv(uint16_t mask);
void EnableEvRcv(uint16_t mask);
