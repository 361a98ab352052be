// The lists the initialization agent builds over the SDRs (record offsets, the sensor each record defines,
// the controller locators, the remote sensors, the index/record-ID mapping and the settable sensors), and the
// lock that keeps readers from seeing a run half done.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/sdr_store.h"

inline constexpr uint8_t kSDRNoSensorNumber = 0xFF;
inline constexpr uint32_t kSDRSettableBytesPerLUN = 32;
inline constexpr uint32_t kSDRSettableBytes = 4 * kSDRSettableBytesPerLUN;
// A record as the agent reads it: header, the longest body and the CRC.
inline constexpr uint32_t kSDRParseBufferBytes = kSDRRecordHeaderBytes + kSDRMaxBodyBytes + kSDRRecordCRCBytes;

struct SDRRecMapNode {
  uint16_t u16Index;
  uint16_t u16RecordID;
};

// Room, from the default-value table.
struct SDRListRoom {
  uint16_t u16NumOfControllerSdrRecs;  // controller device locators
  uint16_t u16NumOfPMSdrRecs;          // sizes the remote-sensor list: two {number, owner} pairs each
  uint16_t u16NumOfTotalSdrRecs;       // SDRs
};

struct SDRLists {
  SDRListRoom sRoom;
  uint16_t* pu16SDROffset;    // per SDR index
  uint8_t* pu8SDRSenNumList;  // per SDR index; kSDRNoSensorNumber when the record defines no local sensor
  uint8_t* pu8SDRSenLUNList;  // per SDR index
  uint16_t* pu16MgtCtrlList;  // offsets of type-12h records
  uint16_t u16MgtCtrlCount;
  uint8_t* pu8RemoteSensor;       // {sensor number, owner} pairs
  uint16_t u16RemoteSensorIndex;  // bytes of pu8RemoteSensor in use
  SDRRecMapNode* psSDRRecTable;   // one node per record walked
  uint16_t u16RecTableCount;
  uint8_t au8SensorSettableTable[kSDRSettableBytes];
};

// The agent holds the lock for a whole run; readers hold it for one lookup.
std::mutex& SDRListsLock();
// Valid under the lock; the pointers are null until SDRListsAllocate has succeeded.
SDRLists& SDRListsLocked();
// Allocates what is missing (sensor numbers filled with kSDRNoSensorNumber); false when memory runs out.
bool SDRListsAllocate(SDRLists& lists);
// Empties every per-run list: numbers, controller locators, remote sensors, the mapping, the settable table.
void SDRListsResetRun(SDRLists& lists);
bool SDRListsAllocated(const SDRLists& lists);

// The room the memory sizing found; sets it for the lists, too.
SDRListRoom SDRGetMaxRecordNumbers();
void SDRListsSetRoom(const SDRListRoom& room);
