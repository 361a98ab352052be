// PEF's intake: what PEFGo answers for each state of PEF, what it queues and how it stamps what it queues,
// and the state it leaves for the state machine and the postponement timer.
#include <gtest/gtest.h>

#include "core/deferred.h"
#include "core/services.h"
#include "core/system_time.h"
#include "event_fixture.h"
#include "pef/pef_queue.h"
#include "support/os_layer.h"

namespace {

using PEFIntake = EventTest;

// The tests put PEF into a chosen state through its globals, hand records to PEFGo through Go, and
// then check the answer, the queue count, the state and the flags left behind. SELStored gives a
// record the fixed time 1234, so a kept timestamp can be told from a fresh one. DrainPEFQueue
// reads back what was queued, in order. The tests that create the postponement timer must stop it,
// delete it and null its handle before they end, because the handle is a global that outlives
// them.
SELRecord SELStored(uint16_t id) {
  SELRecord record = EventRecord(0x01, static_cast<uint8_t>(id));
  SetSELRecordID(record, id);
  SetSELTimestamp(record, 1234);
  return record;
}

// The record lives only for the length of this call, so a test that drains the queue later also
// relies on the queue holding a copy.
uint32_t Go(uint32_t origin, uint16_t id) {
  SELRecord record = SELStored(id);
  return PEFGo(origin, &record);
}

TEST_F(PEFIntake, RefusalsBeforeAnythingIsQueued) {
  EXPECT_EQ(Go(kPEFOriginSEL, 1), kPEFGoNotReady);
  EXPECT_TRUE(PEFGoTaken(kPEFGoNotReady)) << "not ready counts as taken";
  PEFReadyAndBusy();
  // PEF is made ready first, so the answer below can only come from the countdown value.
  G_u8PEFPostponeCountdown = kPEFPostponeTempDisable;
  EXPECT_EQ(Go(kPEFOriginSEL, 1), kPEFGoPostponed);
  EXPECT_FALSE(PEFGoTaken(kPEFGoPostponed));
  EXPECT_EQ(G_u8PEFQueueRecordCount, 0);
}

TEST_F(PEFIntake, QueueHoldsThirtyTwoAndRefusesTheNext) {
  PEFReadyAndBusy();
  // PEF is busy, so nothing takes records out while the loop fills the slots: IDs 1 to 32 fit and
  // 33 finds no room.
  for (uint16_t id = 1; id <= kPEFQueueSlots; ++id) ASSERT_EQ(Go(kPEFOriginSEL, id), kPEFGoQueuedWaiting);
  EXPECT_EQ(Go(kPEFOriginSEL, 33), kPEFGoQueueRefused);
  EXPECT_FALSE(PEFGoTaken(kPEFGoQueueRefused));
  const std::vector<SELRecord> queued = DrainPEFQueue();
  ASSERT_EQ(queued.size(), kPEFQueueSlots);
  // First in, first out: ID 1 is still in front, and the refused 33 has not replaced 32 at the
  // back.
  EXPECT_EQ(SELRecordID(queued.front()), 1);
  EXPECT_EQ(SELRecordID(queued.back()), kPEFQueueSlots);
}

TEST_F(PEFIntake, OriginDecidesRecordIDAndTimestamp) {
  PEFReadyAndBusy();
  uint32_t before = 0;
  // The clock is read on both sides of the calls, so a stamp taken by PEFGo itself can be checked
  // as a range.
  ASSERT_EQ(SysTimerGetTime(&before), kSysTimeOk);
  ASSERT_EQ(Go(kPEFOriginSEL, 0x12), kPEFGoQueuedWaiting);
  ASSERT_EQ(Go(kPEFOriginEventBuffer, 0xFFFF), kPEFGoQueuedWaiting);
  ASSERT_EQ(Go(kPEFOriginNowhere, 0x0000), kPEFGoQueuedWaiting);
  uint32_t after = 0;
  ASSERT_EQ(SysTimerGetTime(&after), kSysTimeOk);
  const std::vector<SELRecord> queued = DrainPEFQueue();
  ASSERT_EQ(queued.size(), 3u);
  // Only the record from the SEL keeps its ID; 0xFFFF and 0x0000 both come out as
  // kSELRecordIDNone. Only the record stored nowhere gets the current time in place of 1234.
  EXPECT_EQ(SELRecordID(queued[0]), 0x12);
  EXPECT_EQ(SELTimestamp(queued[0]), 1234u);
  EXPECT_EQ(SELRecordID(queued[1]), kSELRecordIDNone);
  EXPECT_EQ(SELTimestamp(queued[1]), 1234u) << "a buffered record keeps its time";
  EXPECT_EQ(SELRecordID(queued[2]), kSELRecordIDNone);
  EXPECT_GE(SELTimestamp(queued[2]), before);
  EXPECT_LE(SELTimestamp(queued[2]), after);
}

TEST_F(PEFIntake, DisabledPEFCountsTheRecordAsProcessedByTheBMC) {
  G_u8PEFFlags = kPEFFlagReady;
  struct Case {
    bool manufacturingTest;
    uint32_t origin;
    uint16_t id;
    uint16_t expectedB;
  };
  // A buffered record has no place in the SEL, so its 0xFFFF is noted as 0x0000 and not as a
  // processed ID.
  for (const Case& c : {Case{false, kPEFOriginSEL, 0x12, 0x12}, Case{false, kPEFOriginEventBuffer, 0xFFFF, 0x0000},
                        Case{true, kPEFOriginSEL, 0x13, 0x13}}) {
    // The third case enables PEF, so there only the manufacturing test mode can cause the refusal.
    G_bPEFEnabled = c.manufacturingTest;
    SetManufacturingTestMode(c.manufacturingTest ? 1 : 0);
    // Cleared in every round, so a true value afterwards comes from this round's call.
    G_bPEFBMCIDUpdated = false;
    EXPECT_EQ(Go(c.origin, c.id), kPEFGoDisabled) << "record " << c.id;
    EXPECT_EQ(G_u16PEFLastBMCProcessedID, c.expectedB) << "record " << c.id;
    EXPECT_TRUE(G_bPEFBMCIDUpdated) << "record " << c.id;
    EXPECT_EQ(G_u8PEFQueueRecordCount, 0);
    // A get that does not wait succeeds only if the early return released the semaphore; the put
    // restores it for the next round.
    ASSERT_EQ(_lx_SemaphoreGet(&G_sPEFSemaphore, kLxNoWait), kLxSuccess) << "\"PEF\" was given back";
    ASSERT_EQ(_lx_SemaphorePut(&G_sPEFSemaphore), kLxSuccess);
  }
}

std::atomic<uint32_t> g_stateMachineRuns{0};
void CountStateMachineRun(uint32_t, GPEventEntry*, uint32_t) { ++g_stateMachineRuns; }

TEST_F(PEFIntake, IdlePEFStartsTheStateMachine) {
  G_u8PEFFlags = kPEFFlagReady;
  G_bPEFEnabled = true;
  const GPEventEntry entry{kGPEventOneShot, CountStateMachineRun};
  const int32_t bit = RegisterGPEvent(&entry, 1);
  ASSERT_NE(bit, kGPEventRegisterFailed);
  G_u32PEFStateMachineEventBit = static_cast<uint32_t>(bit);
  g_stateMachineRuns = 0;
  EXPECT_EQ(Go(kPEFOriginSEL, 1), kPEFGoQueued);
  EXPECT_EQ(G_u8PEFState, kPEFStateFetch);
  EXPECT_NE(G_u8PEFFlags & kPEFFlagEventInProgress, 0);
  EXPECT_EQ(G_u8PEFQueueRecordCount, 1);
  // PEFGo only raises the event. The handler runs when the test serves it here, so the count is
  // checked afterwards.
  ASSERT_TRUE(GPEventServeOnce(1, 100));
  EXPECT_EQ(g_stateMachineRuns, 1u);
}

TEST_F(PEFIntake, StateMachineThatCannotBeRaisedDropsTheRecord) {
  G_u8PEFFlags = kPEFFlagReady;
  G_bPEFEnabled = true;
  // The failure value stands for no registered event, so raising it fails. The answer still says
  // queued, yet the record is removed and the in-progress flag is clear.
  G_u32PEFStateMachineEventBit = static_cast<uint32_t>(kGPEventRegisterFailed);
  EXPECT_EQ(Go(kPEFOriginSEL, 1), kPEFGoQueuedWaiting);
  EXPECT_EQ(G_u8PEFState, kPEFStateFinish);
  EXPECT_EQ(G_u8PEFFlags & kPEFFlagEventInProgress, 0);
  EXPECT_EQ(G_u8PEFQueueRecordCount, 0);
}

void NoExpiry(uintptr_t) {}

TEST_F(PEFIntake, ArmedPostponementDropsWhatIsDoneAndWaitsWithTheRest) {
  for (uint8_t i = 1; i <= 5; ++i) InsertSEL(EventRecord(0x01, i), 100 + i);  // IDs 1-5
  G_u8PEFFlags = kPEFFlagReady;
  G_bPEFEnabled = true;
  G_u8PEFPostponeCountdown = 10;
  // Software is done up to ID 3, so of the stored IDs 1-5 the records 2 and 3 are dropped while 4
  // has to wait.
  G_u16PEFLastSoftwareProcessedID = 3;
  EXPECT_EQ(Go(kPEFOriginSEL, 4), kPEFGoTimerFailed) << "no timer yet";
  // Empties the queue after the failed arming, so that the counts below start from zero.
  PEFQueueClear();

  ASSERT_EQ(_lx_TimerCreate(&G_sPEFPostponeTimer, "PEFPostpone", NoExpiry, 3, 1000, 0, 0), kLxSuccess);
  EXPECT_EQ(Go(kPEFOriginSEL, 2), kPEFGoAlreadyDone);
  EXPECT_EQ(Go(kPEFOriginSEL, 3), kPEFGoAlreadyDone);
  EXPECT_EQ(G_u8PEFQueueRecordCount, 0);
  EXPECT_EQ(G_u8PEFFlags & kPEFFlagEventInProgress, 0);

  EXPECT_EQ(Go(kPEFOriginSEL, 4), kPEFGoQueuedWaiting);
  EXPECT_EQ(G_u8PEFQueueRecordCount, 1);
  EXPECT_NE(G_u8PEFFlags & kPEFFlagEventInProgress, 0);
  EXPECT_EQ(G_u8PEFState, kPEFStateFetch);
  const TimerInfo timer = InfoOf(&G_sPEFPostponeTimer);
  EXPECT_EQ(timer.active, 1);
  // The upper bound is the countdown of 10 turned into ticks; the lower one leaves room for ticks
  // that pass between arming and this reading.
  EXPECT_GT(timer.remaining, 900u);
  EXPECT_LE(timer.remaining, 10 * kPEFPostponeTicksPerSecond);
  EXPECT_EQ(timer.reschedule, 0u) << "one-shot";
  ASSERT_EQ(_lx_TimerDeactivate(&G_sPEFPostponeTimer), kLxSuccess);
  ASSERT_EQ(_lx_TimerDelete(&G_sPEFPostponeTimer), kLxSuccess);
  G_sPEFPostponeTimer = nullptr;
}

// A buffered record or one stored nowhere reaches the queue with ID 0000h; that is no SEL record, so it is not
// older than anything software has processed and must wait for the timer rather than be dropped.
TEST_F(PEFIntake, ArmedPostponementKeepsRecordsFromOutsideTheSEL) {
  for (uint8_t i = 1; i <= 5; ++i) InsertSEL(EventRecord(0x01, i), 100 + i);  // IDs 1-5
  G_u8PEFFlags = kPEFFlagReady;
  G_bPEFEnabled = true;
  G_u8PEFPostponeCountdown = 10;
  G_u16PEFLastSoftwareProcessedID = 3;
  ASSERT_EQ(_lx_TimerCreate(&G_sPEFPostponeTimer, "PEFPostpone", NoExpiry, 3, 1000, 0, 0), kLxSuccess);
  for (const uint32_t origin : {kPEFOriginEventBuffer, kPEFOriginNowhere}) {
    // The previous origin's record is still queued at this point and would make the next count 2.
    G_u8PEFFlags = kPEFFlagReady;
    PEFQueueClear();
    EXPECT_EQ(Go(origin, kSELRecordIDLast), kPEFGoQueuedWaiting) << "origin " << origin;
    EXPECT_EQ(G_u8PEFQueueRecordCount, 1) << "origin " << origin;
  }
  ASSERT_EQ(_lx_TimerDeactivate(&G_sPEFPostponeTimer), kLxSuccess);
  ASSERT_EQ(_lx_TimerDelete(&G_sPEFPostponeTimer), kLxSuccess);
  G_sPEFPostponeTimer = nullptr;
}

}  // namespace
