// PEF's intake: PEFGo, the one door through which the event receiver hands a record to platform event
// filtering, and the queue of up to 32 records that wait for PEF's state machine. Also the part of PEF's
// run-time state that the intake reads and changes; PEF's start fills it, and until then PEF is not ready.
#pragma once

#include <atomic>
#include <cstdint>

#include "event/sel_record.h"
#include "ipmistack/os.h"

// Where a record handed to PEF is kept.
enum PEFEventOrigin : uint8_t {
  kPEFOriginSEL = 0,          // keeps its record ID
  kPEFOriginEventBuffer = 1,  // record ID becomes 0000h
  kPEFOriginNowhere = 2,      // record ID 0000h, timestamp now
};

// Results of PEFGo. One whose value AND kPEFGoRetryMask is kPEFGoRetry (2 and 6) was not taken and is offered
// again later; every other result counts as taken.
inline constexpr uint32_t kPEFGoQueued = 0;
inline constexpr uint32_t kPEFGoDisabled = 1;     // counted as processed by the BMC
inline constexpr uint32_t kPEFGoPostponed = 2;    // temporary disable (countdown FEh)
inline constexpr uint32_t kPEFGoAlreadyDone = 4;  // dropped while a postponement is armed
inline constexpr uint32_t kPEFGoNotReady = 5;
inline constexpr uint32_t kPEFGoQueueRefused = 6;
inline constexpr uint32_t kPEFGoQueuedWaiting = 7;  // behind the event in progress or the postponement
inline constexpr uint32_t kPEFGoTimerFailed = 0xFF;
inline constexpr uint32_t kPEFGoRetryMask = 0xFB;
inline constexpr uint32_t kPEFGoRetry = 2;
constexpr bool PEFGoTaken(uint32_t result) { return (result & kPEFGoRetryMask) != kPEFGoRetry; }

uint32_t PEFGo(uint32_t origin, SELRecord* record);
// Raises the event receiver's next-event worker: kPEFNotifyFailed when raising failed.
inline constexpr uint32_t kPEFNotified = 0;
inline constexpr uint32_t kPEFNotifyFailed = 1;
uint32_t PEFNotifyEventRcvr();
// Records B for a record PEF did not process; called with "PEF" held, given back when release is 1.
// kPEFRecordFailed when B could not be stored.
uint32_t PEFSetLastProcessedEventIDInternal(const SELRecord* record, uint32_t release);

// The queue. Results: 0 ok, 1 full or empty, 2 lock not had within 10 ticks.
inline constexpr uint8_t kPEFQueueSlots = 32;
inline constexpr uint32_t kPEFQueueOk = 0;
inline constexpr uint32_t kPEFQueueFullOrEmpty = 1;
inline constexpr uint32_t kPEFQueueLockBusy = 2;
extern std::atomic<uint8_t> G_u8PEFQueueRecordCount;
// The status of creating "PEFQueue" (kLxSuccess).
uint32_t PEFQueueInit();
// Adds a copy; origins 1 and 2 first change the caller's record (ID 0000h; for 2 the timestamp too).
uint32_t AddPEFQueue(uint32_t origin, SELRecord* record);
uint32_t PEFQueueRead(SELRecord* out);
uint32_t PEFQueueDeleteFirstRecord();

// PEF's run-time state shared by the intake, the state machine, the postponement timer and PEF's records.
// Bits of G_u8PEFFlags:
inline constexpr uint8_t kPEFFlagAckRequired = 0x01;
inline constexpr uint8_t kPEFFlagAlertSucceeded = 0x02;
inline constexpr uint8_t kPEFFlagStartupDelay = 0x04;
inline constexpr uint8_t kPEFFlagAlertStartupDelay = 0x08;
inline constexpr uint8_t kPEFFlagActionsDone = 0x10;
inline constexpr uint8_t kPEFFlagAlertDecided = 0x20;
inline constexpr uint8_t kPEFFlagReady = 0x40;
inline constexpr uint8_t kPEFFlagEventInProgress = 0x80;
// States of the state machine.
enum PEFState : uint8_t {
  kPEFStateNotStarted = 0,
  kPEFStateAwaitAck = 1,
  kPEFStateAwaitRetryAck = 2,
  kPEFStateActions = 3,
  kPEFStatePolicies = 4,
  kPEFStateFinish = 5,
  kPEFStateRetry = 6,
  kPEFStateFetch = 7,
  kPEFStateWait = 8,
};
// Postponement countdown: 00h none, 01h-FDh armed (seconds), FEh PEF temporarily disabled.
inline constexpr uint8_t kPEFPostponeNone = 0x00;
inline constexpr uint8_t kPEFPostponeTempDisable = 0xFE;
inline constexpr uint32_t kPEFPostponeTicksPerSecond = 100;

extern std::atomic<uint8_t> G_u8PEFFlags;
extern std::atomic<uint8_t> G_u8PEFState;
// PEF control bit 0 as in force: the stored setting, or what PEFSetEnable made of it.
extern std::atomic<bool> G_bPEFEnabled;
extern std::atomic<uint8_t> G_u8PEFPostponeCountdown;
extern std::atomic<bool> G_bPEFSoftwareIDUpdated;
extern std::atomic<bool> G_bPEFBMCIDUpdated;
// The last software-processed (S) and BMC-processed (B) record IDs of PEF's often-written record, in RAM;
// FFFFh = none.
extern std::atomic<uint16_t> G_u16PEFLastSoftwareProcessedID;
extern std::atomic<uint16_t> G_u16PEFLastBMCProcessedID;
// "PEF" guards PEF's configuration and state; "PEFPostpone" and the two GP event bits come from PEF's start
// (the state machine's, and the event receiver's worker).
extern LxSemaphore G_sPEFSemaphore;
extern LxTimer G_sPEFPostponeTimer;
extern std::atomic<uint32_t> G_u32PEFStateMachineEventBit;
extern std::atomic<uint32_t> G_u32PEFEventRcvrEventBit;
inline constexpr uint32_t kPEFNoEventBit = 0;
// The record the state machine is working on; "PEF" held.
extern SELRecord G_sPEFCurrentRecord;
