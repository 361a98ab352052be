// Semaphores, mutexes, event flags, block pools and the calls that only say they do nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "layer_fixture.h"

namespace {

// Exercises the layer's synchronisation objects through their C calls, mostly from the test
// thread, with LayerTask threads where one side must wait, own or race. Tasks hand results back
// through atomics that start at a value other than the expected one, and a test reads them after
// WaitUntil or WaitDone has shown that they were stored. The event flag tests share a fixture that
// creates the group in SetUp and can read its flags and waiter count while tasks are blocked on
// it.
TEST(Semaphore, RefusesMissingHandles) {
  LxSemaphore none = nullptr;
  EXPECT_EQ(_lx_SemaphoreCreate(nullptr, "s", 0), kLxSemaphoreError);
  EXPECT_EQ(_lx_SemaphoreGet(nullptr, 0), kLxSemaphoreError);
  EXPECT_EQ(_lx_SemaphoreGet(&none, 0), kLxWaitError);
  EXPECT_EQ(_lx_SemaphorePut(nullptr), kLxSemaphoreError);
  EXPECT_EQ(_lx_SemaphorePut(&none), kLxWaitError);
}

// The count starts at 2, so two gets succeed and the third finds nothing. A wait that runs out
// after 3 ticks reports the same kLxNoInstance as a poll. The put then raises the count from 0 to
// 1 for the last get.
TEST(Semaphore, CountsAndTimesOut) {
  LxSemaphore& semaphore = KeptHandle<LxSemaphore>();
  ASSERT_EQ(_lx_SemaphoreCreate(&semaphore, "count", 2), kLxSuccess);
  EXPECT_EQ(_lx_SemaphoreGet(&semaphore, kLxNoWait), kLxSuccess);
  EXPECT_EQ(_lx_SemaphoreGet(&semaphore, kLxWaitForever), kLxSuccess);
  EXPECT_EQ(_lx_SemaphoreGet(&semaphore, kLxNoWait), kLxNoInstance);
  EXPECT_EQ(_lx_SemaphoreGet(&semaphore, 3), kLxNoInstance);
  EXPECT_EQ(_lx_SemaphorePut(&semaphore), kLxSuccess);
  EXPECT_EQ(_lx_SemaphoreGet(&semaphore, 3), kLxSuccess);
}

// The put may arrive before or after the waiter blocks. Both orders must end in success, because
// an early put stays in the count for the get that follows.
TEST(Semaphore, PutWakesAFiniteWaiter) {
  LxSemaphore& semaphore = KeptHandle<LxSemaphore>();
  ASSERT_EQ(_lx_SemaphoreCreate(&semaphore, "wake", 0), kLxSuccess);
  std::atomic<LxStatus> got{kLxSemaphoreError};
  LayerTask waiter([&] { got = _lx_SemaphoreGet(&semaphore, 1000); }, kLxStartAtOnce, "waiter");
  ASSERT_EQ(waiter.created(), kLxSuccess);
  EXPECT_EQ(_lx_SemaphorePut(&semaphore), kLxSuccess);
  ASSERT_TRUE(waiter.WaitDone());
  EXPECT_EQ(got.load(), kLxSuccess);
}

// The create refused for inherit value 2 leaves the handle unused, so the same handle can be
// created later. The last put meets a mutex that nobody has taken, which also counts as not owned.
TEST(Mutex, RefusesBadArguments) {
  LxMutex none = nullptr;
  LxMutex& mutex = KeptHandle<LxMutex>();
  EXPECT_EQ(_lx_MutexCreate(nullptr, "m", 0), kLxMutexError);
  EXPECT_EQ(_lx_MutexCreate(&mutex, "m", 2), kLxInheritError);
  EXPECT_EQ(_lx_MutexGet(&none, 0), kLxMutexError);
  EXPECT_EQ(_lx_MutexPut(&none), kLxMutexError);
  ASSERT_EQ(_lx_MutexCreate(&mutex, "m", 1), kLxSuccess);
  EXPECT_EQ(_lx_MutexPut(&mutex), kLxNotOwned);
}

TEST(Mutex, OnlyTheOwnerReleasesAndOthersTimeOut) {
  LxMutex& mutex = KeptHandle<LxMutex>();
  ASSERT_EQ(_lx_MutexCreate(&mutex, "owned", 0), kLxSuccess);
  EXPECT_EQ(_lx_MutexGet(&mutex, 100), kLxSuccess);
  std::atomic<LxStatus> tried{0}, timed{0}, released{0}, later{kLxMutexError};
  std::atomic<bool> freed{false};
  LayerTask other(
      [&] {
        tried = _lx_MutexGet(&mutex, kLxNoWait);
        timed = _lx_MutexGet(&mutex, 10);
        released = _lx_MutexPut(&mutex);
        while (!freed) _lx_ThreadRelinquish();
        later = _lx_MutexGet(&mutex, 1000);
        _lx_MutexPut(&mutex);
      },
      kLxStartAtOnce, "other");
  ASSERT_EQ(other.created(), kLxSuccess);
  // The task stores released after tried and timed, so once it is nonzero the other two are final
  // as well.
  ASSERT_TRUE(WaitUntil([&] { return released.load() != 0; }));
  EXPECT_EQ(tried.load(), kLxNotAvailable);
  EXPECT_EQ(timed.load(), kLxNotAvailable);
  EXPECT_EQ(released.load(), kLxNotOwned);
  EXPECT_EQ(_lx_MutexPut(&mutex), kLxSuccess);
  freed = true;
  ASSERT_TRUE(other.WaitDone());
  EXPECT_EQ(later.load(), kLxSuccess);
}

class EventFlagsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_lx_EventFlagsCreate(&group_, "flags"), kLxSuccess); }

  // Reads the group without taking flags from it. Only EXPECT_EQ fits here, as ASSERT_EQ needs a
  // function returning void; if the call fails, the preset 0 is returned.
  uint32_t Flags() {
    char* name;
    uint32_t flags = 0, waiters;
    LxThread* first;
    LxEventFlags* next;
    EXPECT_EQ(_lx_EventFlagsInfoGet(&group_, &name, &flags, &first, &waiters, &next), kLxSuccess);
    return flags;
  }

  uint32_t Waiters() {
    char* name;
    uint32_t flags, waiters = 0;
    LxThread* first;
    LxEventFlags* next;
    EXPECT_EQ(_lx_EventFlagsInfoGet(&group_, &name, &flags, &first, &waiters, &next), kLxSuccess);
    return waiters;
  }

  LxEventFlags& group_ = KeptHandle<LxEventFlags>();
};

