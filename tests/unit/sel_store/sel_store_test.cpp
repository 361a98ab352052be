// The board's SEL store over a real database file: record IDs, the special IDs, the two modes, the header
// before the load, and durability of an answered add across a killed process.
#include "services/sel_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>

#include "platform/sel_store.h"

namespace {

using Record = std::array<uint8_t, kSELStoreRecordBytes>;

// Bytes 0 and 1 stay zero for the record ID, which Add fills in. Byte 2 is the record type, 02h
// for a system event, and byte 13 carries the marker that MarkerOf reads back.
Record Event(uint8_t marker) {
  Record r{};
  r[2] = 0x02;
  r[10] = 0x01;
  r[13] = marker;
  return r;
}

// Each test gets a file of its own and the room it asks for.
class SelStoreTest : public ::testing::Test {
 protected:
  // The file is chosen first and the mode set afterwards, because the mode is kept with the
  // database: reopening the same path brings it back. A test may call Open more than once and gets
  // a new, empty file each time.
  void Open(uint16_t capacity, uint8_t mode = kSELModeLinear) {
    static std::atomic<int> serial{0};
    path_ = "/tmp/sel-store-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".db";
    selstore::SelDatabase::Instance().Use(path_, capacity);
    ASSERT_EQ(SetSELMode(mode), 0u);
  }
  // The database is a singleton, so its connection would otherwise stay open on this test's file
  // after the fixture is gone.
  void TearDown() override { selstore::SelDatabase::Instance().Close(); }

  // The store takes the ID as an argument and the record carries it too, low byte first, so both
  // are set from one value. The ID is returned even when the add fails; the expectation has then
  // already marked the test as failed.
  uint16_t Add(uint8_t marker) {
    const uint16_t id = SELMgrGetNewRecordID();
    Record r = Event(marker);
    r[0] = static_cast<uint8_t>(id);
    r[1] = static_cast<uint8_t>(id >> 8);
    EXPECT_EQ(qorv_sel_add_entry(r.data(), id), 0u) << "marker " << int{marker};
    return id;
  }
  // Goes from record ID to index to record, so the special IDs work as well: 0000h gives the
  // marker of the oldest. EEh means that either step failed, so a test that must notice a missing
  // record cannot use EEh as a marker.
  uint8_t MarkerOf(uint16_t recordId) {
    uint16_t index = kSELStoreNoIndex;
    if (qorv_sel_RecordID_to_Index(recordId, &index) != 0) return 0xEE;
    uint16_t next = 0;
    Record r{};
    if (qorv_sel_get_entry(index, &next, r.data()) != 0) return 0xEE;
    return r[13];
  }
  uint16_t Count() {
    uint32_t size = 0, added = 0, erased = 0;
    uint16_t count = 0;
    EXPECT_EQ(qorv_sel_get_header(&size, &added, &erased, &count), 0u);
    return count;
  }

