// Persistent storage: one NVRAM area that holds an 8-byte header and one checksummed record per
// registered module, laid out in registration order. Records are named by their PS ID.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"

using PSResult = uint32_t;
inline constexpr PSResult kPSOk = 0;
inline constexpr PSResult kPSBadId = 1;  // also a range outside the record
inline constexpr PSResult kPSBusy = 2;
inline constexpr PSResult kPSFailed = 1;  // PSUnlock and PSMgrReset only
inline constexpr PSResult kPSRecordInvalid = 0x60;
inline constexpr PSResult kPSNVRAMError = 0x61;
inline constexpr PSResult kPSChecksumMismatch = 0x62;

inline constexpr uint8_t kPSInvalidId = 0xFF;
inline constexpr uint32_t kPSMaxRecords = 16;

// One row of the registration table: the module's registration function (it calls RegisterPSTableIndex
// once and keeps the ID) and whether writes to the record count as a configuration change.
struct PSRegisterEntry {
  uint8_t (*function)();
  uint8_t refreshesConfigTime;
};

// What start-up made of the storage, for the host to check: PSInitialize itself always answers 0.
enum class PSState : uint8_t {
  kNotStarted = 0,
  kServing = 1,     // found formatted, or formatted now
  kNoDevice = 2,    // no NVRAM, or its locks could not be made: every ID is refused
  kUnreadable = 3,  // the header could not be read: nothing is read or written, modules keep defaults
  kFormatFailed = 4,
};
struct PSRegistrationStatus {
  PSState state;
  uint8_t rows;         // rows of the registration table
  uint8_t registered;   // records registered
  uint16_t failedRows;  // bit r: row r's registration was refused
  uint16_t freeSpace;
};
IPMI_API void PSGetRegistrationStatus(PSRegistrationStatus* status);

// The host's initialization row: registers every row, then finds or formats the area. Always 0.
IPMI_API uint32_t PSInitialize(void);

IPMI_API uint8_t RegisterPSTableIndex(uint16_t size);
IPMI_API PSResult PSMgrLoad(uint8_t id, void* data);
IPMI_API PSResult PSMgrUpdate(uint8_t id, const void* data, uint32_t ignored);
IPMI_API PSResult PSMgrRead(uint8_t id, uint16_t offset, uint16_t length, void* data);
IPMI_API PSResult PSMgrWrite(uint8_t id, uint16_t offset, uint16_t length, const void* data);
IPMI_API PSResult PSMgrPartUpdate(uint8_t id, uint16_t offset, uint16_t length, uint8_t checksum, const void* data);
// The same without the lock, for a caller that holds it through PSLock.
IPMI_API PSResult PSMgrPartUpdateEx(uint8_t id, uint16_t offset, uint16_t length, uint8_t checksum, const void* data);
// kPSOk, or kPSBusy when the lock was not had within the wait.
IPMI_API uint32_t PSLock(LxWaitOption wait);
// kPSOk, or kPSFailed.
IPMI_API uint32_t PSUnlock(void);
// Invalidates every registered record: kPSOk, after which every PS ID is refused until the process starts
// again; or kPSFailed when the lock was not had, the storage is not serving, or a header write failed (the
// other headers are still written, and the IDs stay registered).
IPMI_API uint32_t PSMgrReset(void);

// AAh for no data or all zeros; otherwise the byte that makes the data sum to 0 modulo 256.
IPMI_API uint8_t CalcChecksum(uint16_t length, const void* data);

IPMI_API void SetUpdateConfigTime(void);
IPMI_API uint32_t GetConfigUpdateTime(void);
// Writes the header, with the configuration-update time, back to the NVRAM: a row of the orderly stop.
IPMI_API uint32_t SaveUpdateConfigTime(void);

// Registration functions of the library's own records.
uint8_t RegisterSystemPSID(void);

// The registration table, rows in PS-ID order, ended by a null row.
extern const PSRegisterEntry G_aPSRegisterTable[];
