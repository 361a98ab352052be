// Queues: sizes, order, waits (each call's own), reopening and flushing.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "layer_fixture.h"

namespace {

using Message = std::array<uint32_t, 4>;

std::string UniqueName(const char* stem) {
  static std::atomic<int> serial{0};
  return std::string(stem) + std::to_string(serial++);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_lx_QueueCreate(&queue_, UniqueName("q").c_str(), 4, nullptr, 64), kLxSuccess); }

  LxStatus Send(uint32_t tag, LxWaitOption wait = kLxNoWait) {
    Message m{tag, 0, 0, tag};
    return _lx_QueueSend(&queue_, m.data(), wait);
  }

  LxQueue& queue_ = KeptHandle<LxQueue>();  // 4 messages of 16 bytes
};

struct SizeCase {
  uint32_t words;
  uint32_t bytes;
  LxStatus expected;
};

TEST(QueueCreate, AcceptsOnlyPowerOfTwoWordsThatFit) {
  const SizeCase cases[] = {
      {3, 256, kLxSizeError}, {0, 256, kLxSizeError}, {32, 256, kLxSizeError},
      {16, 32, kLxSizeError}, {1, 4, kLxSuccess},     {16, 64, kLxSuccess},
  };
  for (const SizeCase& c : cases) {
    LxQueue& queue = KeptHandle<LxQueue>();
    EXPECT_EQ(_lx_QueueCreate(&queue, UniqueName("size").c_str(), c.words, nullptr, c.bytes), c.expected)
        << c.words << " words in " << c.bytes << " bytes";
  }
  EXPECT_EQ(_lx_QueueCreate(nullptr, "none", 4, nullptr, 64), kLxQueueError);
}

TEST(QueueCreate, FourWordsIn256BytesHold16Messages) {
  LxQueue& queue = KeptHandle<LxQueue>();
  ASSERT_EQ(_lx_QueueCreate(&queue, UniqueName("sixteen").c_str(), 4, nullptr, 256), kLxSuccess);
  Message m{};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(_lx_QueueSend(&queue, m.data(), kLxNoWait), kLxSuccess) << i;
  EXPECT_EQ(_lx_QueueSend(&queue, m.data(), kLxNoWait), kLxQueueFull);
}

TEST(QueueCreate, ReopensAQueueOfTheSameNameEmpty) {
  const std::string name = UniqueName("reopen");
  LxQueue& first = KeptHandle<LxQueue>();
  LxQueue& second = KeptHandle<LxQueue>();
  ASSERT_EQ(_lx_QueueCreate(&first, name.c_str(), 4, nullptr, 64), kLxSuccess);
  Message m{1, 2, 3, 4};
  ASSERT_EQ(_lx_QueueSend(&first, m.data(), kLxNoWait), kLxSuccess);
  ASSERT_EQ(_lx_QueueCreate(&second, name.c_str(), 4, nullptr, 64), kLxSuccess);
  EXPECT_EQ(_lx_QueueReceive(&second, m.data(), kLxNoWait), kLxQueueEmpty);
  // Both handles reach the one queue.
  ASSERT_EQ(_lx_QueueSend(&first, m.data(), kLxNoWait), kLxSuccess);
  EXPECT_EQ(_lx_QueueReceive(&second, m.data(), kLxNoWait), kLxSuccess);
}

TEST(QueueCreate, IsRefusedOnThreadsOutsideTheLayer) {
  RunOnForeignThread([] {
    LxQueue& queue = KeptHandle<LxQueue>();
    EXPECT_EQ(_lx_QueueCreate(&queue, "foreign", 4, nullptr, 64), kLxCallerError);
  });
}

