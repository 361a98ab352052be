// The next-event worker: PEF is offered every SEL and buffered record once, in timestamp order, and a record
// PEF could not take is offered again rather than skipped; the resume point chosen from PEF's last IDs.
#include "event/next_event.h"

#include <gtest/gtest.h>

#include "core/deferred.h"
#include "event/event_msg_buf.h"
#include "event_fixture.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "pef/pef_queue.h"
#include "sel/sel.h"

namespace {

constexpr uint8_t kData[3] = {0x01, 0xFF, 0xFF};

using NextEvent = EventTest;

std::vector<uint8_t> OfferedSensors() {
  std::vector<uint8_t> sensors;
  for (const SELRecord& record : DrainPEFQueue()) sensors.push_back(record.u8SensorNum);
  return sensors;
}

uint8_t LogSensor(uint8_t sensorNum) { return EventRcvr(kEventSourceBMC, 0x2000, 0x01, sensorNum, 0x01, kData); }

TEST_F(NextEvent, WalkMergesSELAndBufferByTimestampBufferFirstOnTies) {
  PEFReadyAndBusy();
  ASSERT_EQ(EnableEventMsgBuf(), kEMBOk);
  SELRecord buffered = EventRecord(0x01, 0xB0);
  ASSERT_EQ(AddEventMsgBuf(&buffered, 0), kCcOk);
  SELRecord held{};
  ASSERT_EQ(EMBRead(&held), kEMBOk);
  const uint32_t t = SELTimestamp(held);
  ASSERT_GT(t, 1u);
  InsertSEL(EventRecord(0x01, 0xA1), t - 1);
  InsertSEL(EventRecord(0x01, 0xA2), t);
  InsertSEL(EventRecord(0x01, 0xA3), t + 1);

  for (int run = 0; run < 6; ++run) ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);
  EXPECT_EQ(OfferedSensors(), (std::vector<uint8_t>{0xA1, 0xB0, 0xA2, 0xA3})) << "each record once, oldest first";
  EXPECT_EQ(EventRcvrResumePoint(), 3);
  SELRecord unseen{};
  EXPECT_EQ(EMBSearchEventToPEF(&unseen), kEMBEmpty) << "the buffered record is marked seen";
  EXPECT_TRUE(WalkCaughtUp());
}

TEST_F(NextEvent, RecordRefusedByPEFIsOfferedBeforeTheNextOne) {
  PEFReadyAndBusy();
  G_u8PEFPostponeCountdown = kPEFPostponeTempDisable;  // PEF refuses for now
  ASSERT_EQ(LogSensor(0x01), kCcOk);
  EXPECT_TRUE(DrainPEFQueue().empty());

  G_u8PEFPostponeCountdown = kPEFPostponeNone;
  ASSERT_EQ(LogSensor(0x02), kCcOk);
  EXPECT_EQ(OfferedSensors(), (std::vector<uint8_t>{0x01})) << "the refused record goes first";
  ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);  // as PEF does when it has finished one
  EXPECT_EQ(OfferedSensors(), (std::vector<uint8_t>{0x02}));
  ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);
  EXPECT_TRUE(OfferedSensors().empty());
  EXPECT_TRUE(WalkCaughtUp());
}

TEST_F(NextEvent, QueueFullIsARefusalToo) {
  PEFReadyAndBusy();
  SELRecord filler = EventRecord(0x01, 0xEE);
  for (uint8_t i = 0; i < kPEFQueueSlots; ++i) ASSERT_EQ(AddPEFQueue(kPEFOriginNowhere, &filler), kPEFQueueOk);
  ASSERT_EQ(LogSensor(0x07), kCcOk);
  ASSERT_EQ(PEFQueueClear(), kPEFQueueOk);
  EXPECT_FALSE(WalkCaughtUp()) << "the refused record is still ahead";
  ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);
  EXPECT_EQ(OfferedSensors(), (std::vector<uint8_t>{kCaughtUpProbeSensor}));
}

TEST_F(NextEvent, UnreadableNextRecordIsNotCountedAsCaughtUp) {
  PEFReadyAndBusy();
  InsertSEL(EventRecord(0x01, 0x11), 100);
  {
    const SemaphoreGuard held(G_sSELSemaphore, kLxNoWait);  // the SEL is busy with a command
    ASSERT_TRUE(held);
    ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);
  }
  EXPECT_TRUE(OfferedSensors().empty());
  // The probe's own step offers the record that could not be read; the probe follows it.
  EXPECT_FALSE(WalkCaughtUp()) << "a record that could not be read is not jumped over";
  ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);
  EXPECT_EQ(OfferedSensors(), (std::vector<uint8_t>{kCaughtUpProbeSensor}));
}

