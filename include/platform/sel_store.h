// The SEL store: the database of system event log records behind the library's SEL front end. It owns the
// file, assigns record IDs and keeps the SEL mode. A record is 16 bytes in IPMI v2.0 SEL layout.
//
// An index names one stored record for as long as it is stored; FFFFh is "none". Record IDs run 0001h-FFFEh;
// where a call takes a record ID, 0000h means the oldest record and FFFFh the newest.
// Calls answering uint32_t give 0 for success unless their line says otherwise. The front end serialises
// every call under its "SEL" semaphore; the store is also safe to call from several threads.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

inline constexpr uint16_t kSELStoreNoIndex = 0xFFFF;
inline constexpr uint16_t kSELStoreNoRecordID = 0xFFFF;
inline constexpr uint32_t kSELStoreRecordBytes = 16;
// qorv_sel_get_header: no header yet (the store cannot tell its size); the front end then runs with capacity 0.
inline constexpr uint32_t kSELStoreNoHeader = 3;
// qorv_sel_add_entry: the one result that means the record was not stored.
inline constexpr uint32_t kSELStoreAddFailed = 1;
// The SEL mode in which a full SEL keeps accepting records, the oldest making room.
inline constexpr uint8_t kSELModeCircular = 2;
inline constexpr uint8_t kSELModeLinear = 1;

// Size in bytes, the times (seconds) of the last addition and erase (FFFFFFFFh: none yet), the entry count.
IPMI_API uint32_t qorv_sel_get_header(uint32_t* sizeBytes, uint32_t* lastAddTime, uint32_t* lastEraseTime,
                                      uint16_t* count);
// Makes the store ready for the heavy traffic of a running BMC. The header, the oldest record and the mode
// are served before it too.
IPMI_API uint32_t qorv_sel_load_db(void);
// The oldest record and its index.
IPMI_API uint32_t qorv_sel_get_entry_first(uint16_t* index, uint8_t* record);
// The record at index, and the index of the record after it (FFFFh after the newest).
IPMI_API uint32_t qorv_sel_get_entry(uint16_t index, uint16_t* nextIndex, uint8_t* record);
// Stores the record (its bytes 0-1 already hold recordId). In mode 2 a full store first drops its oldest
// record. Returns kSELStoreAddFailed when nothing was stored; the record is durable before any other result.
IPMI_API uint32_t qorv_sel_add_entry(const uint8_t* record, uint16_t recordId);
IPMI_API uint32_t qorv_sel_delete_entry(uint16_t index);
// Removes every record and stamps the erase time.
IPMI_API uint32_t qorv_sel_clear(void);
// index FFFFh (result 0) when recordId is not stored.
IPMI_API uint32_t qorv_sel_RecordID_to_Index(uint16_t recordId, uint16_t* index);
IPMI_API uint32_t qorv_sel_Index_to_RecordID(uint16_t index, uint16_t* recordId);

// 1 when the store holds as many records as it can, else 0.
IPMI_API uint8_t SELMgrIsFull(void);
// The ID of the record after recordId; FFFFh when there is none or recordId is not stored.
IPMI_API uint16_t SELMgrGetNextRecordID(uint16_t recordId);
// The index of recordId (0000h oldest, FFFFh newest); FFFFh when it is not stored.
IPMI_API uint16_t SELMgrGetRecIDIndex(uint16_t recordId);
// Whichever of the two indexes holds the older record; FFFFh when neither is stored.
IPMI_API uint16_t SELMgrGetEarlier(uint16_t indexA, uint16_t indexB);
// The ID the next stored record gets: never 0000h or FFFFh, never one that is still stored.
IPMI_API uint16_t SELMgrGetNewRecordID(void);
IPMI_API uint16_t SELMgrGetFirstIndex(void);
IPMI_API uint16_t SELMgrGetLastIndex(void);
// The ID of the oldest record whose ID lies in lowest..highest; FFFFh when there is none. from is where the
// caller stands; the store's own order is by age, so it does not narrow the answer.
IPMI_API uint16_t SELMgrGetFirstRecordID(uint16_t from, uint16_t lowest, uint16_t highest);

// The mode in force, and the mode to apply at the next start (the board's setting).
IPMI_API uint8_t GetSELMode(void);
IPMI_API uint8_t GetSELMode_Pending(void);
IPMI_API uint32_t SetSELMode(uint8_t mode);
