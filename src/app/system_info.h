// The system information parameters 0-4 of Set and Get System Info Parameters: set in progress, system
// firmware version, system name, primary operating system name (these three kept block by block in a
// persistent record) and operating system name (memory only).
#pragma once

#include <cstdint>

#include "ipmistack/app.h"
#include "ipmistack/records.h"

inline constexpr uint8_t kSysInfoSetInProgress = 0;
inline constexpr uint8_t kSysInfoFirmwareVersion = 1;
inline constexpr uint8_t kSysInfoSystemName = 2;
inline constexpr uint8_t kSysInfoPrimaryOSName = 3;
inline constexpr uint8_t kSysInfoOSName = 4;
inline constexpr uint8_t kSysInfoLastParameter = kSysInfoOSName;

inline constexpr uint8_t kSysInfoBlockBytes = 16;
inline constexpr uint8_t kSysInfoBlocks = 3;  // set selectors 0-2
inline constexpr uint8_t kSysInfoLastSetSelector = kSysInfoBlocks - 1;

// The persistent record, byte-exact: parameters 1-3, each three blocks of {16 data bytes, their checksum},
// then 3 reserved bytes.
inline constexpr uint16_t kSysInfoStoredBlockBytes = kSysInfoBlockBytes + 1;
inline constexpr uint16_t kSysInfoStoredParameterBytes = kSysInfoStoredBlockBytes * kSysInfoBlocks;
inline constexpr uint16_t kSysInfoPSRecordBytes = 156;
static_assert(kSysInfoStoredParameterBytes * 3 + 3 == kSysInfoPSRecordBytes);
inline constexpr uint32_t kSysInfoMemoryBytes = 208;

// Set in progress.
inline constexpr uint8_t kSetComplete = 0;
inline constexpr uint8_t kSetInProgress = 1;
inline constexpr uint8_t kSysInfoParamNotSupported = 0x80;
inline constexpr uint8_t kSysInfoSetAlreadyInProgress = 0x81;

// Results of the block setters and getters: kSysInfoFailed for a set selector above 2, a missing buffer, or
// (setters of parameters 1-3) a persistent write that failed three times, which leaves memory unchanged.
inline constexpr uint32_t kSysInfoOk = 0;
inline constexpr uint32_t kSysInfoFailed = 1;
uint32_t SetSysFWVersion(uint8_t setSelector, const uint8_t* block);
uint32_t SetSysName(uint8_t setSelector, const uint8_t* block);
uint32_t SetSysPrimaryOSName(uint8_t setSelector, const uint8_t* block);
uint32_t SetSysOSName(uint8_t setSelector, const uint8_t* block);
uint32_t GetSysFWVersion(uint8_t setSelector, uint8_t* block);
uint32_t GetSysName(uint8_t setSelector, uint8_t* block);
uint32_t GetSysPrimaryOSName(uint8_t setSelector, uint8_t* block);
uint32_t GetSysOSName(uint8_t setSelector, uint8_t* block);

// The completion code: 80h for a value above 1, 81h for 1 while already 1, else stored and 00h.
uint8_t SetSetInProgress(uint8_t value);
void GetSetInProgress(uint8_t* out);

// The power callback: a host that went off or was reset leaves no set in progress.
void SysInfoOnPowerStateChange(uint8_t code);

uint8_t CmdSetSysInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSysInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
