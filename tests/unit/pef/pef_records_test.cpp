// PEF's persistent records: the defaults of the seldom record, partial writes that keep its stored checksum
// valid, the last processed IDs written after every record and found again at the next start, and the SEL clear
// that resets them, also when it happens during an event.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ipmistack/storage.h"
#include "pef/pef.h"
#include "pef_fixture.h"
#include "support/wait_until.h"

namespace {

using PEFRecords = PEFTest;

constexpr uint8_t kVoltage = 0x02;

std::vector<uint8_t> StoredSeldom(PSResult* result) {
  std::vector<uint8_t> bytes(PEFGetLayout().seldomBytes);
  *result = PSMgrLoad(kSeldomPSID, bytes.data());
  return bytes;
}

// The board's default table sizes the tables and turns PEF on; delays and entries keep their fallbacks.
TEST_F(PEFRecords, DefaultsFromTheBoardTable) {
  const PEFLayout& layout = PEFGetLayout();
  EXPECT_EQ(layout.filters, 40);
  EXPECT_EQ(layout.policies, 20);
  EXPECT_EQ(layout.strings, 8);
  EXPECT_EQ(layout.seldomBytes, 4 + 20 * 40 + 3 * 20 + 17 + 50 * 8);
  EXPECT_EQ(CalcPEFMemSize(0), 40u + 0 + 144 + 2900 + layout.seldomBytes + (layout.seldomBytes & 3));

  Configure({FilterFor(kVoltage, kPEFActionPowerOff)}, 0x0F, 0x01);
  ASSERT_EQ(ResetPEFSettingToDefault(), kPEFRecordOk);
  const std::span<uint8_t> record = PEFSeldomConfig();
  EXPECT_EQ(record[kPEFControlOffset], kPEFControlEnable);
  EXPECT_EQ(record[kPEFActionControlOffset], 0x2F)
      << "the board allows what it can take, so the value can be written back";
  EXPECT_EQ(record[kPEFStartupDelayOffset], 60);
  EXPECT_EQ(record[kPEFAlertStartupDelayOffset], 60);
  EXPECT_TRUE(std::all_of(record.begin() + kPEFFilterTableOffset, record.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(G_bPEFEnabled);
  EXPECT_EQ(G_u16PEFActionDelayTicks, 1) << "no delay key: the delay stays as it was";

  PSResult result = kPSBadId;
  EXPECT_EQ(StoredSeldom(&result), std::vector<uint8_t>(record.begin(), record.end()));
  EXPECT_EQ(result, kPSOk);
}

// Switching PEF off at run time must not leave the RAM record different from the stored one: the next partial
// write stores the checksum of the RAM record, and a mismatch would reset the whole configuration at the next
// start.
TEST_F(PEFRecords, PartialWriteAfterRunTimeDisableKeepsTheStoredRecordValid) {
  ASSERT_EQ(ResetPEFSettingToDefault(), kPEFRecordOk);
  PEFSetEnable(0);
  EXPECT_FALSE(G_bPEFEnabled);
  ASSERT_EQ(PSLock(10), kPSOk);
  PEFSeldomConfig()[kPEFStartupDelayOffset] = 7;
  ASSERT_EQ(PEFConfigUpdateAndUnlockPS(kPEFStartupDelayOffset, 1), kPEFRecordOk);
  PSResult result = kPSBadId;
  const std::vector<uint8_t> stored = StoredSeldom(&result);
  EXPECT_EQ(result, kPSOk);
  EXPECT_EQ(stored[kPEFStartupDelayOffset], 7);
  EXPECT_EQ(stored[kPEFControlOffset] & kPEFControlEnable, kPEFControlEnable);

  ASSERT_EQ(PEFLoadRecords(), kPEFRecordOk);
  EXPECT_EQ(PEFSeldomConfig()[kPEFStartupDelayOffset], 7) << "loaded, not reset";
  EXPECT_TRUE(G_bPEFEnabled) << "a start puts the stored enable in force";
}

TEST_F(PEFRecords, LastProcessedIDIsStoredAndSurvivesARestart) {
  Configure({}, kPEFControlEnable, 0x3F);
  std::vector<uint16_t> ids;
  for (int i = 0; i < 3; ++i) {
    SELRecord record = EventRecord(kVoltage);
    ids.push_back(StoreInSEL(record));
    SetSELRecordID(record, ids.back());
    ASSERT_EQ(Process(record, kPEFOriginSEL), kPEFGoQueued);
  }
  EXPECT_EQ(StoredProcessedIDs().bmc, ids.back());

  // A start finds B again, and a record up to B is not acted on a second time.
  G_u16PEFLastBMCProcessedID = kSELRecordIDLast;
  ASSERT_EQ(PEFLoadRecords(), kPEFRecordOk);
  EXPECT_EQ(G_u16PEFLastBMCProcessedID, ids.back());
  Configure({FilterFor(kVoltage, kPEFActionReset)}, kPEFControlEnable, 0x3F);
  SELRecord again = EventRecord(kVoltage);
  SetSELRecordID(again, ids[1]);
  Process(again, kPEFOriginSEL);
  EXPECT_EQ(GetPEFAction(), 0) << "already processed";

  uint8_t status[kPEFLastProcessedStatusBytes] = {};
  ASSERT_EQ(PEFGetLastProcessedEventIDInternal(status), 0u);
  EXPECT_EQ(status[4] | status[5] << 8, ids.back()) << "last SEL record";
  EXPECT_EQ(status[6] | status[7] << 8, kSELRecordIDLast) << "S";
  EXPECT_EQ(status[8] | status[9] << 8, ids.back()) << "B";
}

TEST_F(PEFRecords, StartPutsADamagedOrStaleBAtTheSELsEnd) {
  const uint16_t first = StoreInSEL(EventRecord(kVoltage));
  const uint16_t last = StoreInSEL(EventRecord(kVoltage));
  ASSERT_NE(first, last);

  // Written without its header's checksum: the record reads as damaged.
  const uint8_t garbage[2] = {0x12, 0x34};
  ASSERT_EQ(PSMgrWrite(kOftenPSID, kPEFOftenBMCOffset, 2, garbage), kPSOk);
  ASSERT_EQ(PEFLoadRecords(), kPEFRecordOk);
  EXPECT_EQ(G_u16PEFLastBMCProcessedID, last);
  EXPECT_EQ(StoredProcessedIDs().bmc, last);

  // The SEL emptied by other means: B must not stay ahead of it.
  FreshSEL();
  ASSERT_EQ(PEFLoadRecords(), kPEFRecordOk);
  EXPECT_EQ(G_u16PEFLastBMCProcessedID, kSELRecordIDLast);
}

// A SEL clear while an event is in progress is applied again once the event is finished, so the ID of that
// event does not stay behind as B and hide the new record that takes the same ID.
TEST_F(PEFRecords, SELClearDuringAnEventIsAppliedWhenItEnds) {
  Configure({FilterFor(kVoltage, kPEFActionReset)}, kPEFControlEnable | kPEFControlStartupDelay, 0x3F, 1);
  ASSERT_EQ(PEFStartStartupDelay(), kPEFDelayOk);
  SELRecord record = EventRecord(kVoltage);
  const uint16_t id = StoreInSEL(record);
  SetSELRecordID(record, id);
  ASSERT_EQ(PEFGo(kPEFOriginSEL, &record), kPEFGoQueued);
  ASSERT_TRUE(WaitUntil([] { return G_u8PEFState == kPEFStateWait; }));
  ASSERT_EQ(PEFClearSEL(), kPSOk);
  EXPECT_TRUE(G_bPEFSELClearPending);
  EXPECT_TRUE(WaitIdle());
  // The event is over before the clear is applied again: wait for the clear, which never comes if it was lost.
  EXPECT_TRUE(WaitUntil([] { return G_u16PEFLastBMCProcessedID == kSELRecordIDLast; }));
  EXPECT_TRUE(WaitUntil([] { return StoredProcessedIDs().bmc == kSELRecordIDLast; }));
  EXPECT_FALSE(G_bPEFSELClearPending) << "applied once, not left for the next event";
}

}  // namespace
