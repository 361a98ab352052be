// The SDR side inside the library: the initialization agent's state and the lookups it offers over the SDRs,
// and the SDR repository commands with their reservation.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/records.h"
#include "ipmistack/sdr.h"

// Initialization agent status.
inline constexpr uint8_t kInitAgentRunning = 0;
inline constexpr uint8_t kInitAgentDone = 1;
inline constexpr uint8_t kInitAgentNotRun = 2;
// Sensor flags.
inline constexpr uint8_t kSDRFlagWatchdogSensor = 0x01;
inline constexpr uint8_t kSDRFlagPowerUnitSensor = 0x02;

// The agent's state. The agent writes it on the scanner's task; command handlers and Get Device ID read it.
struct SDRCtrlInfo {
  std::atomic<uint8_t> u8Status;
  std::atomic<uint8_t> u8DeviceSupport;
  std::atomic<uint8_t> u8SensorFlags;
  std::atomic<uint16_t> u16SDRAreaSize;
  std::atomic<uint16_t> u16FreeSpace;
  std::atomic<uint16_t> u16RecordCount;
};
extern SDRCtrlInfo G_sSDRCtrlInfo;
// 1 once this BMC's controller locator record was seen.
extern std::atomic<uint8_t> G_u8DeviceAvailable;
// Clears every field (the repository commands' start does).
void SDRCtrlInfoClear();

// The most SDRs the repository can hold, set by the agent's memory sizing (530 before it).
extern std::atomic<uint16_t> G_u16NumOfTotalSdrRecs;

// The scanner's event bit that asks for a run of the agent.
extern std::atomic<uint32_t> G_u32InitAgentEventID;

uint8_t GetInitAgentStatus();

// Accessors over the store.
uint16_t GetSDRCount();
uint32_t GetSDRFreeSpace();
int IsSDRNewHeader();
uint8_t GetSDRAreaHeaderSize();

// The reading factors of a non-linear full sensor record: SDR bytes 24-29.
struct SenReadingFactors {
  uint8_t u8M;            // 24: M, low 8 bits
  uint8_t u8MTolerance;   // 25: M bits 9:8, tolerance
  uint8_t u8B;            // 26: B, low 8 bits
  uint8_t u8BAccuracy;    // 27: B bits 9:8, accuracy low bits
  uint8_t u8AccuracyExp;  // 28: accuracy high bits, accuracy exponent, direction
  uint8_t u8Exponents;    // 29: R (result) exponent, B exponent
};
static_assert(sizeof(SenReadingFactors) == 6);
// 0 with the factors; 1 when no full record defines the sensor or it is linear; 2 when the sensor manager has
// no such sensor; FFh when the record cannot be read.
uint32_t GetSenReadingFactors(uint8_t sensorNum, uint8_t lun, SenReadingFactors* out);
// Whether the sensor's SDR marks it settable (Set Sensor Reading and Event Status).
bool SDRIsSensorSettable(uint8_t sensorNum, uint8_t lun);

// The mapping of SDR index to record ID built by the agent's last run. Direction 1: record ID to index + 1;
// otherwise index + 1 to record ID. FFFFh when not found.
inline constexpr uint8_t kSDRMapRecordIDToIndex = 1;
uint16_t SearchSDRMappingTable(uint16_t value, uint8_t direction);
// The lowest record ID from 1 that the mapping does not carry; FFFFh when none.
uint16_t SearchUnusedSDRID();
// The byte offset of an SDR index in the SDR area, as the agent's last run found it; false past its records.
bool GetSDROffset(uint16_t index, uint16_t* offset);

// The repository commands.
void ResetRecData();
// Results of the repository's functions below the commands.
inline constexpr uint32_t kSDROk = 0;
inline constexpr uint32_t kSDRFailed = 1;
// Selector 0: the agent's status into *out; 1-4: nothing written; kSDROk, kSDRFailed for another selector,
// kCcTimeout when the "SDR" semaphore is busy.
uint32_t SDRGetCtrlInfo(uint8_t selector, uint8_t* out);
// Whether the request comes from the reservation's owner: the owner is 0 here.
inline constexpr uint8_t kSDRRequesterIsOwner = 0;
inline constexpr uint8_t kSDRRequesterNotOwner = 1;
uint8_t SDRCheckOwner(const IPMIMsg* request);
// The framework function "ipmi_function_getsdrinfo": kSDROk, or kSDRFailed.
uint32_t GetSDRInfoViaYVO(uint32_t* length, uint32_t bufferSize, const void* ignored, void* buffer);

uint8_t CmdGetSDRRepoInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSDRRepoAllocInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdResvSDRRepo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPartAddSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDeleteSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdClrSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSDRRepoTime(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSDRRepoTime(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdRunInitAgent(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
