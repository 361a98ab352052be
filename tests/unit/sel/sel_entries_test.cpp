// Reading, deleting and clearing entries, reservations and their owners, and the record-ID queries.
#include "dispatch/command_tables.h"
#include "platform/sel_store.h"
#include "sel_fixture.h"

namespace {

// Follows record IDs and reservation numbers from one command's answer into the next command's
// request. IDs come back low byte first, and an answer too short to hold one yields 0, which is
// not the ID of a stored record. The command wrappers only build bytes, so every refusal checked
// comes from the commands themselves. Adding, deleting and clearing all cancel a reservation, so a
// test that needs a valid one takes it just before use.
uint16_t Id(const Answer& a, size_t at = 0) {
  return a.data.size() < at + 2 ? 0 : static_cast<uint16_t>(a.data[at] | a.data[at + 1] << 8);
}

class SelEntriesTest : public SelTest {
 protected:
  // Sends the reservation and then the record ID, each low byte first; ID 0000h asks for the
  // oldest record.
  Answer DeleteEntry(uint16_t reservation, uint16_t id) {
    return Command(CmdDeleteSELEntry, kHandleKcsHost,
                   {static_cast<uint8_t>(reservation), static_cast<uint8_t>(reservation >> 8), static_cast<uint8_t>(id),
                    static_cast<uint8_t>(id >> 8)});
  }
  // The letters CLR are a signature the command insists on. Action AAh starts an erase, and 00h
  // asks how far it has come.
  Answer Clear(uint8_t handle, uint16_t reservation, uint8_t action) {
    return Command(CmdClearSEL, handle,
                   {static_cast<uint8_t>(reservation), static_cast<uint8_t>(reservation >> 8), 'C', 'L', 'R', action});
  }
};

TEST_F(SelEntriesTest, WalkFromFirstToLastByNextIds) {
  Start(8);
  for (uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  uint16_t id = 0x0000;
  std::vector<uint8_t> markers;
  // FFFFh as the next ID marks the end of the walk. The guard stops a chain of IDs that loops from
  // hanging the test.
  for (int guard = 0; guard < 10 && id != 0xFFFF; ++guard) {
    const Answer a = GetEntry(0, id);
    ASSERT_EQ(a.code, kCcOk);
    // Two bytes of next ID come before the 16-byte record, hence the offset of 2 wherever a record
    // byte is read.
    ASSERT_EQ(a.data.size(), 18u);
    // Byte 13 of the record is its first event data byte, which holds the number given to
    // OrdinaryRecord.
    markers.push_back(a.data[2 + 13]);
    id = Id(a);
  }
  EXPECT_EQ(markers, (std::vector<uint8_t>{1, 2, 3}));
  const Answer last = GetEntry(0, 0xFFFF);
  ASSERT_EQ(last.code, kCcOk);
  EXPECT_EQ(last.data[2 + 13], 3);
  EXPECT_EQ(GetEntry(0, 0x1234).code, kCcNotPresent);
}

TEST_F(SelEntriesTest, PartialReadsNeedTheReservationWholeReadsDoNot) {
  Start(8);
  ASSERT_EQ(Add(OrdinaryRecord(5)), kCcOk);
  // The arguments are reservation, ID, offset and count; FFh reads to the end. Starting at offset
  // 1 makes the read partial, and reservation 0 is then not enough.
  EXPECT_EQ(GetEntry(0, 0, 1, 0xFF).code, kCcReservationCanceled);
  EXPECT_EQ(GetEntry(7, 0, 0, 16).code, kCcReservationCanceled) << "a stale reservation is refused";
  const uint16_t reservation = Reserve();
  const Answer part = GetEntry(reservation, 0, 1, 0xFF);
  ASSERT_EQ(part.code, kCcOk);
  // From offset 1 to the end of a 16-byte record leaves 15 bytes.
  EXPECT_EQ(part.data.size(), 2u + 15u);
  EXPECT_EQ(GetEntry(reservation, 0, 0, 16).code, kCcOk);
  // Offset 10 and 7 bytes would end at 17, one past the record.
  EXPECT_EQ(GetEntry(reservation, 0, 10, 7).code, kCcInvalidDataField);
  // Valid offsets run from 0 to 15, so 16 is refused even when the count only asks for the rest.
  EXPECT_EQ(GetEntry(reservation, 0, 16, 0xFF).code, kCcInvalidDataField);
  // A new record cancels the reservation.
  ASSERT_EQ(Add(OrdinaryRecord(6)), kCcOk);
  EXPECT_EQ(GetEntry(reservation, 0, 1, 0xFF).code, kCcReservationCanceled);
}

TEST_F(SelEntriesTest, ReservationIdsSkipZeroAndFFFF) {
  Start(8);
  const uint16_t first = Reserve();
  EXPECT_EQ(Reserve(), first + 1);
  // Setting the counter by hand reaches the wrap at once: FFFEh is handed out, then FFFFh and
  // 0000h are skipped and 0001h follows.
  G_sSELProperties.nextReservationId = 0xFFFE;
  EXPECT_EQ(Reserve(), 0xFFFE);
  EXPECT_EQ(Reserve(), 0x0001);
}

TEST_F(SelEntriesTest, DeletingFromAFullSelAlsoDropsTheTrailingFullnessRecord) {
  Start(4);
  for (uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  ASSERT_EQ(Add(FullnessRecord()), kCcOk);
  // The ID is noted before the delete, because the answer must name the record really removed and
  // not the alias 0000h.
  const uint16_t firstId = SELMgrGetFirstIndex();
  const Answer a = DeleteEntry(Reserve(), 0x0000);
  ASSERT_EQ(a.code, kCcOk);
  EXPECT_EQ(Id(a), firstId);
  // Four records less the deleted one and the fullness record leave two. The store and the cached
  // entryCount must agree on it.
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(G_sSELProperties.entryCount, 2u);
  EXPECT_FALSE(G_sSELProperties.flags & kSELFlagFull);
  // The old reservation is read from the properties because calling Reserve would give out a
  // fresh, valid one.
  const Answer again = DeleteEntry(G_sSELProperties.reservationId, 0x0000);
  EXPECT_EQ(again.code, kCcReservationCanceled) << "a delete cancels the reservation";
  EXPECT_EQ(DeleteEntry(Reserve(), 0x4321).code, kCcNotPresent);
}

TEST_F(SelEntriesTest, LastRecordIdIsTheNewestRealIdAfterDeletesAndWraps) {
  Start(3, kSELModeCircular);
  // An empty SEL has no last record and answers FFFFh.
  EXPECT_EQ(GetLastSELRecordID(), 0xFFFF);
  // Six records in all go through three slots, so the newest ID moves on while the count stays at
  // 3. An answer taken from the count would be wrong.
  for (uint8_t i = 1; i <= 5; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  SELRecord newest = OrdinaryRecord(6);
  ASSERT_EQ(AddSELEntry(kEventSourceBMC, &newest), kCcOk);
  EXPECT_EQ(GetLastSELRecordID(), SELRecordID(newest));
  EXPECT_NE(GetLastSELRecordID(), G_sSELProperties.entryCount);
  ASSERT_EQ(DeleteEntry(Reserve(), SELRecordID(newest)).code, kCcOk);
  // With the newest record gone, the answer must fall back to the newest one still stored.
  EXPECT_EQ(GetLastSELRecordID(), SELMgrGetLastIndex());
  EXPECT_NE(GetLastSELRecordID(), SELRecordID(newest));
}

TEST_F(SelEntriesTest, CompareOrdersByAgeAndNamesTheMissing) {
  Start(8);
  // AddSELEntry writes the assigned IDs into these two records, which the comparisons below rely
  // on.
  SELRecord a = OrdinaryRecord(1);
  SELRecord b = OrdinaryRecord(2);
  ASSERT_EQ(AddSELEntry(kEventSourceBMC, &a), kCcOk);
  ASSERT_EQ(AddSELEntry(kEventSourceBMC, &b), kCcOk);
  EXPECT_EQ(CompareSELRecordID(SELRecordID(a), SELRecordID(b)), kSELCompareFirstOlder);
  EXPECT_EQ(CompareSELRecordID(SELRecordID(b), SELRecordID(a)), kSELCompareSecondOlder);
  EXPECT_EQ(CompareSELRecordID(SELRecordID(a), SELRecordID(a)), kSELCompareSame);
  EXPECT_EQ(CompareSELRecordID(0x5555, SELRecordID(a)), kSELCompareFirstMissing);
  EXPECT_EQ(CompareSELRecordID(SELRecordID(a), 0x5555), kSELCompareSecondMissing);
  EXPECT_EQ(CompareSELRecordID(0x5555, 0x6666), kSELCompareNeither);
  // The read aliases for the oldest and newest record are no stored IDs.
  EXPECT_EQ(CompareSELRecordID(0x0000, SELRecordID(b)), kSELCompareFirstMissing);
  EXPECT_EQ(CompareSELRecordID(SELRecordID(a), 0xFFFF), kSELCompareSecondMissing);
  // The IDs are equal here, yet the answer is not "same": an ID has to be stored before equality
  // counts.
  EXPECT_EQ(CompareSELRecordID(0xFFFF, 0xFFFF), kSELCompareNeither);
  EXPECT_EQ(GetNextSELRecordID(SELRecordID(a)), SELRecordID(b));
}

TEST_F(SelEntriesTest, ClearRunsInTheBackgroundAndLeavesOneClearedRecord) {
  Start(8);
  for (uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  const uint16_t reservation = Reserve();
  // The answer 00h only says that the erase is under way. The checks up to FinishClear depend on
  // it being unfinished.
  const Answer started = Clear(kHandleKcsHost, reservation, 0xAA);
  ASSERT_EQ(started.code, kCcOk);
  EXPECT_EQ(started.data, std::vector<uint8_t>{0x00});
  EXPECT_EQ(Command(CmdGetSELInfo, kHandleKcsHost, {}).code, kCcSELEraseInProgress);
  EXPECT_EQ(Add(OrdinaryRecord(9)), kCcSELEraseInProgress);
  EXPECT_EQ(Clear(kHandleKcsHost, reservation, 0x00).data, std::vector<uint8_t>{0x00});
  FinishClear();
  // The reservation that started the clear can still ask for progress during it but no longer
  // holds once it is done.
  EXPECT_EQ(Clear(kHandleKcsHost, reservation, 0x00).code, kCcReservationCanceled);
  ASSERT_EQ(Count(), 1u);
  const Answer cleared = GetEntry(0, 0);
  ASSERT_EQ(cleared.code, kCcOk);
  // Bytes 10, 11 and 13 of the record are sensor type, sensor number and first event data; 02h
  // there reports the log area as cleared.
  EXPECT_EQ(cleared.data[2 + 10], kSensorTypeEventLoggingDisabled);
  EXPECT_EQ(cleared.data[2 + 11], 0xFE);
  EXPECT_EQ(cleared.data[2 + 13], 0x02);
  // With a new reservation the status is 01h, erase completed.
  EXPECT_EQ(Clear(kHandleKcsHost, Reserve(), 0x00).data, std::vector<uint8_t>{0x01});
}

TEST_F(SelEntriesTest, ClearChecksSignatureActionAndOwner) {
  struct Case {
    const char* what;
    uint8_t reserver;
    uint8_t clearer;
    uint8_t code;
  };
  // What counts is whether the system interface is on one side only: crossing to or from it breaks
  // ownership, while two other channels with the same requester address share it.
  const Case cases[] = {
      {"same system interface", kHandleKcsHost, kHandleKcsHost, kCcOk},
      {"system interface, then IPMB", kHandleKcsHost, kHandleIpmb, kCcReservationCanceled},
      {"IPMB, then system interface", kHandleIpmb, kHandleKcsHost, kCcReservationCanceled},
      {"two other channels, same requester", kHandleIpmb, kHandleLan, kCcOk},
  };
  Start(8);
  for (const Case& c : cases) {
    const uint16_t reservation = Reserve(c.reserver);
    // Action 00h only asks for status, so ownership is checked without starting an erase that
    // would disturb the next case.
    EXPECT_EQ(Clear(c.clearer, reservation, 0x00).code, c.code) << c.what;
  }
  const uint16_t reservation = Reserve();
  EXPECT_EQ(Command(CmdClearSEL, kHandleKcsHost,
                    {static_cast<uint8_t>(reservation), static_cast<uint8_t>(reservation >> 8), 'C', 'L', 'X', 0xAA})
                .code,
            kCcInvalidDataField);
  // The reservation is still valid after the bad signature, so the refusal here comes from action
  // 55h, which is neither start nor status.
  const Answer badAction = Clear(kHandleKcsHost, reservation, 0x55);
  EXPECT_EQ(badAction.code, kCcInvalidDataField);
  EXPECT_TRUE(badAction.data.empty());
  G_u32DcmiInitMode = 2;
  EXPECT_EQ(Clear(kHandleIpmb, 0, 0x00).code, kCcOk) << "DCMI allows a clear without a reservation";
}

}  // namespace
