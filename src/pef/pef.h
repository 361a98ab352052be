// PEF inside the library: its two persistent records and its start, the state machine with its timers and
// platform actions, the postponement timer and the last processed record IDs. The intake and the run-time
// state it shares with these are in pef_queue.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "event/sel_record.h"
#include "ipmistack/pef.h"
#include "pef/pef_queue.h"

inline constexpr const char* kPEFLogSource = "../../src/cdf/emgr/PEF.c";
inline constexpr const char* kTextEventFailure = "Something worng about Event,including create/get/set Event\n";
inline constexpr LxWaitOption kPEFSemaphoreTicks = 3;
inline constexpr uint32_t kPEFLowSpeedGroup = 1;

// PEFSeldomConfig: control bytes, F event filters, P alert policies, the GUID area and S alert strings.
inline constexpr size_t kPEFControlOffset = 0;
inline constexpr size_t kPEFActionControlOffset = 1;
inline constexpr size_t kPEFStartupDelayOffset = 2;
inline constexpr size_t kPEFAlertStartupDelayOffset = 3;
inline constexpr size_t kPEFFilterTableOffset = 4;
inline constexpr size_t kEventFilterBytes = 20;
inline constexpr size_t kAlertPolicyBytes = 3;
inline constexpr size_t kPEFGuidAreaBytes = 17;
inline constexpr size_t kAlertStringBytes = 50;

// Views of one entry of the filter and policy tables inside the record.
using EventFilterEntry = std::span<const uint8_t>;
using AlertPolicyEntry = std::span<const uint8_t>;

// Bits of PEF control (byte 0).
inline constexpr uint8_t kPEFControlEnable = 0x01;
inline constexpr uint8_t kPEFControlActionEvents = 0x02;
inline constexpr uint8_t kPEFControlStartupDelay = 0x04;
inline constexpr uint8_t kPEFControlAlertStartupDelay = 0x08;

// Actions: a filter's action byte, the global action control byte and G_u8PEFAction share these bits.
inline constexpr uint8_t kPEFActionAlert = 0x01;
inline constexpr uint8_t kPEFActionPowerOff = 0x02;
inline constexpr uint8_t kPEFActionReset = 0x04;
inline constexpr uint8_t kPEFActionPowerCycle = 0x08;
inline constexpr uint8_t kPEFActionOEM = 0x10;
inline constexpr uint8_t kPEFActionDiagInterrupt = 0x20;

// Bytes of an event filter entry.
inline constexpr size_t kFilterConfig = 0;
inline constexpr uint8_t kFilterEnabled = 0x80;
inline constexpr size_t kFilterAction = 1;
inline constexpr size_t kFilterPolicy = 2;
inline constexpr size_t kFilterSensorType = 6;

// PEFOftenConfig: S and B, least significant byte first.
inline constexpr uint8_t kPEFOftenSoftwareOffset = 0;
inline constexpr uint8_t kPEFOftenBMCOffset = 2;
inline constexpr uint16_t kPEFOftenBytes = 4;

struct PEFLayout {
  uint8_t filters = 0;   // F
  uint8_t policies = 0;  // P
  uint8_t strings = 0;   // S
  uint16_t seldomBytes = 0;
  uint16_t policyOffset = 0;
  uint16_t guidOffset = 0;
  uint16_t stringOffset = 0;
};
// The sizes from the default-value table, and the record length and offsets they give.
PEFLayout PEFLayoutFromDefaults();
const PEFLayout& PEFGetLayout();
// The RAM copy of PEFSeldomConfig; empty before PEFInit. Changed with "PEF" held.
std::span<uint8_t> PEFSeldomConfig();
// Bytes 0-3 as last published by PEFControlChanged; readable without "PEF".
uint8_t PEFControl();
uint8_t PEFActionControl();
uint8_t PEFStartupDelaySeconds(size_t offset);
// Event filter n (0-based); empty for n >= F.
EventFilterEntry PEFGetFilterEntry(uint8_t n);
// Publishes bytes 0-3 and puts the stored PEF enable bit in force; with "PEF" held, after every change of them.
void PEFControlChanged();

