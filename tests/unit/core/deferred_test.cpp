// General-purpose events and I2C deferred calls.
#include "core/deferred.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Call {
  uint32_t bit;
  GPEventEntry* entry;
  uint32_t mode;
};
std::vector<Call> g_calls;

void Record(uint32_t bit, GPEventEntry* entry, uint32_t mode) { g_calls.push_back({bit, entry, mode}); }

// The groups are made once, as at start; each test leaves every entry free and no bit raised.
class GPEventTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(CreateGPEventAndSemaphore(), 0); }
  void SetUp() override { g_calls.clear(); }
  void TearDown() override {
    for (uint32_t group : {kGPEventGroupHiSpeed, 1u}) {
      for (uint32_t i = 0; i < kGPEventEntries; ++i) CancelGPEvent(1u << i, group);
      while (Serve(group)) {
      }
    }
  }
  // Runs the handler's pass for whatever is raised now; false when nothing was.
  bool Serve(uint32_t group) { return GPEventServeOnce(group, kLxNoWait); }
};

TEST_F(GPEventTest, EntriesTakeBitsInOrderUntilTheGroupIsFull) {
  const GPEventEntry persistent{.mode = kGPEventPersistent, .callback = Record};
  for (uint32_t i = 0; i < kGPEventEntries; ++i) {
    ASSERT_EQ(RegisterGPEvent(&persistent, kGPEventGroupHiSpeed), static_cast<int32_t>(1u << i)) << "entry " << i;
  }
  // Bit 31 came back negative, yet it is a valid bit: only -1 means failure.
  EXPECT_EQ(RegisterGPEvent(&persistent, kGPEventGroupHiSpeed), kGPEventRegisterFailed);
  // The other group is untouched by this one filling up.
  EXPECT_EQ(RegisterGPEvent(&persistent, 1), 1);
}

TEST_F(GPEventTest, OneShotRunsOnceForBitsRaisedTwice) {
  const GPEventEntry oneShot{.mode = kGPEventOneShot, .callback = Record};
  const int32_t bit = RegisterGPEvent(&oneShot, kGPEventGroupHiSpeed);
  ASSERT_EQ(bit, 1);
  ASSERT_EQ(SetGPTaskEvent(static_cast<uint32_t>(bit), kGPEventGroupHiSpeed), kGPEventSet);
  ASSERT_EQ(SetGPTaskEvent(static_cast<uint32_t>(bit), kGPEventGroupHiSpeed), kGPEventSet);
  ASSERT_TRUE(Serve(kGPEventGroupHiSpeed));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].mode, kGPEventOneShot);
  EXPECT_EQ(g_calls[0].entry->mode, kGPEventFree);

  ASSERT_EQ(SetGPTaskEvent(static_cast<uint32_t>(bit), kGPEventGroupHiSpeed), kGPEventSet);
  ASSERT_TRUE(Serve(kGPEventGroupHiSpeed));
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_FALSE(Serve(kGPEventGroupHiSpeed));  // the bits were taken
}

TEST_F(GPEventTest, CancelledBitCallsNothing) {
  const GPEventEntry persistent{.mode = kGPEventPersistent, .callback = Record};
  const int32_t first = RegisterGPEvent(&persistent, 1);
  const int32_t second = RegisterGPEvent(&persistent, 1);
  ASSERT_EQ(CancelGPEvent(static_cast<uint32_t>(first), 1), 0);
  EXPECT_EQ(CancelGPEvent(0, 1), kGPEventNoBit);
  ASSERT_EQ(SetGPTaskEvent(static_cast<uint32_t>(first | second), 1), kGPEventSet);
  ASSERT_TRUE(Serve(1));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].bit, static_cast<uint32_t>(second));
  // The freed entry is the first one taken again.
  EXPECT_EQ(RegisterGPEvent(&persistent, 1), first);
}

