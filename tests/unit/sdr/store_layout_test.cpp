// The SDR file byte for byte as the store keeps it on NVRAM device 1: header, records and their CRCs, as the
// agent and raw readers of the device see them.
#include <array>
#include <cstdio>
#include <cstring>

#include "core/utils.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "platform/sdr_store.h"
#include "sdr_fixture.h"
#include "services/sdr_store.h"

namespace {

using StoreLayoutTest = SdrTest;

// Both functions are held to a fixed value and not just to each other, so an error they share
// would still show. An initial value of FFFFh, for instance, would give 29B1h for the same nine
// digits. Note that the two take their arguments in opposite order.
TEST_F(StoreLayoutTest, CRCIsCRC16WithPolynomial1021hAndInitialZero) {
  // The check value of CRC-16/XMODEM, and the library's own CRC agreeing with the store's.
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(BoardSDRRecordCRC(check, sizeof check), 0x31C3);
  EXPECT_EQ(CRCCalculation(sizeof check, check), 0x31C3);
}

TEST_F(StoreLayoutTest, ShippedFileIsHeaderThenRecordsWithCRC) {
  ASSERT_GT(qorv_sdr_rec_count(), 0);  // the first call installs the shipped repository
  const std::vector<BoardSDRRecord> records = BoardShippedSDRs();
  // SetUp fills the device with zeros, so these bytes mean something only after the count above
  // has made the store install its records.
  const std::vector<uint8_t> file = DeviceBytes(qorv_sdr_file_size());
  ASSERT_EQ(file, BoardSDRFileImage(records));

  // Header: version, layout, three zero bytes, the record count LSB first, and the zero-sum checksum.
  const std::array<uint8_t, 7> header = {0x51, 0x01, 0x00, 0x00, 0x00, static_cast<uint8_t>(records.size()), 0x00};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  // With 10 records the first seven bytes add up to 5Ch, so the checksum is A4h and all eight
  // bytes add up to 0 modulo 256.
  EXPECT_EQ(file[7], CalcChecksum(7, file.data()));
  EXPECT_EQ(qorv_sdr_header_len(), 8);
  EXPECT_NE(qorv_sdr_is_new_header(), 0);

  // Records follow the header without padding, each with two CRC bytes behind it. The first is 19
  // bytes long, so the second starts at 8 + 19 + 2 = 29.
  size_t offset = 8;
  for (const BoardSDRRecord& record : records) {
    // This assertion stops the test before the comparisons below could read past the end of the
    // file image.
    ASSERT_LE(offset + record.size() + 2, file.size());
    EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + static_cast<std::ptrdiff_t>(offset)));
    EXPECT_EQ(record[4] + 5u, record.size()) << "the length byte counts the body";
    EXPECT_LE(record.size(), 64u) << "Get SDR reads at most 64 bytes";
    // The CRC is stored low byte first and is not counted in the record's length byte.
    const uint16_t crc = static_cast<uint16_t>(file[offset + record.size()] | file[offset + record.size() + 1] << 8);
    EXPECT_EQ(crc, CRCCalculation(static_cast<uint16_t>(record.size()), record.data()));
    offset += record.size() + 2;
  }
  // Ending exactly at the file size proves that nothing follows the last CRC.
  EXPECT_EQ(offset, file.size());
  EXPECT_EQ(qorv_sdr_free_space(), kSdrDeviceBytes - file.size());
}

// The name's type and length byte C3h carries the length 3 in its low bits. The 19 bytes in all
// are also what the Get SDR tests count on for record 1.
TEST_F(StoreLayoutTest, ControllerLocatorIsByteExact) {
  const BoardSDRRecord locator = BoardShippedSDRs().front();
  const BoardSDRRecord expected = {0x01, 0x00, 0x51, 0x12, 0x0E,  // ID 1, version, type 12h, 14 body bytes
                                   0x20, 0x00, 0x00, 0x9F,        // address 20h, channel 0, capabilities
                                   0x00, 0x00, 0x00, 0x06, 0x01,  // reserved, entity 06h instance 1
                                   0x00, 0xC3, 'B',  'M',  'C'};
  EXPECT_EQ(locator, expected);
}