uint8_t RegisterPEFSeldomPSID();
uint8_t RegisterPEFOftenPSID();
// Results of the writes and loads of the two PEF records.
inline constexpr uint32_t kPEFRecordOk = 0;
inline constexpr uint32_t kPEFRecordFailed = 1;
// kPEFRecordFailed when the whole write failed.
uint32_t ResetPEFSettingToDefault();
// Writes the changed range of the record and gives back the lock the caller took with PSLock; kPEFRecordFailed
// (lock given back, nothing written) while an earlier partial write waits for its retry.
uint32_t PEFConfigUpdateAndUnlockPS(uint16_t offset, uint8_t length);
// True while a failed partial write waits for its retry; a change must not touch the record meanwhile.
bool PEFConfigUpdatePending();
void PEFRetryPSPartialUpdate(uint32_t bit, GPEventEntry* entry, uint32_t mode);
// Writes S (offset 0) or B (offset 2); kPEFRecordFailed on failure.
uint32_t PEFOftenConfigUpdate(uint8_t offset);
// Sets both processed IDs to FFFFh after a SEL clear and writes the record whole; the store's own result, kPSOk
// when written.
uint32_t PEFClearSEL();
// Loads both records (the defaults for a damaged seldom record, the SEL's last ID for a damaged or stale B);
// kPEFRecordFailed when a record could not be put right.
uint32_t PEFLoadRecords();
// The retry event's bit, from PEFInit; the memory ID kept by the memory-size row.
void PEFSetRetryEventBit(uint32_t bit);
uint8_t PEFMemoryID();
// Pause between the actions and the alerts of one event.
extern std::atomic<uint16_t> G_u16PEFActionDelayTicks;
// Takes the delay from its default-value key when the key is there.
void PEFLoadActionDelay();
inline constexpr uint16_t kPEFActionDelayStartTicks = 400;

// The state machine.
void PEFStateControlCenter();
void PEFStateControlCenterCallback(uint32_t bit, GPEventEntry* entry, uint32_t mode);
// Raises the state machine's event; false when that failed (logged).
bool PEFRaiseStateMachine();
void PEFTimeout(uintptr_t input);
inline constexpr uintptr_t kPEFTimeoutAcknowledge = 0;
inline constexpr uintptr_t kPEFTimeoutStartup = 1;
inline constexpr uintptr_t kPEFTimeoutAlertStartup = 2;
inline constexpr uintptr_t kPEFTimeoutPostpone = 3;
inline constexpr uintptr_t kPEFTimeoutDefaultAcknowledge = 4;
// kPEFDelayTimerFailed when the timer failed (the flag is then left as it was).
inline constexpr uint32_t kPEFDelayOk = 0;
inline constexpr uint32_t kPEFDelayTimerFailed = 1;
uint32_t PEFStartStartupDelay();
uint32_t PEFStartAlertStartupDelay();
// Both of them; false when either timer failed.
bool PEFStartStartupDelays();
void PEFOnPowerStateChange(uint8_t code);
extern LxTimer G_sPEFAcknowledgeTimer;
extern LxTimer G_sPEFStartupTimer;
extern LxTimer G_sPEFAlertStartupTimer;
extern LxTimer G_sPEFDftAcknowledgeTimer;
extern LxSemaphore G_sPEFActionSemaphore;
extern std::atomic<bool> G_bPEFSELClearPending;
// The match list (F bytes, from PEFInit) and the walk's positions.
extern uint8_t* G_pu8MatchResult;
extern uint8_t G_u8MatchCount;
extern uint8_t G_u8CurrentMatchIndex;
extern uint8_t G_u8CurrentPolicyIndex;
extern std::atomic<uint8_t> G_u8PolicyFlag;
extern std::atomic<uint8_t> G_u8PEFAction;

// Filter matching.
bool PEFEventDataMatches(uint8_t data, uint8_t andMask, uint8_t compare1, uint8_t compare2);
bool PEFFilterMatches(EventFilterEntry filter, const SELRecord& record);

// Actions and their records.
uint8_t PEFGetSupportAction();
void PEFSetEnable(uint32_t on);
// The two questions of the SEL's event reading: are action event messages on, has PEF taken no action since.
inline constexpr uint8_t kPEFNo = 0;
inline constexpr uint8_t kPEFYes = 1;
uint8_t IsPEFLogEnable();
uint8_t IsPEFNoAction();
void ClearPEFAction();
void PEFAddActionSELEntry(uint8_t action);
// Whether a record is one that PEFAddActionSELEntry logged.
bool PEFIsActionRecord(const SELRecord& record);
PEFHookFunction PEFGetHook();
uint8_t BitTurnOn8(uint8_t byte, uint32_t bit);
uint8_t BitTurnOff8(uint8_t byte, uint32_t bit);

// The postponement timer and the last processed IDs.
uint8_t PEFCArmPostponeTimerImp(const uint8_t* request, uint8_t* respLen, uint8_t* respData);
uint8_t PEFCSetLastProcessedEventIDImp(const uint8_t* request, uint8_t* respLen, uint8_t* respData);
void PEFCancelPostpone();
void PEFPostponeExpiry();
// Timestamp of the latest SEL addition, last SEL record ID, S and B (LSB first); kPEFStatusFailed for a null
// pointer or when "PEF" cannot be had.
inline constexpr uint32_t kPEFStatusRead = 0;
inline constexpr uint32_t kPEFStatusFailed = 1;
uint32_t PEFGetLastProcessedEventIDInternal(uint8_t out[kPEFLastProcessedStatusBytes]);