struct CmpCase {
  uint32_t current, requested, option, met;
};

// The result says only whether the request is met; clearing is left to the caller. With 05h set, a
// request for 06h shares 04h, so kLxOr is met, but kLxAnd is not, as 02h is missing. A request for
// no flags is not met under kLxOr.
TEST(EventFlagCmp, AnyForOrAllForAnd) {
  const CmpCase cases[] = {
      {0x05, 0x04, kLxOr, 1},  {0x05, 0x06, kLxOr, 1},       {0x05, 0x02, kLxOrClear, 0}, {0x05, 0x06, kLxAnd, 0},
      {0x05, 0x05, kLxAnd, 1}, {0x07, 0x05, kLxAndClear, 1}, {0x00, 0x01, kLxOr, 0},      {0x01, 0x00, kLxOr, 0},
  };
  for (const CmpCase& c : cases) {
    EXPECT_EQ(EventFlagCmp(c.current, c.requested, c.option), c.met) << c.current << " " << c.requested;
  }
}

// A get reports the whole group, not just the part asked for: a request for 04h returns 05h. The
// plain option leaves the flags set, while the clearing one removes those requested.
TEST_F(EventFlagsTest, GetsTakeOrLeaveFlagsByOption) {
  uint32_t actual = 0;
  ASSERT_EQ(_lx_EventFlagsSet(&group_, 0x05, kLxOr), kLxSuccess);
  EXPECT_EQ(_lx_EventFlagsGet(&group_, 0x04, kLxOr, &actual, kLxNoWait), kLxSuccess);
  EXPECT_EQ(actual, 0x05u);
  EXPECT_EQ(Flags(), 0x05u);
  EXPECT_EQ(_lx_EventFlagsGet(&group_, 0x06, kLxAnd, &actual, kLxNoWait), kLxNoEvents);
  EXPECT_EQ(_lx_EventFlagsGet(&group_, 0x05, kLxAndClear, &actual, kLxNoWait), kLxSuccess);
  EXPECT_EQ(Flags(), 0x00u);
  ASSERT_EQ(_lx_EventFlagsSet(&group_, 0x0F, kLxOr), kLxSuccess);
  // With kLxAnd a set masks the group instead of adding to it: 0Fh masked with 03h leaves 03h.
  ASSERT_EQ(_lx_EventFlagsSet(&group_, 0x03, kLxAnd), kLxSuccess);
  EXPECT_EQ(Flags(), 0x03u);
}

