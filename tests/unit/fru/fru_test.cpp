// FRU commands and area operations over a FRU device kept in memory: read and write bounds, completion codes
// of the NVRAM results, areas absent from the image, and the board's own image and OEM forwarding.
#include "ipmistack/fru.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fru/fru_commands.h"
#include "fru_image.h"
#include "ipmistack/command.h"
#include "platform/host_oem_command_processor.h"
#include "support/memory_nvram.h"
#include "support/request_message.h"
#include "support/test_device_table.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kUnits = 32;  // 2048 bytes
// With 32 units making 2048 bytes (0x0800), the last valid offset is 0x07FF. The offsets near the
// end in the bounds tests are worked out from this size and must change with kUnits.
constexpr uint16_t kDeviceBytes = kUnits * kNvramUnitBytes;

struct Answer {
  uint8_t cc;
  Bytes data;
};

// Calls the handler directly, so the minimum privilege and length rule of a command table row are
// not applied; a test sees just the checks that the handler makes itself. The data must fit
// CmdData, because the copy is unchecked, and stay below 256 bytes, because the length is narrowed
// to one byte.
Answer Call(CmdHandler handler, const Bytes& data, uint8_t cmd = 0x11, uint8_t privilege = kPrivOperator) {
  IPMIMsg request = RequestMessage(kNetFnStorage, cmd, {});
  std::copy(data.begin(), data.end(), request.CmdData);
  request.CmdDataLen = static_cast<uint8_t>(data.size());
  request.Priv = privilege;
  // Seeded with a wrong length: a handler that succeeds without setting it yields 238 bytes, which
  // fails the comparisons yet still lies within the 256-byte response.
  uint8_t length = 0xEE;
  uint8_t response[256] = {};
  const uint8_t cc = handler(&request, &length, response);
  // After any other completion code the data is empty, whatever length the handler left.
  return {cc, Bytes(response, response + (cc == kCcOk ? length : 0))};
}

class Fru : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device is global, so bytes and pending failures of an earlier test must be dropped here.
    // The zeroed bytes also mean that a test starts without a valid FRU header.
    g_memoryNvram = MemoryNvram{};
    g_memoryNvram.bytes.assign(kDeviceBytes, 0);
  }
  // Copies to offset 0 without a bound check, so an image must not exceed kDeviceBytes.
  void Install(const Bytes& image) { std::copy(image.begin(), image.end(), g_memoryNvram.bytes.begin()); }

  TestDeviceTable table_{{DeviceClass::kNVRAMType2, FruRows()}};

 private:
  // Out of line: GCC's release build otherwise misreads the inlined copy of one row as an overflow.
  [[gnu::noinline]] static std::vector<DeviceTableEntry> FruRows() { return {MemoryNvramRow(kUnits)}; }
};

TEST_F(Fru, ReadBounds) {
  struct Case {
    const char* what;
    Bytes request;
    uint8_t cc;
    size_t dataBytes;
  };
  // Requests hold the device, the offset low byte first, and the count. Offset 0x07F6 is 2038, and
  // 10 bytes from there end exactly at 2048; from 0x07F8 (2040) they would end at 2050. dataBytes
  // includes the leading count byte, hence 24 for a read of 23.
  const Case cases[] = {
      {"23 bytes, the most", {0, 0x00, 0x00, 23}, kCcOk, 24},
      {"24 bytes", {0, 0x00, 0x00, 24}, kCcCannotReturnBytes, 0},
      {"no bytes", {0, 0x00, 0x00, 0}, kCcCannotReturnBytes, 0},
      {"up to the end", {0, 0xF6, 0x07, 10}, kCcOk, 11},
      {"past the end", {0, 0xF8, 0x07, 10}, kCcParameterOutOfRange, 0},
      {"no such device", {1, 0x00, 0x00, 1}, kCcParameterOutOfRange, 0},
      {"device FFh", {0xFF, 0x00, 0x00, 1}, kCcInvalidDataField, 0},
  };
  for (const Case& c : cases) {
    const Answer a = Call(CmdReadFRUData, c.request);
    EXPECT_EQ(a.cc, c.cc) << c.what;
    EXPECT_EQ(a.data.size(), c.dataBytes) << c.what;
    if (a.cc == kCcOk) {
      EXPECT_EQ(a.data[0], c.dataBytes - 1) << c.what;
    }
  }
  // One failing read is enough to reach the caller as a timeout.
  g_memoryNvram.failReads = 1;
  EXPECT_EQ(Call(CmdReadFRUData, {0, 0, 0, 1}).cc, kCcTimeout);
}

