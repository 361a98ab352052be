// System initialization: memory sizing, the two initialization tables and the status they open, and task
// creation from the host's rows.
#include "core/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ipmistack/hal.h"
#include "os/entry.h"
#include "os/thread_record.h"
#include "platform/config_framework.h"
#include "run_time_memory.h"

namespace {

std::vector<uint8_t> g_memoryIds;
std::vector<std::string> g_rowsRun;

uint32_t Size10(uint8_t id) {
  g_memoryIds.push_back(id);
  return 10;
}
uint32_t Size12(uint8_t id) {
  g_memoryIds.push_back(id);
  return 12;
}
uint32_t Size0(uint8_t id) {
  g_memoryIds.push_back(id);
  return 0;
}
const MemorySizeFunction kSizes[] = {Size10, Size12, Size0, nullptr};

uint8_t RowOk() {
  g_rowsRun.push_back("ok");
  return 0;
}
uint8_t RowFails5() {
  g_rowsRun.push_back("fails");
  return 5;
}
const SysInitFunctionEntry kNoRows[] = {{"end", 0, 0, nullptr}};
const SysInitFunctionEntry kFailingPre[] = {
    {"first", 1, 2, RowOk}, {"second", 3, 4, RowFails5}, {"third", 5, 6, RowOk}, {"end", 0, 0, nullptr}};
const SysInitFunctionEntry kGoodPost[] = {{"post", 7, 8, RowOk}, {"end", 0, 0, nullptr}};

class SystemInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_memoryIds.clear();
    g_rowsRun.clear();
    std::remove(kReadyFile);
  }
  // An aligned area with a marked byte on each side of the pool that SystemInit will clear.
  alignas(8) uint8_t area_[64];
};