TEST_F(EventFlagsTest, RefusesBadOptionsAndHandles) {
  uint32_t actual = 0;
  LxEventFlags none = nullptr;
  EXPECT_EQ(_lx_EventFlagsGet(&group_, 1, 4, &actual, 0), kLxOptionError);
  EXPECT_EQ(_lx_EventFlagsGet(&group_, 1, kLxOr, nullptr, 0), kLxPtrError);
  EXPECT_EQ(_lx_EventFlagsGet(&none, 1, kLxOr, &actual, 0), kLxGroupError);
  EXPECT_EQ(_lx_EventFlagsSet(&group_, 1, kLxOrClear), kLxOptionError);
  EXPECT_EQ(_lx_EventFlagsSet(&none, 1, kLxOr), kLxGroupError);
  EXPECT_EQ(_lx_EventFlagsCreate(nullptr, "g"), kLxGroupError);
  RunOnForeignThread([] {
    LxEventFlags& group = KeptHandle<LxEventFlags>();
    EXPECT_EQ(_lx_EventFlagsCreate(&group, "foreign"), kLxCallerError);
  });
}

// The get gives up after 10 ticks and must take its waiter entry with it. A stale entry would
// match the later set and clear 01h for a thread no longer waiting, leaving nothing for the last
// get.
TEST_F(EventFlagsTest, ATimedOutWaiterLeavesLaterFlagsForTheNextGetter) {
  uint32_t actual = 0;
  EXPECT_EQ(_lx_EventFlagsGet(&group_, 0x01, kLxOrClear, &actual, 10), kLxNoEvents);
  EXPECT_EQ(Waiters(), 0u);
  ASSERT_EQ(_lx_EventFlagsSet(&group_, 0x01, kLxOr), kLxSuccess);
  EXPECT_EQ(Flags(), 0x01u);
  EXPECT_EQ(_lx_EventFlagsGet(&group_, 0x01, kLxOrClear, &actual, kLxNoWait), kLxSuccess);
}

// A set wakes every waiter it satisfies, in the order they first waited; a clearing waiter ahead takes the
// flags it asked for before later waiters are looked at.
TEST_F(EventFlagsTest, SetWakesSatisfiedWaitersInOrder) {
  std::atomic<uint32_t> firstActual{0}, secondActual{0};
  std::atomic<LxStatus> firstStatus{kLxGroupError}, secondStatus{kLxGroupError}, thirdStatus{kLxGroupError};
  LayerTask first(
      [&] {
        uint32_t actual = 0;
        firstStatus = _lx_EventFlagsGet(&group_, 0x01, kLxOrClear, &actual, 1000);
        firstActual = actual;
      },
      kLxStartAtOnce, "first");
  // Each task is started only after the one before it is counted as waiting, since the order of
  // creation alone would not fix the order of the waiters.
  ASSERT_TRUE(WaitUntil([&] { return Waiters() == 1; }));
  LayerTask second(
      [&] {
        uint32_t actual = 0;
        secondStatus = _lx_EventFlagsGet(&group_, 0x02, kLxOr, &actual, 1000);
        secondActual = actual;
      },
      kLxStartAtOnce, "second");
  ASSERT_TRUE(WaitUntil([&] { return Waiters() == 2; }));
  LayerTask third(
      [&] {
        uint32_t actual = 0;
        thirdStatus = _lx_EventFlagsGet(&group_, 0x01, kLxOr, &actual, 1000);
      },
      kLxStartAtOnce, "third");
  ASSERT_TRUE(WaitUntil([&] { return Waiters() == 3; }));
  // The first waiter sees 03h and clears 01h, the second sees the remaining 02h and leaves it, and
  // the third, which wants 01h, stays blocked.
  ASSERT_EQ(_lx_EventFlagsSet(&group_, 0x03, kLxOr), kLxSuccess);
  ASSERT_TRUE(first.WaitDone());
  ASSERT_TRUE(second.WaitDone());
  EXPECT_EQ(firstStatus.load(), kLxSuccess);
  EXPECT_EQ(firstActual.load(), 0x03u);
  EXPECT_EQ(secondStatus.load(), kLxSuccess);
  EXPECT_EQ(secondActual.load(), 0x02u);
  // The first waiter cleared flag 01h before the third was looked at: the third waits on.
  EXPECT_EQ(Flags(), 0x02u);
  EXPECT_EQ(Waiters(), 1u);
  EXPECT_FALSE(third.Done());
  ASSERT_EQ(_lx_EventFlagsSet(&group_, 0x01, kLxOr), kLxSuccess);
  ASSERT_TRUE(third.WaitDone());
  EXPECT_EQ(thirdStatus.load(), kLxSuccess);
  EXPECT_EQ(Flags(), 0x03u);
}

struct PoolCase {
  uint32_t blockSize, poolSize;
  LxStatus expected;
};

