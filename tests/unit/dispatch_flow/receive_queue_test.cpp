// The receive-message queue: quotas and receive bits per channel, its capacity, the SMS flag that follows
// it, the health verdict it never earns, and the framing of its items.
#include "dispatch/receive_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/services.h"
#include "core/slot_queue.h"
#include "dispatch_fixture.h"

namespace {

constexpr uint8_t kQuotaChannels[] = {kIpmbId, kSerialId, kLanId, kLan2Id, kLan3Id};

RecvMsgQueueItem ItemFrom(uint8_t channelNumber, uint8_t tag) {
  RecvMsgQueueItem item{};
  item.channelNumber = channelNumber;
  item.length = 1;
  item.message[0] = tag;
  return item;
}

bool ReceiveFlagSet() {
  uint8_t flags[kSMSFlagCount];
  GetSMSMessageFlags(flags);
  return flags[kSMSFlagReceiveMessage] != 0;
}

class ReceiveQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ReceiveMessageQueueClear(), kRecvMsgCleared);
    for (uint8_t id : kQuotaChannels) ChannelEnableInReceiveMessageQueue(id, 1);
  }
  void TearDown() override {
    ReceiveMessageQueueClear();
    for (uint8_t id : kQuotaChannels) ChannelEnableInReceiveMessageQueue(id, 0);
  }
};

TEST_F(ReceiveQueueTest, StartEnablesTheSystemInterfaceOnly) {
  TearDown();
  EXPECT_EQ(IsChannelEnableInReceiveMessageQueue(kKcsHostId), kRecvMsgYes);
  for (uint8_t id : kQuotaChannels) EXPECT_EQ(IsChannelEnableInReceiveMessageQueue(id), kRecvMsgNo) << int{id};
  // The configuration key for the IPMB is unset, and reads as off.
  const RecvMsgQueueItem item = ItemFrom(kIpmbNumber, 1);
  EXPECT_EQ(ReceiveMessageQueueAdd(kIpmbId, &item), kRecvMsgNotAccepted);
}

TEST_F(ReceiveQueueTest, QuotaRefusesTheFifthUntilOneIsTaken) {
  for (uint8_t i = 0; i < kQuota; ++i) {
    const RecvMsgQueueItem item = ItemFrom(kLanNumber, i);
    ASSERT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded) << int{i};
  }
  const RecvMsgQueueItem fifth = ItemFrom(kLanNumber, 9);
  EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &fifth), kRecvMsgQuotaOrFull);
  // Another channel keeps its own quota.
  const RecvMsgQueueItem other = ItemFrom(kSerialNumber, 7);
  EXPECT_EQ(ReceiveMessageQueueAdd(kSerialId, &other), kRecvMsgAdded);

  RecvMsgQueueItem out{};
  ASSERT_EQ(ReceiveMessageQueueGet(&out), kRecvMsgTaken);
  EXPECT_EQ(out.channelNumber, kLanNumber);
  EXPECT_EQ(out.message[0], 0);
  EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &fifth), kRecvMsgAdded);
  EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &fifth), kRecvMsgQuotaOrFull);
}

TEST_F(ReceiveQueueTest, DisabledChannelIsRefusedEvenWhenEmpty) {
  ChannelEnableInReceiveMessageQueue(kLanId, 0);
  EXPECT_EQ(IsReceiveMessageQueueEmpty(), kRecvMsgYes);
  const RecvMsgQueueItem item = ItemFrom(kLanNumber, 1);
  EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgNotAccepted);
  EXPECT_EQ(ReceiveMessageQueueAdd(15, &item), kRecvMsgNotAccepted);
  EXPECT_EQ(ReceiveMessageQueueAdd(200, &item), kRecvMsgNotAccepted);
  // Re-enabling keeps the quota it had.
  ChannelEnableInReceiveMessageQueue(kLanId, 1);
  for (uint8_t i = 0; i < kQuota; ++i) EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgQuotaOrFull);
}

TEST_F(ReceiveQueueTest, QueueHoldsSixteenWhateverTheQuotas) {
  int added = 0;
  for (uint8_t id : kQuotaChannels) {
    for (uint8_t i = 0; i < kQuota && added < kRecvMsgQueueSlots; ++i, ++added) {
      const RecvMsgQueueItem item = ItemFrom(0, static_cast<uint8_t>(added));
      ASSERT_EQ(ReceiveMessageQueueAdd(id, &item), kRecvMsgAdded) << added;
    }
  }
  const RecvMsgQueueItem seventeenth = ItemFrom(0x07, 99);
  EXPECT_EQ(ReceiveMessageQueueAdd(kLan3Id, &seventeenth), kRecvMsgQuotaOrFull);
  // Items come out in the order they went in.
  for (int i = 0; i < kRecvMsgQueueSlots; ++i) {
    RecvMsgQueueItem out{};
    ASSERT_EQ(ReceiveMessageQueueGet(&out), kRecvMsgTaken);
    EXPECT_EQ(out.message[0], i);
  }
  RecvMsgQueueItem none{};
  EXPECT_EQ(ReceiveMessageQueueGet(&none), kRecvMsgNone);
}

