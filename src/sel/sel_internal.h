// What the SEL front end's files share: the semaphore waits, the header refresh, the host's hook and the
// on-going load.
#pragma once

#include <atomic>
#include <cstdint>

#include "event/sel_record.h"
#include "ipmistack/command.h"
#include "ipmistack/os.h"
#include "sel/sel.h"

// Waits on "SEL", in ticks.
inline constexpr LxWaitOption kSELWaitAdd = 5;
inline constexpr LxWaitOption kSELWaitAddIdentityPlatform = 500;
inline constexpr LxWaitOption kSELWaitWholeRead = 10;
inline constexpr LxWaitOption kSELWaitClear = 30;
inline constexpr LxWaitOption kSELWaitShort = 3;

inline constexpr uint8_t kCcSELOEMTypeBlocked = 0x80;
inline constexpr uint32_t kSELRecordSize = 16;
inline constexpr uint16_t kSELNoIndex = 0xFFFF;
inline constexpr uint16_t kSELNoRecordID = 0xFFFF;

inline constexpr const char* kKeyInitialFullness = "bool_sel_initial_fullness_occurred";
inline constexpr const char* kKeyFullnessLogging = "bool_sel_fullness_logging_enable";

// Event data 1 of the Event Logging Disabled record that says the SEL is full.
inline constexpr uint8_t kSELFullOffset = 0x04;
inline constexpr uint8_t kOffsetMask = 0x0F;
inline constexpr uint32_t kSELEventGroupLoSpeed = 1;

// The clear notification's GP event bit (-1 until registered) and its body on the low-speed task.
extern std::atomic<int32_t> G_i32SELClearEventBit;
void SELNotifyProc(uint32_t bit, GPEventEntry* entry, uint32_t mode);

// 1 once the load thread has ended; the header readers take "SEL" only from then on.
extern std::atomic<uint32_t> G_u32SELLoadDone;

// Refreshes the cached header from the store; "SEL" held. kSELOk, or kSELFailed when the store failed.
uint32_t SELGetHeader();
// Calls the host's hook when one is registered; "SEL" held.
void SELCallHook(uint32_t event, void* argument);
bool HasSELInitialFullnessOccurred();
void SetSELInitialFullnessOccurred(bool occurred);
// Only in mode 2; other modes count as off.
bool IsEnabledSELFullnessLogging();
// Sets the clear notification going on the low-speed GP event task: kSELFailed when it could not be.
uint32_t SELRaiseClearNotification();
// Flag helpers: atomic, so that the command layer may test and change bits without "SEL".
inline bool SELFlag(uint8_t bit) { return (G_sSELProperties.flags.load() & bit) != 0; }
inline void SELSetFlags(uint8_t bits) { G_sSELProperties.flags.fetch_or(bits); }
inline void SELClearFlags(uint8_t bits) { G_sSELProperties.flags.fetch_and(static_cast<uint8_t>(~bits)); }

uint8_t GetSELTimeImp(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
