// NVRAM access: sizes from the row, ranges, device IDs, information per type, erase, the off switch, and
// the board's file-backed device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "core/services.h"
#include "drivers/drivers.h"
#include "ipmistack/hal.h"
#include "support/test_device_table.h"

namespace {

std::vector<uint8_t> g_memory(4096, 0);
bool g_fail = false;
int g_driverCalls = 0;

uint32_t MemInit(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return g_fail ? 1 : 0; }
uint32_t MemWrite(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, const uint8_t* data) {
  ++g_driverCalls;
  if (g_fail) return 1;
  std::copy(data, data + length, g_memory.begin() + offset);
  return 0;
}
uint32_t MemRead(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, uint8_t* data) {
  ++g_driverCalls;
  if (g_fail) return 1;
  std::copy(g_memory.begin() + offset, g_memory.begin() + offset + length, data);
  return 0;
}
uint32_t MemInfo(uint16_t, uint16_t, uint32_t, uint32_t, uint8_t* info) {
  *info = 0x5A;
  return g_fail ? 1 : 0;
}
uint32_t MemErase(uint16_t, uint16_t, uint32_t, uint16_t, uint16_t, uint32_t) { return g_fail ? 1 : 0; }
const NVRAMDeviceIOAPI kMem = {MemInit, MemWrite, MemRead, MemInfo, MemErase};

DeviceTableEntry Row(uint16_t units, uint16_t param2) { return {units, param2, 0, {.nvram = &kMem}}; }

constexpr NVRAMDeviceID Id(uint8_t type, uint8_t index) { return static_cast<NVRAMDeviceID>(index << 8 | type); }

class Nvram : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fail = false;
    g_driverCalls = 0;
  }
  // Type 0: 4 units of 64 (Erase ignores the unit bits); type 1: 16 units of 256; type 2: two of 16 x 64;
  // type 3: 16 units with other unit bits (1024 bytes); type 4: 1 unit.
  TestDeviceTable table_{{DeviceClass::kNVRAMType0, {Row(0x04, 0x0200)}},
                         {DeviceClass::kNVRAMType1, {Row(0x10, 0x0200)}},
                         {DeviceClass::kNVRAMType2, {Row(0x10, 0), Row(0x10, 0)}},
                         {DeviceClass::kNVRAMType3, {Row(0x10, 0x0400)}},
                         {DeviceClass::kNVRAMType4, {Row(0x01, 0)}}};
};

uint16_t InfoSize(const std::array<uint8_t, 4>& info) { return static_cast<uint16_t>(info[0] | info[1] << 8); }

TEST_F(Nvram, SizeUnitComesFromBits11To9) {
  std::array<uint8_t, 4> info{};
  ASSERT_EQ(RawNVRAMGetInfo(Id(1, 0), info.data()), kNVRAMOk);
  EXPECT_EQ(InfoSize(info), 4096);
  EXPECT_EQ(info[2], 0x5A);
  ASSERT_EQ(RawNVRAMGetInfo(Id(3, 0), info.data()), kNVRAMOk);
  EXPECT_EQ(InfoSize(info), 1024);
  ASSERT_EQ(RawNVRAMGetInfo(Id(2, 1), info.data()), kNVRAMOk);
  EXPECT_EQ(InfoSize(info), 1024);
  EXPECT_EQ(info[2], 0);
  EXPECT_EQ(info[3], 2);
}

TEST_F(Nvram, RangesAndDeviceIds) {
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    NVRAMDeviceID id;
    uint16_t length;
    uint16_t offset;
    NVRAMResult result;
  };
  const Case cases[] = {
      {Id(9, 0), 0, 0, kNVRAMOk},             // length 0 succeeds before any check
      {Id(3, 0), 1, 1024, kNVRAMOutOfRange},  // offset equal to the size
      {Id(3, 0), 8, 1016, kNVRAMOk},          // ends exactly at the size
      {Id(3, 0), 8, 1017, kNVRAMOutOfRange},
      {Id(5, 0), 1, 0, kNVRAMBadDevice},  // no type 5
      {Id(2, 2), 1, 0, kNVRAMBadDevice},  // third FRU device
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RawNVRAMWrite(c.id, c.length, c.offset, data), c.result) << c.id << " " << c.offset;
    EXPECT_EQ(RawNVRAMRead(c.id, c.length, c.offset, data), c.result) << c.id << " " << c.offset;
  }
}