TEST_F(QueueTest, FrontSendsOvertakeNormalOnesInTheirOwnOrder) {
  ASSERT_EQ(Send('A'), kLxSuccess);
  ASSERT_EQ(Send('B'), kLxSuccess);
  Message c{'C', 0, 0, 'C'}, d{'D', 0, 0, 'D'};
  ASSERT_EQ(_lx_QueueFrontSend(&queue_, c.data(), kLxNoWait), kLxSuccess);
  ASSERT_EQ(_lx_QueueFrontSend(&queue_, d.data(), kLxNoWait), kLxSuccess);
  std::string order;
  Message m{};
  while (_lx_QueueReceive(&queue_, m.data(), kLxNoWait) == kLxSuccess) {
    EXPECT_EQ(m[0], m[3]);
    order += static_cast<char>(m[0]);
  }
  EXPECT_EQ(order, "CDAB");
}

TEST_F(QueueTest, RefusesNullArguments) {
  Message m{};
  LxQueue empty = nullptr;
  EXPECT_EQ(_lx_QueueSend(nullptr, m.data(), kLxNoWait), kLxQueueError);
  EXPECT_EQ(_lx_QueueSend(&empty, m.data(), kLxNoWait), kLxQueueError);
  EXPECT_EQ(_lx_QueueSend(&queue_, nullptr, kLxNoWait), kLxPtrError);
  EXPECT_EQ(_lx_QueueReceive(&queue_, nullptr, kLxNoWait), kLxPtrError);
  EXPECT_EQ(_lx_QueueFlush(&empty), kLxQueueError);
}

TEST_F(QueueTest, WaitsEndEmptyOrFull) {
  Message m{};
  EXPECT_EQ(_lx_QueueReceive(&queue_, m.data(), kLxNoWait), kLxQueueEmpty);
  EXPECT_EQ(_lx_QueueReceive(&queue_, m.data(), 5), kLxQueueEmpty);
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Send(i), kLxSuccess);
  EXPECT_EQ(Send(9, kLxNoWait), kLxQueueFull);
  EXPECT_EQ(Send(9, 5), kLxQueueFull);
}

TEST_F(QueueTest, FiniteSendGoesThroughWhenSpaceFrees) {
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Send(i), kLxSuccess);
  std::atomic<LxStatus> sent{kLxQueueError};
  LayerTask sender([&] { sent = Send(7, 1000); }, kLxStartAtOnce, "sender");
  ASSERT_EQ(sender.created(), kLxSuccess);
  Message m{};
  ASSERT_EQ(_lx_QueueReceive(&queue_, m.data(), kLxNoWait), kLxSuccess);
  ASSERT_TRUE(sender.WaitDone());
  EXPECT_EQ(sent.load(), kLxSuccess);
}

// A receiver blocked for ever does not make another caller's wait-0 call block, nor the other way round.
TEST_F(QueueTest, EachCallKeepsItsOwnWait) {
  std::atomic<uint32_t> received{0};
  LayerTask receiver(
      [&] {
        Message m{};
        if (_lx_QueueReceive(&queue_, m.data(), kLxWaitForever) == kLxSuccess) received = m[0];
      },
      kLxStartAtOnce, "receiver");
  ASSERT_EQ(receiver.created(), kLxSuccess);
  Message m{};
  EXPECT_EQ(_lx_QueueReceive(&queue_, m.data(), kLxNoWait), kLxQueueEmpty);
  ASSERT_EQ(Send(42), kLxSuccess);
  ASSERT_TRUE(receiver.WaitDone());
  EXPECT_EQ(received.load(), 42u);
}

TEST_F(QueueTest, FlushEmptiesTheQueueOnLayerThreadsOnly) {
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Send(i), kLxSuccess);
  RunOnForeignThread([this] { EXPECT_EQ(_lx_QueueFlush(&queue_), kLxCallerError); });
  EXPECT_EQ(_lx_QueueFlush(&queue_), kLxSuccess);
  Message m{};
  EXPECT_EQ(_lx_QueueReceive(&queue_, m.data(), kLxNoWait), kLxQueueEmpty);
  EXPECT_EQ(Send(1), kLxSuccess);
}

}  // namespace