// A task may use an object that another task creates while it runs (the SOL task makes its event group when it
// starts, and power changes set flags in it from another task): whoever finds the handle finds the object whole.
TEST(EventFlags, AGroupCreatedWhileAnotherTaskSetsIsFoundWhole) {
  LxEventFlags& group = KeptHandle<LxEventFlags>();
  std::atomic<bool> setAfterCreate{false};
  LayerTask setter([&] {
    // Spins without a pause, so a set can land at any moment of the create below. Sets fail until
    // the handle can be found, and the first success ends the loop.
    while (_lx_EventFlagsSet(&group, 0x01, kLxOr) != kLxSuccess) {
    }
    setAfterCreate = true;
  });
  ASSERT_EQ(setter.created(), kLxSuccess);
  LayerTask creator([&] { EXPECT_EQ(_lx_EventFlagsCreate(&group, "late"), kLxSuccess); });
  ASSERT_TRUE(creator.WaitDone());
  ASSERT_TRUE(setter.WaitDone());
  uint32_t actual = 0;
  // The one successful set must have survived: a create that cleared the flags after its handle
  // became visible would lose it.
  EXPECT_EQ(_lx_EventFlagsGet(&group, 0x01, kLxOrClear, &actual, kLxNoWait), kLxSuccess);
  EXPECT_EQ(actual, 0x01u);
  EXPECT_TRUE(setAfterCreate.load());
}

// In the accepted case 64 holds exactly four blocks of 16, while 25 divided by 10 leaves 5 over.
// The pool start is null there too, so a null start is no error.
TEST(BlockPool, CreateChecksSizes) {
  const PoolCase cases[] = {
      {0, 64, kLxSizeError},   // no block size to divide the pool by
      {10, 25, kLxSizeError},  // not a whole multiple
      {64, 64, kLxSizeError},  // no room for the block header
      {16, 64, kLxSuccess},
  };
  for (const PoolCase& c : cases) {
    LxBlockPool& pool = KeptHandle<LxBlockPool>();
    EXPECT_EQ(_lx_BlockPoolCreate(&pool, "pool", c.blockSize, nullptr, c.poolSize), c.expected)
        << c.blockSize << " in " << c.poolSize;
  }
  EXPECT_EQ(_lx_BlockPoolCreate(nullptr, "pool", 16, nullptr, 64), kLxPoolError);
}

TEST(BlockPool, BlocksAreZeroedAndOnlyForLayerThreads) {
  LxBlockPool& pool = KeptHandle<LxBlockPool>();
  ASSERT_EQ(_lx_BlockPoolCreate(&pool, "blocks", 24, nullptr, 96), kLxSuccess);
  void* block = nullptr;
  ASSERT_EQ(_lx_BlockAllocate(&pool, &block, kLxNoWait), kLxSuccess);
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // Overwrites the block's full size. The release at the end must still succeed, so nothing it
  // depends on may lie within the caller's 24 bytes.
  std::memset(block, 0xA5, 24);
  EXPECT_EQ(_lx_BlockAllocate(&pool, nullptr, kLxNoWait), kLxPtrError);
  EXPECT_EQ(_lx_BlockRelease(nullptr), kLxPtrError);
  RunOnForeignThread([&] {
    void* other = nullptr;
    EXPECT_EQ(_lx_BlockAllocate(&pool, &other, kLxNoWait), kLxPoolError);
    EXPECT_EQ(_lx_BlockRelease(block), kLxPoolError);
  });
  EXPECT_EQ(_lx_BlockRelease(block), kLxSuccess);
}

struct QuietCall {
  const char* text;
  std::function<LxStatus()> call;
};

TEST(UnusedCalls, SayTheyDoNothingAndSucceed) {
  LxQueue& queue = KeptHandle<LxQueue>();
  LxBytePool bytes = nullptr;
  // A marker address that is never dereferenced here. Starting from null would not tell an
  // untouched pointer from one the call had set to null.
  void* memory = reinterpret_cast<void*>(uintptr_t{1});
  const QuietCall calls[] = {
      {"_lx_SemaphoreDelete doesn't implement\n", [] { return _lx_SemaphoreDelete(nullptr); }},
      {"_lx_MutexPrioritize doesn't implement\n", [] { return _lx_MutexPrioritize(nullptr); }},
      {"_lx_QueueInfoGet doesn't implement\n",
       [&] { return _lx_QueueInfoGet(&queue, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"_lx_EventFlagsDelete is not implement\n", [] { return _lx_EventFlagsDelete(nullptr); }},
      {"_lx_BlockPoolDelete is not implement\n", [] { return _lx_BlockPoolDelete(nullptr); }},
      {"_lx_ByteAllocate is not implement\n", [&] { return _lx_ByteAllocate(&bytes, &memory, 64, 0); }},
  };
  for (const QuietCall& c : calls) {
    ::testing::internal::CaptureStdout();
    // The call runs inside the capture, but its status is compared after the capture has ended, so
    // a failure message for it still reaches the output.
    const LxStatus status = c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text);
    EXPECT_EQ(status, kLxSuccess) << c.text;
  }
  EXPECT_EQ(memory, reinterpret_cast<void*>(uintptr_t{1}));  // an allocation gives no memory
}

}  // namespace