TEST_F(Fru, WriteBoundsAndWhatLands) {
  Bytes request = {0, 0x10, 0x00};
  // 22 data bytes, A0h to B5h, are the most one write takes; the 23rd, added further down, turns
  // the same request into a refusal.
  for (uint8_t i = 0; i < 22; ++i) request.push_back(static_cast<uint8_t>(0xA0 + i));
  const Answer written = Call(CmdWriteFRUData, request, 0x12);
  ASSERT_EQ(written.cc, kCcOk);
  EXPECT_EQ(written.data, Bytes{22});
  EXPECT_EQ(Bytes(g_memoryNvram.bytes.begin() + 0x10, g_memoryNvram.bytes.begin() + 0x10 + 22),
            Bytes(request.begin() + 3, request.end()));

  request.push_back(0xFF);
  EXPECT_EQ(Call(CmdWriteFRUData, request, 0x12).cc, kCcCannotReturnBytes);
  // Starts on the last byte of the device, so the second data byte falls just outside.
  EXPECT_EQ(Call(CmdWriteFRUData, {0, 0xFF, 0x07, 1, 2}, 0x12).cc, kCcParameterOutOfRange);
  EXPECT_EQ(Call(CmdWriteFRUData, {0xFF, 0, 0, 1}, 0x12).cc, kCcInvalidDataField);
  g_memoryNvram.failWrites = 1;
  EXPECT_EQ(Call(CmdWriteFRUData, {0, 0, 0, 1}, 0x12).cc, kCcTimeout);
}

TEST_F(Fru, InventoryAreaInfo) {
  // The size 0x0800 comes low byte first; the final zero says that the device is accessed by
  // bytes.
  EXPECT_EQ(Call(CmdGetFRUInvAreaInfo, {0}, 0x10).data, (Bytes{0x00, 0x08, 0x00}));
  EXPECT_EQ(Call(CmdGetFRUInvAreaInfo, {1}, 0x10).cc, kCcParameterOutOfRange);
  EXPECT_EQ(Call(CmdGetFRUInvAreaInfo, {0xFF}, 0x10).cc, kCcInvalidDataField);
}

TEST(FruRows, PrivilegeAndLengthOfEachCommand) {
  struct Row {
    uint8_t cmd;
    uint8_t privilege;
    uint8_t lengthRule;
  };
  // A read is exactly device, two offset bytes and count. A write needs the same three-byte header
  // and at least one data byte.
  for (const Row& expected : {Row{0x10, kPrivUser, ExactLength(1)}, Row{0x11, kPrivUser, ExactLength(4)},
                              Row{0x12, kPrivOperator, MinLength(4)}}) {
    RequestHandleEntry row{};
    ASSERT_EQ(GetCommandDefaultHandleFunction(kNetFnStorage, expected.cmd, &row), kCommandRowFound);
    EXPECT_EQ(row.minPrivilege, expected.privilege) << int{expected.cmd};
    EXPECT_EQ(row.lengthRule, expected.lengthRule) << int{expected.cmd};
  }
}

// The default OEM table routes FRU commands to the host's processor with looser rules than the library's.
TEST_F(Fru, HostProcessorHoldsWriteToOperatorAndItsHeader) {
  // Here the processor is the handler under test, so these refusals come from its own privilege
  // and length checks.
  EXPECT_EQ(Call(qorvane_ipmi_command_proc, {0, 0, 0, 1}, 0x12, kPrivUser).cc, kCcInsufficientPrivilege);
  EXPECT_EQ(Call(qorvane_ipmi_command_proc, {0, 0, 0}, 0x12, kPrivOperator).cc, kCcReqDataLenInvalid);
  // The byte written here is what the read below expects, so the order of these calls matters.
  EXPECT_EQ(Call(qorvane_ipmi_command_proc, {0, 0, 0, 0x5A}, 0x12, kPrivOperator).data, Bytes{1});
  EXPECT_EQ(g_memoryNvram.bytes[0], 0x5A);
  EXPECT_EQ(Call(qorvane_ipmi_command_proc, {0, 0, 0, 1}, 0x11, kPrivUser).data, (Bytes{1, 0x5A}));
  EXPECT_EQ(Call(qorvane_ipmi_command_proc, {0}, 0x10, kPrivUser).data, (Bytes{0x00, 0x08, 0x00}));
}

// Sums modulo 256. An FRU header or area carries a checksum byte that brings its total to zero, so
// callers expect 0.
uint8_t Sum(const Bytes& bytes, size_t from, size_t count) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin() + from, bytes.begin() + from + count, 0u));
}

TEST_F(Fru, BoardImageIsValidAndItsAreasAreFound) {
  const Bytes image = BoardFRUImage();
  ASSERT_GE(image.size(), 8u);
  EXPECT_EQ(image[0], 0x01);
  EXPECT_EQ(Sum(image, 0, 8), 0);
  Install(image);

  // The area constants also serve as indexes into the common header, where each byte gives the
  // area's start in units of 8 bytes; a zero there means the area is absent.
  for (const uint8_t area : {kFRUAreaChassis, kFRUAreaBoard, kFRUAreaProduct}) {
    ASSERT_NE(image[area], 0) << int{area};
    FRUInfoAreaSizeRequest size{0, area, 0};
    ASSERT_EQ(FRUInfoAreaSizeGet(&size), kFRUAreaOk) << int{area};
    const size_t start = image[area] * 8u;
    // Must hold before the sum and the comparison below, which would otherwise run past the image.
    ASSERT_LE(start + size.u16Size, image.size());
    EXPECT_EQ(Sum(image, start, size.u16Size), 0) << int{area};

    Bytes buffer(size.u16Size);
    FRUInfoAreaReadRequest read{0, area, size.u16Size, static_cast<uint16_t>(buffer.size()), buffer.data()};
    ASSERT_EQ(FRUInfoAreaRead(&read), kFRUAreaOk);
    EXPECT_EQ(buffer, Bytes(image.begin() + start, image.begin() + start + size.u16Size));
  }
}