TEST_F(GPEventTest, EachGroupHandsItsOwnEntry) {
  const GPEventEntry persistent{.mode = kGPEventPersistent, .callback = Record};
  const GPEventEntry unusual{.mode = 0x17, .callback = Record};
  ASSERT_EQ(RegisterGPEvent(&persistent, kGPEventGroupHiSpeed), 1);
  ASSERT_EQ(RegisterGPEvent(&persistent, 1), 1);
  ASSERT_EQ(RegisterGPEvent(&unusual, 1), 2);  // occupied, never called
  ASSERT_EQ(SetGPTaskEvent(1, kGPEventGroupHiSpeed), kGPEventSet);
  ASSERT_TRUE(Serve(kGPEventGroupHiSpeed));
  ASSERT_EQ(SetGPTaskEvent(3, 1), kGPEventSet);
  ASSERT_TRUE(Serve(1));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_NE(g_calls[0].entry, g_calls[1].entry);
  EXPECT_EQ(g_calls[1].mode, kGPEventPersistent);
  EXPECT_EQ(g_calls[1].entry->callback, Record);
}

struct I2CCall {
  uint8_t a, b, c;
  void* block;
};
std::vector<I2CCall> g_i2cCalls;

void I2CWork(uint8_t a, uint8_t b, uint8_t c, void* block) {
  g_i2cCalls.push_back({a, b, c, block});
  auto* bytes = static_cast<uint8_t*>(block);
  for (uint8_t i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
}

class PI2CTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(ProjectResourceAllocate(), 0); }
  void SetUp() override { g_i2cCalls.clear(); }

  uint8_t* NewBlock(uint16_t copyBack) {
    void* block = nullptr;
    EXPECT_EQ(_lx_BlockAllocate(&G_PI2CCh0DataBlock, &block, kLxNoWait), kLxSuccess);
    auto* bytes = static_cast<uint8_t*>(block);
    std::memcpy(bytes + kPI2CBlockCopyLengthOffset, &copyBack, sizeof copyBack);
    return bytes;
  }
  void Queue(const PI2CMsg& msg) {
    uint32_t words[(sizeof(PI2CMsg) + 3) / 4] = {};
    std::memcpy(words, &msg, sizeof msg);
    ASSERT_EQ(_lx_QueueSend(&G_PI2CCh0MsgQ, words, kLxNoWait), kLxSuccess);
  }
};

TEST_F(PI2CTest, CallCopiesBackAndReleasesItsBlock) {
  uint8_t destination[kPI2CBlockBytes] = {};
  uint8_t* block = NewBlock(10);
  Queue({.block = block, .function = I2CWork, .destination = destination, .a = 1, .b = 2, .c = 3, .flags = 0xC0});
  ASSERT_TRUE(PI2CServeOnce(kLxNoWait));
  ASSERT_EQ(g_i2cCalls.size(), 1u);
  EXPECT_EQ(g_i2cCalls[0].a, 1);
  EXPECT_EQ(g_i2cCalls[0].b, 2);
  EXPECT_EQ(g_i2cCalls[0].c, 3);
  EXPECT_EQ(g_i2cCalls[0].block, block);
  EXPECT_EQ(destination[9], 0xA9);
  EXPECT_EQ(destination[10], 0);  // only the length asked for
  // The block was released: the leak checker of the sanitized build would name it otherwise.
}

TEST_F(PI2CTest, CopyBackNeverReadsPastTheBlock) {
  uint8_t destination[2 * kPI2CBlockBytes] = {};
  uint8_t* block = NewBlock(0xFFFF);
  Queue({.block = block, .function = I2CWork, .destination = destination, .a = 0, .b = 0, .c = 0, .flags = 0xC0});
  ASSERT_TRUE(PI2CServeOnce(kLxNoWait));
  EXPECT_EQ(destination[kPI2CBlockBytes], 0);
}

TEST_F(PI2CTest, CallsRunInQueueOrderAndKeepBlocksUnlessAsked) {
  uint8_t* kept = NewBlock(0);
  Queue({.block = kept, .function = I2CWork, .destination = nullptr, .a = 1, .b = 0, .c = 0, .flags = 0});
  Queue({.block = kept, .function = I2CWork, .destination = nullptr, .a = 2, .b = 0, .c = 0, .flags = 0x40});
  ASSERT_TRUE(PI2CServeOnce(kLxNoWait));
  ASSERT_TRUE(PI2CServeOnce(kLxNoWait));
  EXPECT_FALSE(PI2CServeOnce(kLxNoWait));
  ASSERT_EQ(g_i2cCalls.size(), 2u);
  EXPECT_EQ(g_i2cCalls[0].a, 1);
  EXPECT_EQ(g_i2cCalls[1].a, 2);
  EXPECT_EQ(IsPI2CQueueEmpty(), 0u);
}

}  // namespace