TEST_F(ReceiveQueueTest, SmsFlagFollowsTheFirstAddAndTheLastTake) {
  EXPECT_FALSE(ReceiveFlagSet());
  const RecvMsgQueueItem item = ItemFrom(kLanNumber, 1);
  ASSERT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  EXPECT_TRUE(ReceiveFlagSet());
  ASSERT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  RecvMsgQueueItem out{};
  ASSERT_EQ(ReceiveMessageQueueGet(&out), kRecvMsgTaken);
  EXPECT_TRUE(ReceiveFlagSet());
  ASSERT_EQ(ReceiveMessageQueueGet(&out), kRecvMsgTaken);
  EXPECT_FALSE(ReceiveFlagSet());
  EXPECT_EQ(IsReceiveMessageQueueEmpty(), kRecvMsgYes);

  ASSERT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  EXPECT_EQ(IsReceiveMessageQueueEmpty(), kRecvMsgNo);
  ASSERT_EQ(ReceiveMessageQueueClear(), kRecvMsgCleared);
  EXPECT_FALSE(ReceiveFlagSet());
}

TEST_F(ReceiveQueueTest, ClearRestoresEveryQuotaAndKeepsTheReceiveBits) {
  ChannelEnableInReceiveMessageQueue(kLan3Id, 0);
  const RecvMsgQueueItem item = ItemFrom(kLanNumber, 1);
  for (uint8_t i = 0; i < kQuota; ++i) ASSERT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  ASSERT_EQ(ReceiveMessageQueueClear(), kRecvMsgCleared);
  EXPECT_EQ(IsReceiveMessageQueueEmpty(), kRecvMsgYes);
  EXPECT_EQ(IsChannelEnableInReceiveMessageQueue(kLanId), kRecvMsgYes);
  EXPECT_EQ(IsChannelEnableInReceiveMessageQueue(kLan3Id), kRecvMsgNo);
  EXPECT_EQ(IsChannelEnableInReceiveMessageQueue(kKcsHostId), kRecvMsgYes);
  for (uint8_t i = 0; i < kQuota; ++i) EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  EXPECT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgQuotaOrFull);
}

// Mail waits for system software as long as it likes: neither waiting nor a clear makes the queue look
// stalled to the monitor, which would end the process.
TEST_F(ReceiveQueueTest, UnreadMailIsNeverUnhealthy) {
  const RecvMsgQueueItem item = ItemFrom(kLanNumber, 1);
  ASSERT_EQ(ReceiveMessageQueueAdd(kLanId, &item), kRecvMsgAdded);
  for (int check = 0; check < 6; ++check) EXPECT_EQ(QueuesCheckHealth(), 0) << check;
  ASSERT_EQ(ReceiveMessageQueueClear(), kRecvMsgCleared);
  for (int check = 0; check < 6; ++check) EXPECT_EQ(QueuesCheckHealth(), 0) << check;
}

struct FrameCase {
  const char* what;
  IPMIMsg msg;
  bool ipmbSource;
  std::vector<uint8_t> bytes;
  uint8_t netFnAfter;  // the record's NetFn/LUN byte after framing
};

IPMIMsg Message(uint8_t rsA, uint8_t netFnLun, uint8_t rqA, uint8_t seqLun, uint8_t cmd,
                std::initializer_list<uint8_t> data) {
  IPMIMsg msg{};
  msg.RsA = rsA;
  msg.NetFnLUN = netFnLun;
  msg.RqA = rqA;
  msg.RqSeqLUN = seqLun;
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

TEST(ReceiveQueueItemTest, FramesByTheSourceProtocol) {
  const FrameCase cases[] = {
      {"IPMB request, no data",
       Message(0x20, 0x18, 0x81, 0x04, 0x01, {}),
       true,
       {0x18, 0xE8, 0x81, 0x04, 0x01, 0x5A},
       0x18},
      {"system interface request",
       Message(0x20, 0x18, 0x81, 0x04, 0x01, {0x10}),
       false,
       {0x20, 0x18, 0xC8, 0x81, 0x04, 0x01, 0x10, 0x6A},
       0x18},
      // A response's LUNs trade places: NetFn/rqLUN and sequence/rsLUN, as on the wire.
      {"IPMB response",
       Message(0x72, 0x1D, 0x20, 0x0A, 0x01, {0x00, 0x55}),
       true,
       {0x1E, 0xE2, 0x72, 0x09, 0x01, 0x00, 0x55, 0x0F},
       0x1E},
      {"system interface response",
       Message(0x72, 0x1D, 0x81, 0x0A, 0x01, {0x00}),
       false,
       {0x81, 0x1E, 0x61, 0x72, 0x09, 0x01, 0x00, 0x84},
       0x1E},
  };
  for (const FrameCase& c : cases) {
    IPMIMsg msg = c.msg;
    RecvMsgQueueItem item{};
    ASSERT_TRUE(FillRecvMsgQueueItem(&msg, c.ipmbSource, 0x05, 0x03, &item)) << c.what;
    EXPECT_EQ(item.channelNumber, 0x05) << c.what;
    EXPECT_EQ(item.privilege, 0x03) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(item.message, item.message + item.length), c.bytes) << c.what;
    EXPECT_EQ(msg.NetFnLUN, c.netFnAfter) << c.what;
  }
}

TEST(ReceiveQueueItemTest, TheLongestMessageFitsAndTheNextDoesNot) {
  IPMIMsg msg = Message(0x20, 0x18, 0x81, 0x04, 0x01, {});
  RecvMsgQueueItem item{};
  msg.CmdDataLen = 248;
  EXPECT_TRUE(FillRecvMsgQueueItem(&msg, false, 0, 0, &item));
  EXPECT_EQ(item.length, 255);
  msg.CmdDataLen = 255;  // more than the record holds: only its 248 bytes are read
  EXPECT_TRUE(FillRecvMsgQueueItem(&msg, false, 0, 0, &item));
  EXPECT_EQ(item.length, 255);
}

}  // namespace