TEST_F(Nvram, WriteThenReadAndDriverFailure) {
  const uint8_t in[3] = {9, 8, 7};
  uint8_t out[3] = {};
  ASSERT_EQ(RawNVRAMWrite(Id(4, 0), 3, 10, in), kNVRAMOk);
  ASSERT_EQ(RawNVRAMRead(Id(4, 0), 3, 10, out), kNVRAMOk);
  EXPECT_EQ(out[2], 7);
  g_fail = true;
  EXPECT_EQ(RawNVRAMRead(Id(4, 0), 3, 10, out), kNVRAMDriverError);
  EXPECT_EQ(RawNVRAMInit(Id(1, 0), 0, nullptr), kNVRAMDriverError);
  std::array<uint8_t, 4> info{};
  EXPECT_EQ(RawNVRAMGetInfo(Id(1, 0), info.data()), kNVRAMDriverError);
}

TEST_F(Nvram, EraseServesOnlyTheSelDeviceIn64ByteUnits) {
  EXPECT_EQ(RawNVRAMErase(Id(0, 1), 1, 0), kNVRAMBadDevice);
  EXPECT_EQ(RawNVRAMErase(Id(3, 0), 1, 0), kNVRAMBadDevice);
  EXPECT_EQ(RawNVRAMErase(0, 256, 0), kNVRAMOk);
  EXPECT_EQ(RawNVRAMErase(0, 1, 256), kNVRAMOutOfRange);  // 4 x 64 bytes, whatever the unit bits say
  g_fail = true;
  EXPECT_EQ(RawNVRAMErase(0, 1, 0), kNVRAMDriverError);
}

// Switching the family off is for good, so it runs in a child process.
TEST_F(Nvram, DisabledRefusesEverything) {
  EXPECT_EXIT(
      {
        RawNVRAMDisable();
        uint8_t data[4] = {};
        const bool refused = RawNVRAMGetInfo(Id(3, 0), data) == kNVRAMDisabled &&
                             RawNVRAMRead(Id(3, 0), 1, 0, data) == kNVRAMDisabled &&
                             RawNVRAMWrite(Id(3, 0), 0, 0, data) == kNVRAMDisabled &&
                             RawNVRAMInit(Id(3, 0), 0, nullptr) == kNVRAMDisabled &&
                             RawNVRAMErase(0, 1, 0) == kNVRAMDisabled && g_driverCalls == 0;
        std::_Exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The board's persistent-storage device: 32 KB in a file under /flash/data0, zeros where the file ends.
TEST(BoardNvram, StorageDeviceIsA32KFile) {
  std::array<uint8_t, 4> info{};
  ASSERT_EQ(RawNVRAMGetInfo(kNVRAMPersistentStorage, info.data()), kNVRAMOk);
  EXPECT_EQ(InfoSize(info), 32768);
  ASSERT_EQ(RawNVRAMInit(kNVRAMPersistentStorage, 0, nullptr), kNVRAMOk);
  const uint8_t in[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(RawNVRAMWrite(kNVRAMPersistentStorage, 4, 32764, in), kNVRAMOk);
  uint8_t out[8] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(RawNVRAMRead(kNVRAMPersistentStorage, 8, 32760, out), kNVRAMOk);
  EXPECT_EQ(out[0], 0);  // never written: reads as zero
  EXPECT_EQ(out[7], 0xEF);
  ASSERT_EQ(truncate(BoardNVRAMPath(BoardNVRAMFile::kPersistentStorage), 100), 0);
  ASSERT_EQ(RawNVRAMRead(kNVRAMPersistentStorage, 8, 32760, out), kNVRAMOk);
  EXPECT_EQ(out[7], 0);
}

}  // namespace

namespace {

// A driver failure shows in the self-test result with its type's bit; type 4 leaves no trace there.
TEST_F(Nvram, DriverFailureIsReportedToSelfTest) {
  uint8_t data[1] = {};
  g_fail = true;
  uint8_t code = 0;
  uint8_t before = 0;
  GetStdSelfTestError(&code, &before);
  EXPECT_EQ(RawNVRAMRead(Id(4, 0), 1, 0, data), kNVRAMDriverError);
  uint8_t detail = 0;
  GetStdSelfTestError(&code, &detail);
  EXPECT_EQ(detail, before);
  EXPECT_EQ(RawNVRAMWrite(Id(1, 0), 1, 0, data), kNVRAMDriverError);
  EXPECT_EQ(RawNVRAMInit(Id(2, 1), 0, nullptr), kNVRAMDriverError);
  GetStdSelfTestError(&code, &detail);
  EXPECT_EQ(code, kSelfTestCorruptedDevice);
  EXPECT_EQ(detail & (kSelfTestSdrDevice | kSelfTestFruDevice), kSelfTestSdrDevice | kSelfTestFruDevice);
}

}  // namespace
