// The event message buffer: a ring of ten, the SMS "buffer full" flag on the transitions to and from full,
// the seen-by-PEF flags, and a disabled buffer that keeps what it holds.
#include "event/event_msg_buf.h"

#include <gtest/gtest.h>

#include "core/services.h"
#include "event_fixture.h"
#include "ipmistack/command.h"

namespace {

bool BufferFullFlag() {
  uint8_t flags[kSMSFlagCount] = {};
  GetSMSMessageFlags(flags);
  return flags[kSMSFlagEventBufferFull] != 0;
}

uint8_t Add(uint8_t sensorNum, uint32_t seen = 0) {
  SELRecord record = EventRecord(0x01, sensorNum);
  return AddEventMsgBuf(&record, seen);
}

// Reads and deletes everything, oldest first.
std::vector<uint8_t> TakeAll() {
  std::vector<uint8_t> sensors;
  SELRecord record{};
  while (EMBRead(&record) == kEMBOk) {
    sensors.push_back(record.u8SensorNum);
    EMBDeleteFirstRecord();
  }
  return sensors;
}

class EventMessageBuffer : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    ASSERT_EQ(EnableEventMsgBuf(), kEMBOk);
    ClearSMSMessageFlag(kSMSFlagEventBufferFull);
  }
};

TEST_F(EventMessageBuffer, TenthRecordRaisesFullAndEleventhIsRefused) {
  for (uint8_t i = 0; i < kEMBSlots - 1; ++i) ASSERT_EQ(Add(i), kCcOk);
  EXPECT_FALSE(BufferFullFlag());
  ASSERT_EQ(Add(9), kCcOk);
  EXPECT_TRUE(BufferFullFlag());
  EXPECT_EQ(Add(10), kCcOutOfSpace);
  EXPECT_EQ(G_u8EMBRecordCount, kEMBSlots);
}

TEST_F(EventMessageBuffer, DeletingFromFullClearsFlagAndKeepsOrderAcrossTheWrap) {
  for (uint8_t i = 0; i < kEMBSlots; ++i) ASSERT_EQ(Add(i), kCcOk);
  ASSERT_EQ(EMBDeleteFirstRecord(), kEMBOk);
  EXPECT_FALSE(BufferFullFlag());
  ASSERT_EQ(Add(10), kCcOk);
  EXPECT_TRUE(BufferFullFlag());
  EXPECT_EQ(TakeAll(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(EMBDeleteFirstRecord(), kEMBEmpty);
}

TEST_F(EventMessageBuffer, ClearTouchesTheFlagOnlyWhenFull) {
  ASSERT_EQ(Add(1), kCcOk);
  SetSMSMessageFlag(kSMSFlagEventBufferFull);  // raised by someone else's account
  ASSERT_EQ(EventMsgBufClear(), kEMBOk);
  EXPECT_TRUE(BufferFullFlag());
  ClearSMSMessageFlag(kSMSFlagEventBufferFull);
  for (uint8_t i = 0; i < kEMBSlots; ++i) ASSERT_EQ(Add(i), kCcOk);
  ASSERT_EQ(EventMsgBufClear(), kEMBOk);
  EXPECT_FALSE(BufferFullFlag());
  EXPECT_TRUE(TakeAll().empty());
}

TEST_F(EventMessageBuffer, PEFSearchFindsUnseenRecordsOldestFirst) {
  ASSERT_EQ(Add(1, 1), kCcOk);
  ASSERT_EQ(Add(2), kCcOk);
  ASSERT_EQ(Add(3), kCcOk);
  SELRecord found{};
  ASSERT_EQ(EMBSearchEventToPEF(&found), kEMBOk);
  EXPECT_EQ(found.u8SensorNum, 2);
  ASSERT_EQ(EMBMarkEventSentToPEF(), kEMBOk);
  ASSERT_EQ(EMBSearchEventToPEF(&found), kEMBOk);
  EXPECT_EQ(found.u8SensorNum, 3);
  ASSERT_EQ(EMBMarkEventSentToPEF(), kEMBOk);
  EXPECT_EQ(EMBSearchEventToPEF(&found), kEMBEmpty);
  EXPECT_EQ(EMBMarkEventSentToPEF(), kEMBEmpty);
}

TEST_F(EventMessageBuffer, DeletedSlotForgetsItWasSeen) {
  for (uint8_t i = 0; i < kEMBSlots; ++i) ASSERT_EQ(Add(i, 1), kCcOk);
  ASSERT_EQ(EMBDeleteFirstRecord(), kEMBOk);
  ASSERT_EQ(Add(10), kCcOk);  // lands in the slot just freed
  SELRecord found{};
  ASSERT_EQ(EMBSearchEventToPEF(&found), kEMBOk);
  EXPECT_EQ(found.u8SensorNum, 10);
}

TEST_F(EventMessageBuffer, BufferedRecordCarriesNoSELIDAndTheTimeOfBuffering) {
  SELRecord record = EventRecord(0x01, 0x33);
  SetSELRecordID(record, 0x0042);
  ASSERT_EQ(AddEventMsgBuf(&record, 0), kCcOk);
  EXPECT_EQ(SELRecordID(record), kSELRecordIDLast);
  SELRecord held{};
  ASSERT_EQ(EMBRead(&held), kEMBOk);
  EXPECT_EQ(SELRecordID(held), kSELRecordIDLast);
  EXPECT_NE(SELTimestamp(held), 0u);
}

TEST_F(EventMessageBuffer, DisabledBufferRefusesButStillReads) {
  ASSERT_EQ(Add(1), kCcOk);
  ASSERT_EQ(DisableEventMsgBuf(), kEMBOk);
  EXPECT_EQ(IsDisabledEventMsgBuf(), 1u);
  EXPECT_EQ(Add(2), kCcOutOfSpace);
  EXPECT_EQ(TakeAll(), (std::vector<uint8_t>{1}));
}

}  // namespace