TEST_F(Fru, AbsentAreasAndRefusedRequests) {
  Install(BoardFRUImage());  // no internal use or multi-record area
  uint8_t buffer[8] = {};
  struct SizeCase {
    uint8_t device, area;
    uint32_t result;
  };
  // A size request for area 1 is answered as not given, whereas an absent multi-record area is
  // reported as absent. Area 6 lies beyond the last area offset in the header.
  for (const SizeCase& c : {SizeCase{0, kFRUAreaMultiRecord, kFRUAreaAbsent}, SizeCase{0, 1, kFRUAreaNotGiven},
                            SizeCase{0, 6, kFRUAreaBadArea}, SizeCase{1, 3, kFRUAreaNoDevice}}) {
    FRUInfoAreaSizeRequest size{c.device, c.area, 0};
    EXPECT_EQ(FRUInfoAreaSizeGet(&size), c.result) << int{c.device} << "/" << int{c.area};
  }
  struct ReadCase {
    uint8_t area;
    uint16_t bytes, bufferSize;
    uint32_t result;
  };
  // Zero bytes asked for is a different result from a buffer that is too small, be it 9 bytes into
  // 8 or a buffer size of 0.
  for (const ReadCase& c :
       {ReadCase{kFRUAreaMultiRecord, 4, 8, kFRUAreaAbsent}, ReadCase{kFRUAreaInternalUse, 4, 8, kFRUAreaAbsent},
        ReadCase{kFRUAreaBoard, 0, 8, kFRUAreaNotGiven}, ReadCase{kFRUAreaBoard, 9, 8, kFRUAreaBadBuffer},
        ReadCase{kFRUAreaBoard, 4, 0, kFRUAreaBadBuffer}, ReadCase{6, 4, 8, kFRUAreaBadArea}}) {
    FRUInfoAreaReadRequest read{0, c.area, c.bytes, c.bufferSize, buffer};
    EXPECT_EQ(FRUInfoAreaRead(&read), c.result) << int{c.area} << "/" << c.bytes;
  }
  // The filler shows which bytes the read below touches: of the 8 requested, the last two stay
  // 0xEE, so the pad and checksum of the common header are not delivered.
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  FRUInfoAreaReadRequest header{0, kFRUAreaCommonHeader, 8, 8, buffer};
  ASSERT_EQ(FRUInfoAreaRead(&header), kFRUAreaOk);
  EXPECT_EQ(Bytes(buffer, buffer + 8),
            (Bytes{0x01, 0x00, 0x01, g_memoryNvram.bytes[3], g_memoryNvram.bytes[4], 0x00, 0xEE, 0xEE}));
}

TEST_F(Fru, MultiRecordSizeRunsToTheEndOfList) {
  // Byte 5 places the multi-record area at 1 * 8 = 8, right after this header, and 0xFE brings the
  // sum 01h + 01h + FEh to zero.
  Bytes image = {0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFE};
  // A record header is type, version with the end-of-list flag in bit 7, data length, and two
  // checksums. The checksums stay zero and do not match, so the expected size rests on lengths and
  // flag alone.
  const Bytes first = {0xC0, 0x02, 10, 0x00, 0x00};
  const Bytes last = {0xC1, 0x82, 20, 0x00, 0x00};
  image.insert(image.end(), first.begin(), first.end());
  image.resize(image.size() + 10, 0x11);
  image.insert(image.end(), last.begin(), last.end());
  image.resize(image.size() + 20, 0x22);
  Install(image);
  FRUInfoAreaSizeRequest size{0, kFRUAreaMultiRecord, 0};
  ASSERT_EQ(FRUInfoAreaSizeGet(&size), kFRUAreaOk);
  // Two 5-byte headers plus 10 and 20 data bytes: 5 + 10 + 5 + 20 = 40.
  EXPECT_EQ(size.u16Size, 40);
}

TEST_F(Fru, BoardImageIsInstalledOnlyOverAnInvalidHeader) {
  // SetUp left zeros, which is no valid common header, so this first call writes the image.
  ASSERT_EQ(BoardFRUImageInstall(), 0);
  const Bytes image = BoardFRUImage();
  EXPECT_EQ(Bytes(g_memoryNvram.bytes.begin(), g_memoryNvram.bytes.begin() + image.size()), image);

  // Changes a byte inside the board area, whose start is header byte 3. That area's checksum no
  // longer matches, but the common header is intact, and it alone decides whether the image is
  // installed again.
  g_memoryNvram.bytes[8 * image[3] + 10] ^= 0xFF;  // a field changed by Write FRU Data
  const Bytes changed = g_memoryNvram.bytes;
  ASSERT_EQ(BoardFRUImageInstall(), 0);
  EXPECT_EQ(g_memoryNvram.bytes, changed);
}

}  // namespace