TEST_F(NextEvent, ResumePointFollowsPEFsLastProcessedIDs) {
  for (uint8_t i = 0; i < 5; ++i) InsertSEL(EventRecord(0x01, i), 100 + i);  // IDs 1-5
  struct Case {
    uint16_t last, software, bmc;
    uint16_t expected;
  };
  const Case cases[] = {
      {0xFFFF, 2, 3, 0x0000},                     // the SEL is empty
      {4, 0xFFFF, 0xFFFF, 5},                     // nothing processed yet: the newest record
      {4, 0x0000, 0x0000, 4},                     // both cleared
      {4, 0x0000, 0xFFFF, 4}, {4, 3, 0xFFFF, 3},  // only software has processed
      {4, 5, 0xFFFF, 4},                          // ... but never beyond the last record
      {4, 0x0000, 2, 2},                          // only the BMC has processed
      {4, 4, 2, 4},                               // software is ahead
      {4, 2, 3, 3},                               // the BMC is ahead
      {4, 3, 3, 3},           {4, 9, 2, 3},       // software's ID is gone: left as it was
  };
  for (const Case& c : cases) {
    const uint8_t status[kPEFLastProcessedStatusBytes] = {0,
                                                          0,
                                                          0,
                                                          0,
                                                          static_cast<uint8_t>(c.last),
                                                          static_cast<uint8_t>(c.last >> 8),
                                                          static_cast<uint8_t>(c.software),
                                                          static_cast<uint8_t>(c.software >> 8),
                                                          static_cast<uint8_t>(c.bmc),
                                                          static_cast<uint8_t>(c.bmc >> 8)};
    EventRcvrSetResumePointFromPEFStatus(status);
    EXPECT_EQ(EventRcvrResumePoint(), c.expected) << "last " << c.last << " S " << c.software << " B " << c.bmc;
  }
  const uint8_t nothingProcessed[kPEFLastProcessedStatusBytes] = {0, 0, 0, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const SemaphoreGuard held(G_sSELSemaphore, kLxNoWait);  // the SEL cannot name its newest record now
  ASSERT_TRUE(held);
  EventRcvrSetResumePointFromPEFStatus(nothingProcessed);
  EXPECT_EQ(EventRcvrResumePoint(), 4) << "a busy SEL must not rewind the walk to its first record";
}

TEST_F(NextEvent, SendSELRecordToPEFOnlyWhileCaughtUp) {
  PEFReadyAndBusy();
  const uint16_t id = InsertSEL(EventRecord(0x01, 0x21), 100);
  const auto bytes = SELRecordToBytes(SELRecords().at(0));
  EXPECT_EQ(EventRcvrSendSELRecordToPEF(bytes.data()), 1u);
  EXPECT_EQ(EventRcvrResumePoint(), id);
  EXPECT_EQ(OfferedSensors(), (std::vector<uint8_t>{0x21}));

  G_u8PEFPostponeCountdown = kPEFPostponeTempDisable;
  EXPECT_EQ(EventRcvrSendSELRecordToPEF(bytes.data()), 0u);
  G_u8PEFPostponeCountdown = kPEFPostponeNone;
  EXPECT_EQ(EventRcvrSendSELRecordToPEF(bytes.data()), 0u) << "once behind, only the walk offers records";
  EXPECT_TRUE(OfferedSensors().empty());
}

using NextEventRaised = EventTest;

// With PEF off every record counts as processed by the BMC, and PEF's notification walks the receiver on.
TEST_F(NextEventRaised, DisabledPEFWalksTheWholeSELThroughItsNotification) {
  const GPEventEntry entry{kGPEventPersistent, EventRcvrProcessNextEventCallback};
  const int32_t bit = RegisterGPEvent(&entry, 1);
  ASSERT_NE(bit, kGPEventRegisterFailed);
  G_u32PEFEventRcvrEventBit = static_cast<uint32_t>(bit);
  G_u8PEFFlags = kPEFFlagReady;
  for (uint8_t i = 1; i <= 3; ++i) InsertSEL(EventRecord(0x01, i), 100 + i);

  ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);
  // Each offer the BMC counts raises the worker again; the walk ends when nothing is left to offer.
  int served = 0;
  while (served < 4 && GPEventServeOnce(1, 10)) ++served;
  EXPECT_EQ(served, 3);
  EXPECT_EQ(EventRcvrResumePoint(), 3);
  EXPECT_EQ(G_u16PEFLastBMCProcessedID, 3);
  G_u32PEFEventRcvrEventBit = kPEFNoEventBit;
  CancelGPEvent(static_cast<uint32_t>(bit), 1);
}

}  // namespace
