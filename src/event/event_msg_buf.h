// The event message buffer: a ring of ten event records that the SEL did not take, kept for system software
// (Read Event Message Buffer) and for PEF, with a seen-by-PEF flag per slot. It starts disabled.
#pragma once

#include <cstdint>

#include "event/sel_record.h"

inline constexpr uint8_t kEMBSlots = 10;

// Results of the ring operations other than AddEventMsgBuf.
inline constexpr uint32_t kEMBOk = 0;
inline constexpr uint32_t kEMBEmpty = 1;  // also "none found" for the PEF search and mark
inline constexpr uint32_t kEMBLockBusy = 2;

extern std::atomic<uint8_t> G_u8EMBRecordCount;

// The status of creating "EMB" (kLxSuccess).
uint32_t EMBInit();
// Stores a copy with record ID FFFFh and the present time; 00h, C0h (lock) or C4h (disabled or full).
// The caller's record gets the record ID FFFFh.
uint8_t AddEventMsgBuf(SELRecord* record, uint32_t seen);
uint32_t EMBRead(SELRecord* out);
uint32_t EMBDeleteFirstRecord();
uint32_t EnableEventMsgBuf();
uint32_t DisableEventMsgBuf();
uint32_t IsDisabledEventMsgBuf();
uint32_t EventMsgBufClear();
// The oldest record PEF has not been offered yet, and marking it offered.
uint32_t EMBSearchEventToPEF(SELRecord* out);
uint32_t EMBMarkEventSentToPEF();
