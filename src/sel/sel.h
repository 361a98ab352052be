// The SEL front end: the one road into and out of the SEL store. It keeps a cached header with its own state
// bits, decides for every new record its completion code and whether it is stored, stamps its time, clears
// in the background and answers the SEL commands (NetFn Storage 40h-49h).
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"
#include "ipmistack/sel.h"

// Bits of SELProperties::flags.
inline constexpr uint8_t kSELFlagEraseInProgress = 0x01;
inline constexpr uint8_t kSELFlagReservationValid = 0x02;
inline constexpr uint8_t kSELFlagFull = 0x04;
inline constexpr uint8_t kSELFlagLoggingDisabled = 0x08;
inline constexpr uint8_t kSELFlagLastSlot = 0x10;
inline constexpr uint8_t kSELFlagUnavailable = 0x80;

// What a command that would change the log answers while a clear is on.
inline constexpr uint8_t kCcSELEraseInProgress = 0x81;

// Written under "SEL"; every field is atomic because Clear SEL, the rate, the capacity and (until the load has
// ended) the header readers read them without it.
struct SELProperties {
  std::atomic<uint8_t> flags{0};
  std::atomic<uint16_t> entryCount{0};
  std::atomic<uint16_t> capacity{0};  // entries
  std::atomic<uint16_t> nextReservationId{1};
  std::atomic<uint16_t> reservationId{0};
  std::atomic<uint32_t> sizeBytes{0};
  std::atomic<uint32_t> freeBytes{0};
  std::atomic<uint32_t> lastAddTime{0xFFFFFFFF};
  std::atomic<uint32_t> lastEraseTime{0xFFFFFFFF};
  std::atomic<uint8_t> ownerChannel{0};
  std::atomic<uint8_t> ownerAddress{0};
};
extern SELProperties G_sSELProperties;
extern LxSemaphore G_sSELSemaphore;

// Results of CompareSELRecordID.
inline constexpr uint8_t kSELCompareSame = 0;
inline constexpr uint8_t kSELCompareFirstOlder = 1;
inline constexpr uint8_t kSELCompareSecondOlder = 2;
inline constexpr uint8_t kSELCompareFirstMissing = 3;
inline constexpr uint8_t kSELCompareSecondMissing = 4;
inline constexpr uint8_t kSELCompareNeither = 5;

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
// Results of the SEL's operations below the commands.
inline constexpr uint32_t kSELOk = 0;
inline constexpr uint32_t kSELFailed = 1;
inline constexpr uint32_t kSELSemaphoreBusy = 2;

// kSELOk, or kSELSemaphoreBusy when the semaphore could not be taken.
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
uint8_t GetSELEntryImp(const IPMIMsg* request, const uint8_t* reservationId, const uint8_t* recordId, uint8_t offset,
                       uint8_t bytesToRead, uint8_t* nextRecordId, uint8_t* length, uint8_t* data);
uint8_t DeleteSELEntryImp(const IPMIMsg* request, const uint8_t* reservationId, const uint8_t* recordId,
                          uint8_t* respLen, uint8_t* respData);
uint8_t ClearSEL(const IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
// Whether the request comes from the reservation's owner: the owner is 0 here.
inline constexpr uint8_t kSELRequesterIsOwner = 0;
inline constexpr uint8_t kSELRequesterNotOwner = 1;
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

// The date/time message after the clock was set (Set SEL Time, Set SDR Repository Time): kSWESent (also when the
// requester is the firmware itself, which is told nothing), kSWEFailed when the time or the requester is unknown,
// else the low byte of the dispatcher's result.
inline constexpr uint8_t kSWESent = 0;
inline constexpr uint8_t kSWEFailed = 0xFF;
uint8_t generate_swe_datetime(const IPMIMsg* request);