TEST_F(StoreLayoutTest, CommittedChangesReachTheDeviceAndStaleBytesAreCleared) {
  // The old size is kept because the bytes between the new and the old end are the ones that must
  // be cleared.
  const uint32_t before = qorv_sdr_file_size();
  SDRConfigHandle handle = 0;
  ASSERT_EQ(qorv_sdr_enter_config_mode(&handle), 0);
  // The refused call must leave the handle as it was, since the delete below goes on using it.
  EXPECT_NE(qorv_sdr_enter_config_mode(&handle), 0) << "one bracket at a time";
  ASSERT_EQ(qorv_sdr_delete(handle, 8), 0);
  EXPECT_EQ(qorv_sdr_rec_count(), 10) << "nothing shows before the commit";
  ASSERT_EQ(qorv_sdr_exit_config_mode(handle, 1), 0);

  EXPECT_EQ(qorv_sdr_rec_count(), 9);
  const uint32_t after = qorv_sdr_file_size();
  ASSERT_LT(after, before);
  const std::vector<uint8_t> device = DeviceBytes(before);
  // The deleted record shortens the file, and the later records move down. Without the clearing, a
  // raw reader of the device would find remains of the old tail here.
  EXPECT_TRUE(std::all_of(device.begin() + after, device.end(), [](uint8_t b) { return b == 0; }));
  // A fresh read of the device agrees with what the store served.
  BoardSDRStoreReload();
  EXPECT_EQ(qorv_sdr_rec_count(), 9);
  EXPECT_EQ(qorv_sdr_exist_recordid(8), 0);
  // The count in the header fell from 10 to 9, so the checksum had to be written anew, from A4h to
  // A5h.
  EXPECT_EQ(DeviceBytes(8)[7], CalcChecksum(7, DeviceBytes(8).data()));
}

TEST_F(StoreLayoutTest, DroppedBracketChangesNothingAndAddsAreChecked) {
  SDRConfigHandle handle = 0;
  ASSERT_EQ(qorv_sdr_enter_config_mode(&handle), 0);
  BoardSDRRecord record = LocatorRecord(0x30);
  // The record's length byte says 11, which makes 16 bytes with the header, so a size of 15 is
  // refused.
  EXPECT_EQ(qorv_sdr_add(handle, static_cast<uint16_t>(record.size() - 1), record.data()), 1) << "length mismatch";
  record[0] = 0x01;  // ID 1 is taken
  EXPECT_EQ(qorv_sdr_add(handle, static_cast<uint16_t>(record.size()), record.data()), 1);
  record[0] = 0x30;
  // This add has to succeed, so that the bracket really holds a change when it is dropped.
  EXPECT_EQ(qorv_sdr_add(handle, static_cast<uint16_t>(record.size()), record.data()), 0);
  ASSERT_EQ(qorv_sdr_exit_config_mode(handle, 0), 0);
  EXPECT_EQ(qorv_sdr_exist_recordid(0x30), 0);
  // ID 30h left no trace, and the next unused ID is still the one after the shipped 1 to 10.
  EXPECT_EQ(qorv_sdr_unused_recordid(), 11);
}

TEST_F(StoreLayoutTest, RecordsAreFoundByIdAndIndexWithTheirNeighbours) {
  uint8_t buffer[64] = {};
  uint16_t next = 0, length = 0;
  ASSERT_EQ(qorv_sdr_get_entry(0, kSDRRecordIDFirst, sizeof buffer, &next, &length, buffer), 0);
  EXPECT_EQ(buffer[3], 0x12);
  EXPECT_EQ(next, 2);
  ASSERT_EQ(qorv_sdr_get_entry(0, kSDRRecordIDLast, sizeof buffer, &next, &length, buffer), 0);
  EXPECT_EQ(buffer[0], 10) << "the node manager record comes last";
  // The last record names the end marker as its successor, which is how a walk through the records
  // knows where to stop.
  EXPECT_EQ(next, kSDRRecordIDLast);
  EXPECT_NE(qorv_sdr_get_entry(0, 0x99, sizeof buffer, &next, &length, buffer), 0);
  uint8_t withCRC[71] = {};
  // Indexes count from 0, so index 1 is the record with ID 2, and index 10 is already past the ten
  // records.
  ASSERT_EQ(qorv_sdr_get_entry_byindex(0, 1, sizeof withCRC, withCRC), 0);
  EXPECT_EQ(withCRC[0], 2);
  EXPECT_NE(qorv_sdr_get_entry_byindex(0, 10, sizeof withCRC, withCRC), 0);
}

}  // namespace

namespace {

TEST_F(StoreLayoutTest, StoresOwnTimesAreKeptInTheirFile) {
  // All eight bytes of the two times differ, so swapped times or a wrong byte order cannot pass
  // unnoticed.
  ASSERT_EQ(qorv_sdr_set_add_timestamp(0x11223344), 0);
  ASSERT_EQ(qorv_sdr_set_erase_timestamp(0x55667788), 0);
  uint32_t add = 0, erase = 0;
  ASSERT_EQ(qorv_sdr_get_add_timestamp(&add), 0);
  ASSERT_EQ(qorv_sdr_get_erase_timestamp(&erase), 0);
  EXPECT_EQ(add, 0x11223344u);
  EXPECT_EQ(erase, 0x55667788u);
  FILE* file = std::fopen("/flash/data0/sdr_times.bin", "rb");
  ASSERT_NE(file, nullptr);
  // The buffer has one byte more than the file should hold, so a longer file would read as 9 bytes
  // and fail the check.
  uint8_t bytes[9] = {};
  const size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  ASSERT_EQ(got, 8u);
  // The add time comes first, then the erase time, each low byte first.
  const uint8_t expected[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

}  // namespace
