// Slot queues: capacity, order, lock time-outs, flushing, and the health verdict of the queue monitor.
#include "core/slot_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint16_t kMessageBytes = 7;  // odd on purpose: slots are not word-aligned

struct Message {
  uint8_t bytes[kMessageBytes];
};

Message Numbered(uint8_t n) {
  Message m{};
  for (uint8_t& b : m.bytes) b = n;
  return m;
}

// Queues live as long as the process, as a module's do: the queue table keeps pointing at them. Each test
// takes a fresh one, under a fresh name, since queue names are global to the IPC namespace.
constexpr int kQueuesKept = 16;
SlotQueue g_queues[kQueuesKept];
std::vector<uint8_t> g_memory[kQueuesKept];
int g_nextQueue = 0;

class SlotQueueTest : public ::testing::Test {
 protected:
  void Create(uint8_t slots) {
    ASSERT_LT(g_nextQueue, kQueuesKept);
    const int n = g_nextQueue++;
    queue_ = &g_queues[n];
    const std::string name = "SQT" + std::to_string(n);
    g_memory[n].assign(QueueCalcSize(kMessageBytes, slots), 0xEE);
    ASSERT_EQ(QueueCreate(queue_, name.c_str(), kMessageBytes, slots, g_memory[n].data(),
                          static_cast<uint32_t>(g_memory[n].size()), 1),
              kQueueOk);
  }
  void TearDown() override {
    if (queue_ != nullptr) QueueFlush(queue_);
  }
  uint8_t ReceiveNumber() {
    Message m{};
    EXPECT_EQ(QueueReceive(queue_, &m, kLxNoWait), kQueueOk);
    return m.bytes[0];
  }

  SlotQueue* queue_ = nullptr;
};

TEST(QueueCalcSizeTest, CoversSlotsAndCarrier) {
  EXPECT_EQ(QueueCalcSize(264, 10), 2692u);
  EXPECT_EQ(QueueCalcSize(258, 16), 4212u);
}

TEST_F(SlotQueueTest, RefusesWhatCannotHoldASlotArea) {
  std::vector<uint8_t> small(8);
  SlotQueue refused{};
  EXPECT_EQ(QueueCreate(&refused, "SQTsmall", kMessageBytes, 4, small.data(), 8, 1), kQueueError);
  EXPECT_EQ(QueueCreate(&refused, "SQTnull", kMessageBytes, 4, nullptr, 1000, 1), kQueueError);
  EXPECT_EQ(QueueCreate(&refused, "SQTzero", kMessageBytes, 0, small.data(), 8, 1), kQueueError);
  EXPECT_EQ(QueueCreate(nullptr, "SQTnone", kMessageBytes, 1, small.data(), 8, 1), kQueueError);
}

TEST_F(SlotQueueTest, FullQueueRefusesAtOnceAndKeepsItsMessages) {
  Create(10);
  for (uint8_t i = 0; i < 10; ++i) {
    const Message m = Numbered(i);
    ASSERT_EQ(QueueSend(queue_, &m, 0, kQueueToBack), kQueueOk);
  }
  const Message extra = Numbered(99);
  EXPECT_EQ(QueueSend(queue_, &extra, 0, kQueueToBack), kQueueNoSlot);
  for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(ReceiveNumber(), i);
  // A freed slot takes a message again.
  EXPECT_EQ(QueueSend(queue_, &extra, 0, kQueueToBack), kQueueOk);
  EXPECT_EQ(ReceiveNumber(), 99);
}

TEST_F(SlotQueueTest, FrontMessagesOvertakeWaitingOnes) {
  Create(4);
  for (uint8_t n : {1, 2}) {
    const Message m = Numbered(n);
    ASSERT_EQ(QueueSend(queue_, &m, 1, kQueueToBack), kQueueOk);
  }
  for (uint8_t n : {3, 4}) {
    const Message m = Numbered(n);
    ASSERT_EQ(QueueSend(queue_, &m, 1, kQueueToFront), kQueueOk);
  }
  std::vector<uint8_t> order;
  for (int i = 0; i < 4; ++i) order.push_back(ReceiveNumber());
  EXPECT_EQ(order, (std::vector<uint8_t>{3, 4, 1, 2}));
}

TEST_F(SlotQueueTest, EmptyReceiveFails) {
  Create(2);
  Message m{};
  EXPECT_EQ(QueueReceive(queue_, &m, kLxNoWait), kQueueError);
  EXPECT_EQ(queue_->received.load(), 0);
}

TEST_F(SlotQueueTest, BusyLockGivesTimeoutWithoutWaiting) {
  Create(2);
  ASSERT_EQ(_lx_SemaphoreGet(&queue_->lock, kLxNoWait), kLxSuccess);
  const Message m = Numbered(1);
  EXPECT_EQ(QueueSend(queue_, &m, 1, kQueueToBack), kQueueLockTimeout);
  ASSERT_EQ(_lx_SemaphorePut(&queue_->lock), kLxSuccess);
  EXPECT_EQ(QueueSend(queue_, &m, 1, kQueueToBack), kQueueOk);
}

TEST_F(SlotQueueTest, StalledReceiverIsUnhealthyAtTheFourthCheck) {
  Create(8);
  for (uint8_t i = 0; i < 5; ++i) {
    const Message m = Numbered(i);
    ASSERT_EQ(QueueSend(queue_, &m, 0, kQueueToBack), kQueueOk);
  }
  ReceiveNumber();
  ReceiveNumber();
  EXPECT_FALSE(QueueCheckHealth(*queue_));  // first sight of the counters: received moved since 0
  std::vector<bool> verdicts;
  for (int check = 0; check < 4; ++check) verdicts.push_back(QueueCheckHealth(*queue_));
  EXPECT_EQ(verdicts, (std::vector<bool>{false, false, false, true}));

  // One receive between checks is progress: the count starts again.
  ReceiveNumber();
  EXPECT_FALSE(QueueCheckHealth(*queue_));
  EXPECT_EQ(queue_->fails, 0);
}

TEST_F(SlotQueueTest, UnmonitoredQueueIsNeverUnhealthy) {
  Create(4);
  queue_->unmonitored = true;
  const Message m = Numbered(1);
  ASSERT_EQ(QueueSend(queue_, &m, 0, kQueueToBack), kQueueOk);
  for (int check = 0; check < 10; ++check) EXPECT_FALSE(QueueCheckHealth(*queue_)) << "check " << check;
}

TEST_F(SlotQueueTest, FlushedQueueCountsItsMessagesReceived) {
  Create(4);
  for (uint8_t i = 0; i < 3; ++i) {
    const Message m = Numbered(i);
    ASSERT_EQ(QueueSend(queue_, &m, 0, kQueueToBack), kQueueOk);
  }
  ASSERT_EQ(QueueFlush(queue_), kQueueOk);
  EXPECT_EQ(queue_->received.load(), queue_->sent.load());
  Message m{};
  EXPECT_EQ(QueueReceive(queue_, &m, kLxNoWait), kQueueError);
  for (int check = 0; check < 6; ++check) EXPECT_FALSE(QueueCheckHealth(*queue_)) << "check " << check;
  // Every slot is free again.
  for (uint8_t i = 0; i < 4; ++i) {
    const Message again = Numbered(i);
    EXPECT_EQ(QueueSend(queue_, &again, 0, kQueueToBack), kQueueOk);
  }
}

}  // namespace