  // Kept so that a test can close the store and open the same file again.
  std::string path_;
};

TEST_F(SelStoreTest, HeaderAndModeAreServedBeforeTheLoad) {
  Open(8);
  uint32_t size = 0, added = 0, erased = 0;
  // The non-zero start value shows that the zero expected below was written by the call.
  uint16_t count = 7;
  // A header is there from the first call: "no header yet" would leave the front end with no room at all.
  ASSERT_EQ(qorv_sel_get_header(&size, &added, &erased, &count), 0u);
  // Free space is counted in bytes: room for 8 records of 16 bytes gives 128.
  EXPECT_EQ(size, 8u * 16u);
  EXPECT_EQ(count, 0u);
  // FFFFFFFFh stands for a time not yet set; an empty new store has seen neither an add nor an
  // erase.
  EXPECT_EQ(added, 0xFFFFFFFFu);
  EXPECT_EQ(erased, 0xFFFFFFFFu);
  EXPECT_EQ(GetSELMode(), kSELModeLinear);
  const uint16_t first = Add(1);
  uint16_t index = 0;
  Record r{};
  ASSERT_EQ(qorv_sel_get_entry_first(&index, r.data()), 0u);
  // In this store the index of a record equals its record ID. The tests below rely on it when they
  // compare indexes with the IDs that Add returned.
  EXPECT_EQ(index, first);
  // The load comes last on purpose: it must still succeed after records were added and read
  // without it.
  EXPECT_EQ(qorv_sel_load_db(), 0u);
}

// 0000h and FFFFh are requests, not stored IDs. They resolve to the records with markers 1 and 3,
// while 1234h, which nobody added, gives the no-index value instead of a neighbour.
TEST_F(SelStoreTest, SpecialIdsNameTheOldestAndNewestAndUnknownIsNone) {
  Open(8);
  const uint16_t a = Add(1);
  Add(2);
  const uint16_t c = Add(3);
  EXPECT_EQ(SELMgrGetRecIDIndex(0x0000), a);
  EXPECT_EQ(SELMgrGetRecIDIndex(0xFFFF), c);
  EXPECT_EQ(SELMgrGetRecIDIndex(0x1234), kSELStoreNoIndex);
  EXPECT_EQ(SELMgrGetFirstIndex(), a);
  EXPECT_EQ(SELMgrGetLastIndex(), c);
  uint16_t id = 0;
  ASSERT_EQ(qorv_sel_Index_to_RecordID(SELMgrGetRecIDIndex(0xFFFF), &id), 0u);
  EXPECT_EQ(id, c);
  EXPECT_EQ(SELMgrGetNextRecordID(c), kSELStoreNoRecordID);
  EXPECT_EQ(SELMgrGetEarlier(c, a), a);
  EXPECT_EQ(SELMgrGetFirstRecordID(0xFFFF, 0x0000, 0xFFFD), a);
}

// With the middle of three records deleted, the successor of the first is the third. The walk ends
// at the no-index value, not with an error code, so a reader has to test next as well as the
// result.
TEST_F(SelStoreTest, WalkFollowsAgeAcrossDeletes) {
  Open(8);
  const uint16_t a = Add(1);
  const uint16_t b = Add(2);
  const uint16_t c = Add(3);
  ASSERT_EQ(qorv_sel_delete_entry(b), 0u);
  EXPECT_NE(qorv_sel_delete_entry(b), 0u) << "a deleted record is gone";
  EXPECT_EQ(SELMgrGetNextRecordID(a), c);
  uint16_t next = 0;
  Record r{};
  ASSERT_EQ(qorv_sel_get_entry(a, &next, r.data()), 0u);
  EXPECT_EQ(next, c);
  ASSERT_EQ(qorv_sel_get_entry(c, &next, r.data()), 0u);
  EXPECT_EQ(next, kSELStoreNoIndex);
  EXPECT_EQ(Count(), 2u);
}

// The IDs are stored by hand, since reaching the wrap through Add would take over 65,000 records.
// From FFFEh the search passes FFFFh and 0000h, which are reserved, then 1 and 2, which are taken,
// and stops at 3.
TEST_F(SelStoreTest, NewIdsSkipZeroFFFFAndStoredIdsAfterTheWrap) {
  Open(8);
  Record r = Event(1);
  ASSERT_EQ(qorv_sel_add_entry(r.data(), 0x0001), 0u);
  ASSERT_EQ(qorv_sel_add_entry(r.data(), 0x0002), 0u);
  ASSERT_EQ(qorv_sel_add_entry(r.data(), 0xFFFE), 0u);
  // After FFFEh the numbering starts again at 1, past the IDs still stored.
  EXPECT_EQ(SELMgrGetNewRecordID(), 0x0003);
  // Three of eight places are in use, so these refusals come from the IDs and not from a full
  // store.
  EXPECT_NE(qorv_sel_add_entry(r.data(), 0x0002), 0u) << "an ID is never stored twice";
  EXPECT_NE(qorv_sel_add_entry(r.data(), 0x0000), 0u);
  EXPECT_NE(qorv_sel_add_entry(r.data(), 0xFFFF), 0u);
}

// Both modes get markers 1, 2 and 3 into a room of three, then a fourth. Linear mode refuses it
// and keeps 1 as the oldest. Circular mode drops 1 and stores 4, so 2 becomes the oldest and the
// count stays at three.
TEST_F(SelStoreTest, FullStoreRefusesInLinearModeAndDropsTheOldestInMode2) {
  struct Case {
    uint8_t mode;
    bool fourthStored;
    uint8_t oldestMarker;
  };
  for (const Case& c : {Case{kSELModeLinear, false, 1}, Case{kSELModeCircular, true, 2}}) {
    Open(3, c.mode);
    Add(1);
    Add(2);
    Add(3);
    EXPECT_EQ(SELMgrIsFull(), 1);
    Record r = Event(4);
    const uint16_t id = SELMgrGetNewRecordID();
    EXPECT_EQ(qorv_sel_add_entry(r.data(), id) == 0, c.fourthStored) << "mode " << int{c.mode};
    EXPECT_EQ(Count(), 3u);
    EXPECT_EQ(MarkerOf(0x0000), c.oldestMarker) << "mode " << int{c.mode};
  }
}

// The add time is expected to remain set after the clear, so emptying the log must not reset it
// along with the records.
TEST_F(SelStoreTest, ClearEmptiesAndStampsTheEraseTime) {
  Open(8);
  Add(1);
  Add(2);
  ASSERT_EQ(qorv_sel_clear(), 0u);
  uint32_t size = 0, added = 0, erased = 0;
  uint16_t count = 9;
  ASSERT_EQ(qorv_sel_get_header(&size, &added, &erased, &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(erased, 0xFFFFFFFFu);
  EXPECT_NE(added, 0xFFFFFFFFu);
  EXPECT_EQ(SELMgrGetFirstIndex(), kSELStoreNoIndex);
}

TEST_F(SelStoreTest, ModeAndRecordsSurviveReopening) {
  Open(8, kSELModeCircular);
  const uint16_t a = Add(7);
  // Opens the same path again without setting a mode, so the circular mode read next can come only
  // from what was stored.
  selstore::SelDatabase::Instance().Use(path_, 8);
  EXPECT_EQ(GetSELMode(), kSELModeCircular);
  EXPECT_EQ(MarkerOf(a), 7);
}

// A child adds records for ever and reports each answered add through a pipe; it is killed without warning
// while adding. The adds it had answered must be in the file.
TEST_F(SelStoreTest, AnsweredAddsSurviveKill9) {
  // In circular mode the child never stops on a full store, but old records get dropped. A room of
  // 200 leaves 150 further adds after the fifty that are checked before the first of those would
  // go.
  constexpr uint16_t kRoom = 200;
  constexpr int kAcksBeforeKill = 50;
  Open(kRoom, kSELModeCircular);
  selstore::SelDatabase::Instance().Close();  // the child opens its own connection
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With its own read end closed, the child's write fails once the parent is gone, instead of
    // blocking for ever on a full pipe.
    close(pipeFds[0]);
    selstore::SelDatabase::Instance().Use(path_, kRoom);
    for (;;) {
      const uint16_t id = SELMgrGetNewRecordID();
      Record r = Event(static_cast<uint8_t>(id));
      // The ID is written to the pipe after the add has returned zero, so each ID the parent reads
      // was answered. _exit leaves without running the exit handlers inherited from the test
      // program.
      if (qorv_sel_add_entry(r.data(), id) != 0) _exit(3);
      if (write(pipeFds[1], &id, sizeof id) != sizeof id) _exit(4);
    }
  }
  // While the parent held a write end, a child that died early would leave the read below waiting;
  // with it closed, read returns 0 and the assertion fails.
  close(pipeFds[1]);
  uint16_t answered[kAcksBeforeKill] = {};
  for (uint16_t& id : answered) ASSERT_EQ(read(pipeFds[0], &id, sizeof id), 2);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeFds[0]);
  // Exits 3 and 4 would mean that the child failed by itself, so the run would not have tested a
  // kill during adding.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with status " << status;
  selstore::SelDatabase::Instance().Use(path_, kRoom);
  for (const uint16_t id : answered) EXPECT_EQ(MarkerOf(id), static_cast<uint8_t>(id)) << "answered record " << id;
}

}  // namespace
