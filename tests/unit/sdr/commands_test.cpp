// The SDR repository commands: reservations and their owners, reading records, partial adds and their
// bounds, delete and clear, the repository info, and the record map for other processes.
#include <cstring>

#include "core/services.h"
#include "platform/sdr_store.h"
#include "sdr/sdr.h"
#include "sdr/sdr_internal.h"
#include "sdr_fixture.h"

namespace {

// Runs the repository command handlers directly against the fixture's in-memory device, with no
// message transport between. Each test starts from a finished agent run. Most then take a
// reservation and send its ID back in the request, low byte first, and the handler's completion
// code and response bytes return as one Answer. Several tests also go beneath the commands,
// reading the store through the qorv_sdr calls or setting the shared reservation counter and agent
// status, so that a command's answer can be compared with the state behind it.
uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

class SdrCommandTest : public SdrTest {
 protected:
  void SetUp() override {
    SdrTest::SetUp();
    // RunAgent presets its result to 0xFFFFFFFF, so an agent that never reaches its hook fails
    // here as well. A fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(RunAgent(), 0u);
  }
  // Builds the request by hand because Call takes an initializer list, while a record part is a
  // vector whose size varies. Progress 1 marks the last part of a record, and 0 says more follows.
  Answer PartAdd(uint16_t reservation, uint16_t id, uint8_t offset, uint8_t progress, std::vector<uint8_t> data) {
    IPMIMsg request = {};
    request.SrcChn = kIpmbHandle;
    request.RqA = 0x81;
    const uint8_t head[] = {Lo(reservation), Hi(reservation), Lo(id), Hi(id), offset, progress};
    std::memcpy(request.CmdData, head, sizeof head);
    std::memcpy(request.CmdData + sizeof head, data.data(), data.size());
    // The length covers the six head bytes too, so a part of 70 bytes is sent as 76.
    request.CmdDataLen = static_cast<uint8_t>(sizeof head + data.size());
    uint8_t length = 0;
    uint8_t response[kIpmiMsgDataBytes] = {};
    const uint8_t cc = CmdPartAddSDR(&request, &length, response);
    return {cc, std::vector<uint8_t>(response, response + length)};
  }
};

TEST_F(SdrCommandTest, ReservationNamesItsOwner) {
  const uint16_t id = Reserve(kIpmbHandle, 0x81);
  // The first reservation after SetUp is expected to be 1, and the cases below build on that
  // value.
  EXPECT_EQ(id, 1);
  struct Case {
    const char* what;
    uint16_t reservation;
    uint8_t handle;
    uint8_t requester;
    uint8_t cc;
  };
  const Case cases[] = {
      {"owner", id, kIpmbHandle, 0x81, kCcOk},
      {"another requester on the channel", id, kIpmbHandle, 0x83, kCcReservationCanceled},
      {"a system interface", id, kKcsHandle, 0x81, kCcReservationCanceled},
      {"an old ID", static_cast<uint16_t>(id + 1), kIpmbHandle, 0x81, kCcReservationCanceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The read starts at offset 5 because a read from offset 0 succeeds without a reservation and
    // would hide a wrong owner.
    EXPECT_EQ(Call(CmdGetSDR, {Lo(c.reservation), Hi(c.reservation), 0, 0, 5, 1}, c.handle, c.requester).cc, c.cc);
  }
}

TEST_F(SdrCommandTest, ReservationCounterSkipsZero) {
  // The next increment of this 16-bit counter wraps to 0, which must be passed over, so the ID
  // handed out is 1.
  G_sSDRProperties.u16ReservationId = 0xFFFF;
  EXPECT_EQ(Reserve(), 1) << "0000h would be refused by every check";
}

TEST_F(SdrCommandTest, GetSDRWalksTheRepository) {
  // No reservation is needed from offset 0; from offset 5 it is (outside DCMI mode).
  Answer first = Call(CmdGetSDR, {0, 0, 0, 0, 0, 0xFF});
  ASSERT_EQ(first.cc, kCcOk);
  EXPECT_EQ(first.data[0], 2) << "next record ID";
  // The response opens with the two-byte next record ID, so record byte 3, the type, is at index
  // 5.
  EXPECT_EQ(first.data[2 + 3], 0x12);
  // Count FFh reads to the end of the record: 5 header bytes and 14 body bytes.
  EXPECT_EQ(first.data.size(), 2u + 19u);
  EXPECT_EQ(Call(CmdGetSDR, {0, 0, 0, 0, 5, 4}).cc, kCcReservationCanceled);

  const uint16_t r = Reserve();
  const Answer part = Call(CmdGetSDR, {Lo(r), Hi(r), 2, 0, 5, 4});
  ASSERT_EQ(part.cc, kCcOk);
  EXPECT_EQ(part.data, (std::vector<uint8_t>{3, 0, 0x20, 0x00, 0x01, 0x37})) << "owner, LUN, number, entity";

  struct Case {
    const char* what;
    uint16_t id;
    uint8_t offset;
    uint8_t count;
    uint8_t cc;
  };
  // Record 1 is 19 bytes long, so offset 19 is the first one past its end. All rows carry the
  // valid reservation, which leaves the ID, offset or count as the only cause of a refusal. ID
  // FFFFh selects the last record.
  const Case cases[] = {
      {"to the end", 2, 0, 0xFF, kCcOk},
      {"more than the record", 2, 0, 70, kCcInvalidDataField},
      {"offset past the record", 1, 19, 1, kCcInvalidDataField},
      {"zero bytes", 1, 0, 0, kCcCannotReturnBytes},
      {"no such record", 0x77, 0, 1, kCcNotPresent},
      {"the last", 0xFFFF, 0, 0xFF, kCcOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(CmdGetSDR, {Lo(r), Hi(r), Lo(c.id), Hi(c.id), c.offset, c.count}).cc, c.cc);
  }
}

TEST_F(SdrCommandTest, OnePartAddTakesANewIdIntoTheRecord) {
  const uint16_t r = Reserve();
  // The record carries ID 0, and so does the request. IDs 1 to 10 are taken, so the store picks
  // 11, which must appear both in the answer and in the stored record's first two bytes.
  BoardSDRRecord record = CompactRecord(0, 0x20, 0x30, 0x10, 1, "New");
  const Answer added = PartAdd(r, 0, 0, 1, record);
  ASSERT_EQ(added.cc, kCcOk);
  ASSERT_EQ(added.data, (std::vector<uint8_t>{11, 0}));
  uint8_t stored[64] = {};
  uint16_t next = 0, length = 0;
  ASSERT_EQ(qorv_sdr_get_entry(0, 11, sizeof stored, &next, &length, stored), 0);
  EXPECT_EQ(stored[0], 11);
  EXPECT_EQ(stored[1], 0);
  EXPECT_EQ(length, record.size());
}

TEST_F(SdrCommandTest, PartialAddInPartsAndItsBounds) {
  const uint16_t r = Reserve();
  // A record whose length byte says 10 body bytes, in three parts of 5.
  const std::vector<uint8_t> record = {0x20, 0x00, 0x51, 0xC0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<uint8_t> p1(record.begin(), record.begin() + 5), p2(record.begin() + 5, record.begin() + 10),
      p3(record.begin() + 10, record.end());
  EXPECT_EQ(PartAdd(r, 0x20, 0, 0, p1).cc, kCcOk);
  EXPECT_EQ(PartAdd(r, 0x20, 5, 0, p2).cc, kCcOk);
  // The parts join at offsets 5 and 10, and the record reaches the store once this last part
  // completes its 15 bytes.
  EXPECT_EQ(PartAdd(r, 0x20, 10, 1, p3).cc, kCcOk);
  EXPECT_NE(qorv_sdr_exist_recordid(0x20), 0);

  // All 15 bytes with more to follow runs past the record.
  std::vector<uint8_t> other = record;
  other[0] = 0x21;
  EXPECT_EQ(PartAdd(r, 0x21, 0, 0, other).cc, 0x80);

  struct Case {
    const char* what;
    uint8_t lengthByte;
    size_t bytes;
    uint8_t progress;
    uint8_t cc;
  };
  // In each row the part's size equals the length byte plus the 5 header bytes, for example 59 + 5
  // = 64, so the size limit alone decides the result and not a mismatch.
  const Case cases[] = {
      // One part that carries more than Get SDR's 64 bytes is refused before it is copied.
      {"one part of 70 bytes", 65, 70, 1, kCcInvalidDataField},
      {"largest record", 59, 64, 1, kCcOk},
      {"length byte past the largest", 60, 65, 1, kCcInvalidDataField},
  };
  // Each case gets its own ID, so a record accepted in one row cannot make the next one a
  // duplicate.
  uint16_t id = 0x22;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> big(c.bytes, 0xAB);
    big[0] = Lo(id);
    big[1] = Hi(id);
    big[4] = c.lengthByte;
    EXPECT_EQ(PartAdd(r, id, 0, c.progress, big).cc, c.cc);
    ++id;
  }
  // After a refusal the add starts over at offset 0.
  std::vector<uint8_t> again = record;
  again[0] = 0x30;
  EXPECT_EQ(PartAdd(r, 0x30, 0, 1, again).cc, kCcOk);
}

TEST_F(SdrCommandTest, PartialAddRefusesAWrongOffsetAndAnotherRecordsPart) {
  const uint16_t r = Reserve();
  const std::vector<uint8_t> head = {0x40, 0x00, 0x51, 0xC0, 10};
  ASSERT_EQ(PartAdd(r, 0x40, 0, 0, head).cc, kCcOk);
  // Offset 5 is where the next part belongs, so only the record ID can cause this refusal.
  EXPECT_EQ(PartAdd(r, 0x41, 5, 0, {1, 2, 3}).cc, kCcInvalidDataField) << "another record's part";
  // The refusal above ended the add, so it is opened again. Otherwise the next check could fail
  // for want of an open add and not for the gap between offsets 5 and 7.
  ASSERT_EQ(PartAdd(r, 0x40, 0, 0, head).cc, kCcOk);
  EXPECT_EQ(PartAdd(r, 0x40, 7, 0, {1, 2, 3}).cc, kCcInvalidDataField) << "a gap";
  // Unlike Get SDR, a partial add needs a valid reservation even at offset 0.
  EXPECT_EQ(PartAdd(static_cast<uint16_t>(r + 1), 0x40, 0, 0, head).cc, kCcReservationCanceled);
}

TEST_F(SdrCommandTest, DeletingTheLastRecordReportsAnEmptyRepository) {
  const uint16_t count = qorv_sdr_rec_count();
  // The shipped IDs run from 1 without gaps, so counting up to the record count reaches every
  // record.
  for (uint16_t id = 1; id <= count; ++id) {
    // A successful delete uses up the reservation, so each round takes a new one.
    const uint16_t r = Reserve();
    const Answer answer = Call(CmdDeleteSDR, {Lo(r), Hi(r), Lo(id), Hi(id)});
    ASSERT_EQ(answer.cc, kCcOk);
    EXPECT_EQ(answer.data, (std::vector<uint8_t>{Lo(id), Hi(id)}));
    // The record is gone as well by now, yet the answer names the reservation, which shows that it
    // is checked before the record is looked up.
    EXPECT_EQ(Call(CmdDeleteSDR, {Lo(r), Hi(r), Lo(id), Hi(id)}).cc, kCcReservationCanceled) << "used up";
  }
  EXPECT_EQ(qorv_sdr_rec_count(), 0);
  uint8_t code = 0, detail = 0;
  GetStdSelfTestError(&code, &detail);
  EXPECT_EQ(code, kSelfTestCorruptedDevice);
  EXPECT_NE(detail & 0x08, 0);
  // ID 0 asks for the first record, and an empty repository has none.
  EXPECT_EQ(Call(CmdGetSDR, {0, 0, 0, 0, 0, 0xFF}).cc, kCcNotPresent);
}

TEST_F(SdrCommandTest, ClearNeedsItsKeyAndEmptiesTheRepository) {
  // This one reservation serves the whole test: neither the refused requests nor the status
  // request may use it up, or the erase at the end would fail.
  const uint16_t r = Reserve();
  EXPECT_EQ(Call(CmdClrSDR, {Lo(r), Hi(r), 'C', 'L', 'X', 0xAA}).cc, kCcInvalidDataField);
  EXPECT_EQ(Call(CmdClrSDR, {Lo(r), Hi(r), 'C', 'L', 'R', 0x55}).cc, kCcInvalidDataField);
  const Answer status = Call(CmdClrSDR, {Lo(r), Hi(r), 'C', 'L', 'R', 0x00});
  EXPECT_EQ(status.data, std::vector<uint8_t>{0x01});
  EXPECT_GT(qorv_sdr_rec_count(), 0) << "a status request erases nothing";
  const Answer erased = Call(CmdClrSDR, {Lo(r), Hi(r), 'C', 'L', 'R', 0xAA});
  ASSERT_EQ(erased.cc, kCcOk);
  EXPECT_EQ(erased.data, std::vector<uint8_t>{0x01});
  EXPECT_EQ(qorv_sdr_rec_count(), 0);
}

TEST_F(SdrCommandTest, RepositoryInfoAndTheAgentsRunningState) {
  const Answer info = Call(CmdGetSDRRepoInfo, {});
  ASSERT_EQ(info.cc, kCcOk);
  ASSERT_EQ(info.data.size(), 14u);
  EXPECT_EQ(info.data[0], 0x51);
  EXPECT_EQ(info.data[1], qorv_sdr_rec_count());
  // The device holds 65280 bytes, so the free space fits in these two bytes.
  EXPECT_EQ(info.data[3] | info.data[4] << 8, static_cast<int>(qorv_sdr_free_space()));
  EXPECT_EQ(info.data[13], 0x2F) << "non-modal update, delete, partial add, reserve, allocation info";

  const Answer alloc = Call(CmdGetSDRRepoAllocInfo, {});
  ASSERT_EQ(alloc.data.size(), 9u);
  // The allocation unit is 16 bytes and the largest record takes 4 units, which gives the 64-byte
  // limit on a record.
  EXPECT_EQ(alloc.data[2], 16);
  EXPECT_EQ(alloc.data[8], 4);

  // The status is set directly, so the handlers see a running agent without one having to be
  // caught in the middle of its work.
  G_sSDRCtrlInfo.u8Status.store(kInitAgentRunning);
  EXPECT_EQ(Call(CmdGetSDRRepoInfo, {}).cc, kCcInitInProgress);
  EXPECT_EQ(Call(CmdResvSDRRepo, {}).cc, kCcOk) << "reserving does not wait for the agent";
  const Answer running = Call(CmdRunInitAgent, {0x01});
  EXPECT_EQ(running.data, std::vector<uint8_t>{kInitAgentRunning}) << "a running agent is not started again";
  G_sSDRCtrlInfo.u8Status.store(kInitAgentDone);
  EXPECT_EQ(Call(CmdRunInitAgent, {0x02}).cc, kCcInvalidDataField);
  // Request 00h only asks for the state, so it returns the value stored above.
  EXPECT_EQ(Call(CmdRunInitAgent, {0x00}).data, std::vector<uint8_t>{kInitAgentDone});
}

TEST_F(SdrCommandTest, RecordMapForOtherProcessesFitsTheBufferOrFails) {
  // The fill value makes bytes that were not written stand out.
  std::vector<uint8_t> buffer(256, 0xEE);
  uint32_t length = 0;
  ASSERT_EQ(GetSDRInfoViaYVO(&length, static_cast<uint32_t>(buffer.size()), nullptr, buffer.data()), 0u);
  const char* path = "/flash/data0/nvram_sdr.bin";
  const size_t pathLength = std::strlen(path);
  EXPECT_EQ(buffer[0], qorv_sdr_rec_count());
  ASSERT_EQ(buffer[1], pathLength);
  EXPECT_EQ(std::memcmp(buffer.data() + 2, path, pathLength), 0);
  EXPECT_EQ(buffer[2 + pathLength] | buffer[3 + pathLength] << 8, 8) << "the first record follows the header";
  // The map is the record count, the path length, the path and a two-byte file offset for each
  // record. With a 26-byte path and 10 records that is 2 + 26 + 20 = 48 bytes.
  EXPECT_EQ(length, 2 + pathLength + 2u * qorv_sdr_rec_count());

  // Room for the path but not for every offset: nothing past the buffer, length 0.
  std::vector<uint8_t> small(2 + pathLength + 4 + 8, 0xEE);
  // The last 8 bytes are a guard kept out of the size passed in. The usable 32 bytes have room for
  // two offsets, fewer than the records need.
  const uint32_t usable = static_cast<uint32_t>(small.size() - 8);
  length = 0;
  EXPECT_EQ(GetSDRInfoViaYVO(&length, usable, nullptr, small.data()), 1u);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(std::all_of(small.end() - 8, small.end(), [](uint8_t b) { return b == 0xEE; }));
  length = 1;
  EXPECT_EQ(GetSDRInfoViaYVO(&length, usable, nullptr, small.data()), 1u) << "the length must come in as 0";
}

}  // namespace

namespace {

TEST_F(SdrCommandTest, RepositoryTimeIsTheBoardsClock) {
  // A fixed zone keeps any local-time conversion from shifting the seconds compared below.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(Call(CmdSetSDRRepoTime, {1, 2, 3}).cc, kCcReqDataLenInvalid);
  const uint32_t set = 0x60000000;
  ASSERT_EQ(Call(CmdSetSDRRepoTime, {0x00, 0x00, 0x00, 0x60}).cc, kCcOk);
  const Answer got = Call(CmdGetSDRRepoTime, {});
  ASSERT_EQ(got.cc, kCcOk);
  ASSERT_EQ(got.data.size(), 4u);
  const uint32_t now = static_cast<uint32_t>(got.data[0] | got.data[1] << 8 | got.data[2] << 16 | got.data[3] << 24);
  EXPECT_GE(now, set);
  // The clock keeps running between the two commands, so the test accepts a range instead of one
  // exact value.
  EXPECT_LT(now, set + 3600) << "the clock moved to the time set";
}

TEST_F(SdrCommandTest, AddAndEraseTimesAreKept) {
  setenv("TZ", "UTC", 1);
  tzset();
  // Setting the clock before the delete gives the recorded erase time a known lower bound.
  ASSERT_EQ(Call(CmdSetSDRRepoTime, {0x00, 0x00, 0x00, 0x61}).cc, kCcOk);
  const uint16_t r = Reserve();
  ASSERT_EQ(Call(CmdDeleteSDR, {Lo(r), Hi(r), 8, 0}).cc, kCcOk);
  const Answer info = Call(CmdGetSDRRepoInfo, {});
  ASSERT_EQ(info.cc, kCcOk);
  // Bytes 9 to 12 of the repository info hold the erase time, low byte first.
  const uint32_t erased =
      static_cast<uint32_t>(info.data[9] | info.data[10] << 8 | info.data[11] << 16 | info.data[12] << 24);
  EXPECT_GE(erased, 0x61000000u);
}

}  // namespace