// The status goes from 1 to 0 only once in a process, so both halves of its story are told in one test, and
// before any other test of this program completes an initialization.
TEST_F(SystemInitTest, QueuesOpenOnlyAfterBothTablesRan) {
  ASSERT_EQ(SystemInitIsComplete(), 1);
  EXPECT_EQ(SystemInitWith(reinterpret_cast<uintptr_t>(area_),
                           {.memorySizes = kSizes, .preInit = kFailingPre, .postInit = kGoodPost}),
            5u);
  EXPECT_EQ(g_rowsRun, (std::vector<std::string>{"ok", "fails"}));
  EXPECT_EQ(SystemInitIsComplete(), 1);
  EXPECT_NE(access(kReadyFile, F_OK), 0);

  g_rowsRun.clear();
  const SysInitFunctionEntry goodPre[] = {{"pre", 1, 2, RowOk}, {"end", 0, 0, nullptr}};
  EXPECT_EQ(SystemInitWith(reinterpret_cast<uintptr_t>(area_),
                           {.memorySizes = kSizes, .preInit = goodPre, .postInit = kGoodPost}),
            0u);
  EXPECT_EQ(g_rowsRun, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(SystemInitIsComplete(), 0);
  EXPECT_EQ(access(kReadyFile, F_OK), 0);
}

TEST_F(SystemInitTest, PoolStartsOneWordAboveTheAlignedBaseAndSumsRoundedSizes) {
  for (uintptr_t skew : {0u, 3u}) {
    std::memset(area_, 0xEE, sizeof area_);
    const uintptr_t base = reinterpret_cast<uintptr_t>(area_) + skew;
    g_memoryIds.clear();
    ASSERT_EQ(SystemInitWith(base, {.memorySizes = kSizes, .preInit = kNoRows, .postInit = kNoRows}), 0u);
    const uintptr_t start = reinterpret_cast<uintptr_t>(area_) + 4;
    EXPECT_EQ(MemGetOEMMemStartAddress(), start + 24) << "skew " << skew;
    EXPECT_EQ(g_memoryIds, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(area_[3], 0xEE);
    EXPECT_EQ(area_[4], 0);
    EXPECT_EQ(area_[27], 0);
    EXPECT_EQ(area_[28], 0xEE);
  }
}

TEST_F(SystemInitTest, RefusesMemoryItCannotVouchFor) {
  EXPECT_EQ(SystemInitWith(0, {.memorySizes = kSizes, .preInit = kFailingPre, .postInit = kNoRows}),
            kSystemInitBadMemory);
  // The run-time block is known: a pool that does not fit in it is refused, not written past.
  const uintptr_t block = reinterpret_cast<uintptr_t>(TestRunTimeBlock());
  ASSERT_NE(block, 0u);
  const MemorySizeFunction tooMuch[] = {[](uint8_t) -> uint32_t { return kTestRunTimeBytes - 4; }, Size10, nullptr};
  EXPECT_EQ(SystemInitWith(block, {.memorySizes = tooMuch, .preInit = kFailingPre, .postInit = kNoRows}),
            kSystemInitBadMemory);
  EXPECT_TRUE(g_rowsRun.empty());
}

TEST_F(SystemInitTest, PublishesTheProductStringsOfTheDefaultTable) {
  ASSERT_EQ(DefaultTableInit(), 0u);
  ASSERT_EQ(SystemInitWith(reinterpret_cast<uintptr_t>(area_),
                           {.memorySizes = kSizes, .preInit = kNoRows, .postInit = kNoRows}),
            0u);
  char name[65] = {};
  char info[65] = {};
  ASSERT_NE(yvo_config_get_str("VOLQ_Product_Name", name, sizeof name), 0);
  ASSERT_NE(yvo_config_get_str("VOLQ_Product_Info", info, sizeof info), 0);
  char expectedName[65] = {};
  char expectedInfo[65] = {};
  ASSERT_EQ(RawGetDefault(0, 7, 30, 32, expectedName), 0u);
  ASSERT_EQ(RawGetDefault(0, 7, 31, 64, expectedInfo), 0u);
  EXPECT_GT(std::strlen(expectedInfo), 0u);
  EXPECT_STREQ(name, expectedName);
  EXPECT_STREQ(info, expectedInfo);
  EXPECT_EQ(access(kReadyFile, F_OK), 0);
}

void NeverRuns(uintptr_t) {}

// A test's tasks leave the layer before the program ends: none may still wait on its objects at exit, and,
// like the firmware's tasks, they never return.
std::mutex g_ranLock;
std::condition_variable g_ranChanged;
std::vector<uintptr_t> g_ran;

void RunsOnce(uintptr_t input) {
  {
    const std::lock_guard hold(g_ranLock);
    g_ran.push_back(input);
    g_ranChanged.notify_all();
  }
  for (;;) pause();
}

TEST(TasksCreateTest, EightCharacterNamesNeedNoTerminator) {
  // The name fills its 8 bytes and the next field follows at once: the layer must see exactly 8 characters.
  TaskCreateEntry rows[2] = {};
  std::memcpy(rows[0].name, "ABCDEFGH", 8);
  std::memcpy(rows[1].name, "short\0\0\0", 8);
  for (TaskCreateEntry& row : rows) {
    row.entry = RunsOnce;
    row.input = static_cast<uintptr_t>(&row - rows);
    row.stackSize = 1024;
    row.priority = 16;
    row.preemptThreshold = 16;
    row.timeSlice = 4;
    row.autoStart = 0;
  }
  LxThread threads[2] = {};
  ASSERT_EQ(TasksCreateFrom(rows, 2, threads), kInitRowOk);
  const char* expected[] = {"ABCDEFGH", "short"};
  for (int i = 0; i < 2; ++i) {
    char* name = nullptr;
    uint16_t state = 0, priority = 0, threshold = 0;
    uint32_t runs = 0, slice = 0;
    LxThread* next = nullptr;
    LxThread* nextSuspended = nullptr;
    ASSERT_EQ(
        _lx_ThreadInfoGet(&threads[i], &name, &state, &runs, &priority, &threshold, &slice, &next, &nextSuspended),
        kLxSuccess);
    EXPECT_STREQ(name, expected[i]);
  }
  EXPECT_EQ(TaskStackBytes(rows, 2), 2048u);

  // Suspended at start: they run once the gate is open and they are resumed.
  LxOpenStartGate();
  for (LxThread& thread : threads) ASSERT_EQ(_lx_ThreadResume(&thread), kLxSuccess);
  std::unique_lock hold(g_ranLock);
  EXPECT_TRUE(g_ranChanged.wait_for(hold, std::chrono::seconds(10), [] { return g_ran.size() == 2; }));
}

TEST(TasksCreateTest, ALayerRefusalStopsTheTable) {
  TaskCreateEntry row{};
  std::memcpy(row.name, "badprio", 7);
  row.entry = NeverRuns;
  row.stackSize = 1024;
  row.priority = 40;  // above the layer's highest
  LxThread thread = nullptr;
  EXPECT_EQ(TasksCreateFrom(&row, 1, &thread), kInitRowFailed);
  EXPECT_EQ(TasksCreateFrom(&row, 0, &thread), kInitRowOk);
}

}  // namespace
