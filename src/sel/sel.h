// The SEL front end: the one road into and out of the SEL store. It keeps a cached header with its own state
// bits, decides for every new record its completion code and whether it is stored, stamps its time, clears
// in the background and answers the SEL commands (NetFn Storage 40h-49h).
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"
#include "platform/device_table.h"

struct SELRecord;

// Bits of SELProperties::flags.
inline constexpr uint8_t kSELFlagEraseInProgress = 0x01;
inline constexpr uint8_t kSELFlagReservationValid = 0x02;
inline constexpr uint8_t kSELFlagFull = 0x04;
inline constexpr uint8_t kSELFlagLoggingDisabled = 0x08;
inline constexpr uint8_t kSELFlagLastSlot = 0x10;
inline constexpr uint8_t kSELFlagUnavailable = 0x80;

struct SELProperties {
  // Atomic because the command layer tests and sets bits without the "SEL" semaphore.
  std::atomic<uint8_t> flags{0};
  uint16_t entryCount = 0;
  uint16_t capacity = 0;  // entries
  uint16_t nextReservationId = 1;
  uint16_t reservationId = 0;
  uint32_t sizeBytes = 0;
  uint32_t freeBytes = 0;
  uint32_t lastAddTime = 0xFFFFFFFF;
  uint32_t lastEraseTime = 0xFFFFFFFF;
  uint8_t ownerChannel = 0;
  uint8_t ownerAddress = 0;
};
extern SELProperties G_sSELProperties;
extern LxSemaphore G_sSELSemaphore;

// Events of the host's SEL hook and what its argument points at.
inline constexpr uint32_t kSELHookBeforeStore = 1;
inline constexpr uint32_t kSELHookStored = 2;
inline constexpr uint32_t kSELHookCleared = 3;
inline constexpr uint32_t kSELHookStamped = 4;
inline constexpr uint32_t kSELHookOldestDropped = 7;
struct SELHookRecordWord {  // events 4 and 7
  SELRecord* record;
};
struct SELHookBeforeStoreArgs {  // event 1
  SELRecord* record;
  uint8_t state;
};
struct SELHookStoredArgs {  // event 2
  SELRecord* record;
  uint16_t freeEntries;
  uint8_t result;
};
// Runs with "SEL" held; event 3 passes null.
using SELCallbackFunction = void (*)(uint32_t event, void* argument, uint32_t reserved);
// Non-zero allows an Add SEL Entry of a record type other than 02h.
using SELOEMBlockOrAllowFunction = uint32_t (*)(uint8_t recordType);

// Results of CompareSELRecordID.
inline constexpr uint8_t kSELCompareSame = 0;
inline constexpr uint8_t kSELCompareFirstOlder = 1;
inline constexpr uint8_t kSELCompareSecondOlder = 2;
inline constexpr uint8_t kSELCompareFirstMissing = 3;
inline constexpr uint8_t kSELCompareSecondMissing = 4;
inline constexpr uint8_t kSELCompareNeither = 5;

// Host-facing: start, hooks, records.
IPMI_API uint32_t SELInit(void);
IPMI_API void SELRegisterSELCallBackFunction(SELCallbackFunction hook);
IPMI_API void SELRegisterSELQueryOEMSELBlockOrAllowFunction(SELOEMBlockOrAllowFunction hook);
IPMI_API uint8_t SELAddRecord(SELRecord* record, uint8_t flag);
IPMI_API void ReportSELMalfunction(void);
IPMI_API void ReportPSMalfunction(void);
// The SEL time across restarts, for a host that wants it; the library calls none of them.
IPMI_API uint8_t RegisterSELTimePSID(void);
IPMI_API uint32_t SavePSSELTime(void);
IPMI_API uint32_t LoadPSSELTime(void);
// Sensors kept inside the BMC, rows of the host's sensor table.
IPMI_API extern const OnChipSensorAPI G_sONCHIP_SystemEvent_IOSAPI;
IPMI_API extern const OnChipSensorAPI G_sONCHIP_EventLogDisabled_IOSAPI;
IPMI_API extern const OnChipSensorAPI G_sONCHIP_SELRate_IOSAPI;

// The persistent-storage row of the SEL (a 10-byte record that holds its place).
uint8_t RegisterSELPSID(void);

// source: EventSourceCode. Returns 00h, 81h, C0h, C4h, D3h or FFh; the record holds its timestamp and, when
// stored, its ID.
uint8_t AddSELEntry(uint8_t source, SELRecord* record);
// One whole record: 81h while an erase runs, C0h when busy, else as GetSELEntryImp.
uint8_t GetSELEntry(uint16_t recordId, SELRecord* record);

bool IsSELClearInProgress();
bool IsDisabledSELLogging();
bool IsSELOverflow();
bool IsSELFull();
// 0, or 2 when the semaphore could not be taken.
uint32_t EnableSELLogging();
uint32_t DisableSELLogging();
uint16_t GetSELMaxEntryCount();
// The ID of the newest record; FFFFh when the SEL is empty.
uint16_t GetLastSELRecordID();
uint32_t GetSELTimestampMRA();
// FFFFh when there is none.
uint16_t GetNextSELRecordID(uint16_t recordId);
uint8_t CompareSELRecordID(uint16_t recordIdA, uint16_t recordIdB);
// Percent of the capacity in use; 0 while the capacity is unknown.
uint8_t GetSELRate();
bool IsSELFullnessEventRecord(const SELRecord& record);

// Engines of the commands. GetSELEntryImp and DeleteSELEntryImp run with "SEL" held; ClearSEL takes nothing.
uint8_t GetSELEntryImp(const IPMIMsg* request, const uint8_t* reservationId, const uint8_t* recordId,
                       uint8_t offset, uint8_t bytesToRead, uint8_t* nextRecordId, uint8_t* length, uint8_t* data);
uint8_t DeleteSELEntryImp(const IPMIMsg* request, const uint8_t* reservationId, const uint8_t* recordId,
                          uint8_t* respLen, uint8_t* respData);
uint8_t ClearSEL(const IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
// 0 when the request comes from the reservation's owner, else 1.
uint8_t SELCheckOwner(const IPMIMsg* request);

// Command handlers (NetFn Storage).
uint8_t CmdGetSELInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdReserveSEL(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSELEntry(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdAddSELEntry(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDeleteSELEntry(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdClearSEL(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSELTime(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSELTime(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
