// The lists the initialization agent builds over the SDRs (record offsets, the sensor each record defines,
// the controller locators, the remote sensors, the index/record-ID mapping and the settable sensors), their
// room, and the lock that keeps readers from seeing a run half done.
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

// The agent holds the lock for a whole run; readers hold it for one lookup.
std::mutex& SDRListsLock();

// The agent's lists and their room, all guarded by SDRListsLock(). The lists are null until SDRListsAllocate
// has succeeded; their room is fixed from then on.
extern uint16_t G_u16NumOfControllerSdrRecs;  // room for controller device locators
extern uint16_t G_u16NumOfPMSdrRecs;          // sizes the remote-sensor list: two {number, owner} pairs each
extern uint16_t* G_au16SDROffset;             // per SDR index
extern uint8_t* G_au8SDRSenNumList;           // per SDR index; kSDRNoSensorNumber when no local sensor
extern uint8_t* G_au8SDRSenLUNList;           // per SDR index
extern uint16_t* G_au16MgtCtrlList;           // offsets of type-12h records
extern uint16_t G_u16MgtCtrlCount;
extern uint8_t* G_au8RemoteSensor;      // {sensor number, owner} pairs
extern uint8_t G_u8RemoteSensorIndex;   // bytes of G_au8RemoteSensor in use
extern SDRRecMapNode* G_psSDRRecTable;  // one node per record walked
extern uint16_t G_u16SDRRecTableCount;
extern uint8_t G_au8SensorSettableTable[kSDRSettableBytes];
extern uint16_t G_u16SenCount;  // sensor slots the last run filled
extern uint16_t G_u16TBSenCnt;  // threshold rows the last run filled

// The caller holds SDRListsLock() for these four.
// The bytes of G_au8RemoteSensor the agent fills: its room, or the most whole pairs a byte can count.
uint32_t SDRRemoteSensorRoomBytes();
// Allocates what is missing (sensor numbers filled with kSDRNoSensorNumber); false when memory runs out.
bool SDRListsAllocate();
// Empties every per-run list: numbers, controller locators, remote sensors, the mapping, the settable table.
void SDRListsResetRun();
bool SDRListsAllocated();

// The room the default-value table gives.
struct SDRListRoom {
  uint16_t u16NumOfControllerSdrRecs;
  uint16_t u16NumOfPMSdrRecs;
  uint16_t u16NumOfTotalSdrRecs;
};
SDRListRoom SDRGetMaxRecordNumbers();
// Sets the lists' room, unless they are allocated already; takes the lock itself.
void SDRListsSetRoom(const SDRListRoom& room);
