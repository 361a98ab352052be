// Persistent storage over an NVRAM in memory: checksum, layout, free space, ranges, the
// format rule, and the refusal to wipe an area whose header cannot be read.
#include "ipmistack/storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/services.h"
#include "ipmistack/hal.h"
#include "storage/persistent_storage.h"
#include "support/memory_nvram.h"
#include "support/test_device_table.h"

namespace {

std::vector<uint8_t>& g_nvram = g_memoryNvram.bytes;
int& g_failReads = g_memoryNvram.failReads;  // the next reads that fail
uint32_t& g_writes = g_memoryNvram.writes;

// Registration rows of the test: sizes set per test.
std::vector<uint16_t> g_sizes;
std::vector<uint8_t> g_ids;
template <size_t N>
uint8_t RegisterRow() {
  const uint8_t id = RegisterPSTableIndex(g_sizes.at(N));
  g_ids.at(N) = id;
  return id;
}
const PSRegisterEntry kRows[] = {
    {RegisterRow<0>, 1}, {RegisterRow<1>, 0}, {RegisterRow<2>, 1}, {RegisterRow<3>, 0}, {nullptr, 0}};
const PSRegisterEntry* TableOf(size_t rows) {
  static std::vector<PSRegisterEntry> table;
  table.assign(kRows, kRows + rows);
  table.push_back({nullptr, 0});
  return table.data();
}

class Storage : public ::testing::Test {
 protected:
  // An area of `units` x 64 bytes, fresh (all zeros) unless given.
  void Start(std::vector<uint16_t> sizes, uint16_t units = 2, std::vector<uint8_t> content = {}) {
    g_sizes = sizes;
    g_ids.assign(sizes.size(), kPSInvalidId);
    StartWith(TableOf(sizes.size()), units, content);
  }
  void StartWith(const PSRegisterEntry* rows, uint16_t units, std::vector<uint8_t> content) {
    g_nvram = content.empty() ? std::vector<uint8_t>(units * 64u, 0) : content;
    table_.reset();  // the old table gives the board its pointers back first
    table_ = std::make_unique<TestDeviceTable>(
        std::initializer_list<TestDeviceTable::Class>{{DeviceClass::kNVRAMType3, {MemoryNvramRow(units)}}});
    g_writes = 0;
    ASSERT_EQ(PSInitializeWith(rows), 0u);
  }
  PSRegistrationStatus Status() {
    PSRegistrationStatus status{};
    PSGetRegistrationStatus(&status);
    return status;
  }
  void TearDown() override { g_failReads = 0; }
  std::unique_ptr<TestDeviceTable> table_;
};

TEST(Checksum, SumsToZeroAndMarksEmptyData) {
  struct Case {
    std::vector<uint8_t> data;
    uint8_t checksum;
  };
  const Case cases[] = {{{1, 2, 3}, 0xFA}, {{0, 0}, 0xAA}, {{}, 0xAA}, {{0x80, 0x80}, 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(CalcChecksum(static_cast<uint16_t>(c.data.size()), c.data.data()), c.checksum);
  }
}

TEST_F(Storage, RecordsFollowEachOtherBehindTheHeader) {
  Start({17, 10});
  EXPECT_EQ(g_ids[0], 0);
  EXPECT_EQ(g_ids[1], 1);
  const uint8_t record[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(PSMgrUpdate(1, record, 0), kPSOk);
  EXPECT_EQ(g_nvram[27], 1);  // record 1 starts at 8 + 17 + 2
  EXPECT_EQ(g_nvram[28], CalcChecksum(10, record));
  EXPECT_EQ(g_nvram[29], 1);  // its data
  uint8_t loaded[10] = {};
  EXPECT_EQ(PSMgrLoad(1, loaded), kPSOk);
  EXPECT_EQ(loaded[9], 10);
}

TEST_F(Storage, FreeSpaceBoundsRegistration) {
  // 128 bytes: 120 free after the header.
  Start({100, 16});  // 102 taken, 18 left: 16 + 2 fits
  EXPECT_EQ(g_ids[1], 1);
  Start({101, 16});  // 17 left
  EXPECT_EQ(g_ids[1], kPSInvalidId);
  const PSRegistrationStatus status = Status();
  EXPECT_EQ(status.rows, 2);
  EXPECT_EQ(status.registered, 1);
  EXPECT_EQ(status.failedRows, 0b10);
  uint8_t data[16] = {};
  EXPECT_EQ(PSMgrLoad(1, data), kPSBadId);
  EXPECT_EQ(PSMgrLoad(kPSInvalidId, data), kPSBadId);
}

TEST_F(Storage, RangesStayInsideTheRecord) {
  Start({17});
  const uint8_t bytes[8] = {};
  EXPECT_EQ(PSMgrWrite(0, 10, 8, bytes), kPSBadId);
  EXPECT_EQ(PSMgrWrite(0, 9, 8, bytes), kPSOk);
  EXPECT_EQ(PSMgrPartUpdate(0, 10, 8, 0, bytes), kPSBadId);
  uint8_t out[18] = {};
  EXPECT_EQ(PSMgrRead(0, 0, 18, out), kPSBadId);
  EXPECT_EQ(PSMgrRead(0, 0, 17, out), kPSOk);
}

TEST_F(Storage, NewAreaIsFormattedAndRecordsLoadEmpty) {
  Start({17, 10});
  EXPECT_EQ(g_nvram[0], kPSFormatMark);
  EXPECT_EQ(Status().state, PSState::kServing);
  uint8_t data[17] = {};
  EXPECT_EQ(PSMgrLoad(0, data), kPSRecordInvalid);
  EXPECT_EQ(PSMgrLoad(1, data), kPSRecordInvalid);
}

TEST_F(Storage, DamagedRecordFailsItsChecksumAndTheOthersStay) {
  Start({4, 4});
  const uint8_t a[4] = {1, 2, 3, 4};
  const uint8_t b[4] = {5, 6, 7, 8};
  ASSERT_EQ(PSMgrUpdate(0, a, 0), kPSOk);
  ASSERT_EQ(PSMgrUpdate(1, b, 0), kPSOk);
  std::vector<uint8_t> image = g_nvram;
  image[8 + 2 + 1] ^= 0x5A;  // a byte of record 0
  Start({4, 4}, 2, image);
  uint8_t out[4] = {};
  EXPECT_EQ(PSMgrLoad(0, out), kPSChecksumMismatch);
  EXPECT_EQ(PSMgrLoad(1, out), kPSOk);
  EXPECT_EQ(out[3], 8);
}

TEST_F(Storage, PartUpdateTakesTheCallersChecksumUnderTheBatchLock) {
  Start({4});
  const uint8_t whole[4] = {1, 2, 3, 4};
  ASSERT_EQ(PSLock(kLxWaitForever), kPSOk);
  EXPECT_EQ(PSMgrUpdate(0, whole, 0), kPSBusy);  // the lock is held
  ASSERT_EQ(PSMgrPartUpdateEx(0, 0, 4, CalcChecksum(4, whole), whole), kPSOk);
  ASSERT_EQ(PSUnlock(), kPSOk);
  uint8_t out[4] = {};
  EXPECT_EQ(PSMgrLoad(0, out), kPSOk);
}

TEST_F(Storage, ResetEmptiesEveryRecordAndRefusesIds) {
  Start({4, 4});
  const uint8_t a[4] = {1, 2, 3, 4};
  ASSERT_EQ(PSMgrUpdate(0, a, 0), kPSOk);
  EXPECT_EQ(PSMgrReset(), kPSOk);
  uint8_t out[4] = {};
  EXPECT_EQ(PSMgrLoad(0, out), kPSBadId);
  EXPECT_EQ(g_nvram[8], 0);  // record 0 marked empty
}

// One failed header read followed by a good one of an unformatted area formats it; two failed reads leave
// the area as it is and every access answers the read error.
TEST_F(Storage, UnreadableHeaderIsNeverFormatted) {
  std::vector<uint8_t> image(128, 0x77);
  g_failReads = 2;
  Start({4}, 2, image);
  EXPECT_EQ(Status().state, PSState::kUnreadable);
  EXPECT_EQ(g_writes, 0);
  uint8_t out[4] = {};
  EXPECT_EQ(PSMgrLoad(0, out), kPSNVRAMError);
  EXPECT_EQ(PSMgrUpdate(0, out, 0), kPSNVRAMError);
  EXPECT_EQ(SaveUpdateConfigTime(), 0u);
  EXPECT_EQ(g_writes, 0);
  EXPECT_EQ(g_nvram, image);

  g_failReads = 1;
  Start({4}, 2, image);
  EXPECT_EQ(Status().state, PSState::kServing);
  EXPECT_EQ(g_nvram[0], kPSFormatMark);
}

// The system parameters replace only a record that is missing or damaged: a read error says nothing about
// what is stored, so the start goes on with defaults in RAM and the area is not written.
TEST_F(Storage, SystemRecordIsRewrittenOnlyWhenMissingOrDamaged) {
  const PSRegisterEntry systemOnly[] = {{RegisterSystemPSID, 1}, {nullptr, 0}};
  const uint8_t stored[kSystemPSRecordBytes] = {0x30, 0x11, 0x22};
  const struct {
    const char* what;
    int failReads;
    size_t damagedByte;  // flipped in the stored image; 0 for none
    PSResult load;
    bool written;
  } cases[] = {
      {"read error", 1, 0, kPSNVRAMError, false},
      {"checksum wrong", 0, 8 + 2 + 5, kPSChecksumMismatch, true},
      {"record empty", 0, 8, kPSRecordInvalid, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartWith(systemOnly, 2, {});
    ASSERT_EQ(PSMgrUpdate(0, stored, 0), kPSOk);
    std::vector<uint8_t> image = g_nvram;
    if (c.damagedByte != 0) image[c.damagedByte] ^= 0x01;
    StartWith(systemOnly, 2, image);
    uint8_t loaded[kSystemPSRecordBytes] = {};
    g_failReads = c.failReads;
    EXPECT_EQ(PSMgrLoad(0, loaded), c.load);
    g_failReads = c.failReads;
    EXPECT_EQ(SysParamInit(), 0);
    EXPECT_EQ(GetControllerAddress(), kDefaultBMCSlaveAddress) << "the test table has no IPMB row";
    EXPECT_EQ(g_writes > 0, c.written);
    if (!c.written) {
      EXPECT_EQ(g_nvram, image);
    }
  }
}

TEST_F(Storage, NoDeviceRefusesEveryId) {
  g_sizes = {4};
  g_ids = {0};
  const TestDeviceTable none({});
  ASSERT_EQ(PSInitializeWith(TableOf(1)), 0u);
  EXPECT_EQ(Status().state, PSState::kNoDevice);
  EXPECT_EQ(Status().registered, 0);
  uint8_t out[4] = {};
  EXPECT_EQ(PSMgrLoad(0, out), kPSBadId);
}

}  // namespace
