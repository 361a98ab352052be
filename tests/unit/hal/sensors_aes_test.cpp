// Sensor slots (counting, lookup by number and LUN, the Read selector, the two-slot on-chip records) and
// the one-block AES-128-CBC.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ipmistack/hal.h"

namespace {

uint16_t g_lastSelector = 0;
int g_writes = 0;

uint32_t SensorInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry*) { return 0; }
uint32_t SensorRead(uint16_t, uint16_t, uint32_t, uint16_t selector, uint32_t, uint8_t*) {
  g_lastSelector = selector;
  return 0;
}
uint32_t SensorWrite(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) {
  ++g_writes;
  return 0;
}
uint32_t SensorConfig(uint16_t, uint16_t, uint32_t, uint8_t*) { return 0; }
const SensorIOAPI kFullSensor = {SensorInit, SensorRead, SensorWrite, SensorConfig};
const OnChipSensorAPI kOnChipSensor = {.Init = SensorInit, .Read = SensorRead};

SensorTableEntry Entry(uint8_t number, uint8_t lun, const SensorIOAPI* api, uint16_t multiple = 0) {
  SensorTableEntry entry{};
  entry.sensorNumber = number;
  entry.lunBits = static_cast<uint8_t>(lun << 1);
  entry.operations = api;
  entry.multipleReading = multiple;
  return entry;
}

// Ten sensor slots and two further ones behind one unused leading entry.
class SensorSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    entries_.assign(13, Entry(0x30, 0, &kFullSensor));
    entries_[1 + 3] = Entry(0x41, 1, &kFullSensor, 7);
    entries_[1 + 5] = Entry(0x41, 2, &kFullSensor, 9);
    entries_[1 + 8] = Entry(0x41, 2, &kFullSensor, 11);
    entries_[1 + 11] = Entry(0x50, 0, &kOnChipSensor);
    entries_[1 + 2].readSelector = 5;
    savedHeader_ = G_sIOSensorTableHeaderPtr;
    savedEntries_ = G_asSensorEntryPtr;
    G_sIOSensorTableHeaderPtr = &header_;
    G_asSensorEntryPtr = entries_.data();
    g_writes = 0;
  }
  void TearDown() override {
    G_sIOSensorTableHeaderPtr = savedHeader_;
    G_asSensorEntryPtr = savedEntries_;
  }

  SensorTableHeader header_{0, 1, 10, 2};
  std::vector<SensorTableEntry> entries_;
  const SensorTableHeader* savedHeader_ = nullptr;
  const SensorTableEntry* savedEntries_ = nullptr;
};

TEST_F(SensorSlots, TotalSlotsBoundEveryCall) {
  uint16_t counts[2] = {};
  EXPECT_EQ(RawNumOfSensorSlotsGet(0, 0, counts), 0u);
  EXPECT_EQ(counts[0], 10);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(CalculateSlotExceed(11), 0u);
  EXPECT_EQ(CalculateSlotExceed(12), 1u);
  EXPECT_EQ(RawSensorInitial(11), 0u);
  EXPECT_EQ(RawSensorInitial(12), 1u);
}

TEST_F(SensorSlots, LookupTellsLunsApartAndTakesTheEarlierSlot) {
  uint16_t slot = 0;
  const SensorTableEntry* entry = nullptr;
  EXPECT_EQ(RawSensorGetInfo(0x41, 1, &slot, &entry), 0u);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(entry, &entries_[1 + 3]);
  EXPECT_EQ(RawSensorGetInfo(0x41, 2, &slot, &entry), 0u);
  EXPECT_EQ(slot, 5);
  uint16_t multiple = 0;
  EXPECT_EQ(raw_sensor_get_multiple_reading_info(0x41, 2, &multiple), 0u);
  EXPECT_EQ(multiple, 9);
  EXPECT_EQ(RawSensorGetInfo(0x41, 3, &slot, &entry), 1u);
  EXPECT_EQ(RawSensorGetInfo(0xFF, 0, &slot, &entry), 1u);
}

TEST_F(SensorSlots, ReadSelectorCarriesTheEntryBits) {
  uint8_t reading[4] = {};
  EXPECT_EQ(RawSensorReading(2, 0x0003, 0, reading), 0u);
  EXPECT_EQ(g_lastSelector, 0x2803);
}

// The on-chip records have Init and Read only: Write and Config must not run past them.
TEST_F(SensorSlots, OnChipSensorRefusesWriteAndConfig) {
  uint8_t value = 0;
  EXPECT_EQ(RawSensorReading(11, 0, 0, &value), 0u);
  EXPECT_EQ(RawSensorWrite(11, 0, 0, &value), 1u);
  EXPECT_EQ(RawSensorConfig(11, 0, 0, &value), 1u);
  EXPECT_EQ(RawSensorWrite(0, 0, 0, &value), 0u);
  EXPECT_EQ(g_writes, 1);
}

using Block = std::array<uint8_t, 16>;
// IPMI v2.0 uses AES-128-CBC as published; these are the first two blocks of the standard CBC example.
constexpr Block kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr Block kIv = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
constexpr Block kPlain1 = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                           0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
constexpr Block kPlain2 = {0xae, 0x2d, 0x8a, 0x57, 0x1e, 0x03, 0xac, 0x9c,
                           0x9e, 0xb7, 0x6f, 0xac, 0x45, 0xaf, 0x8e, 0x51};
constexpr Block kCipher1 = {0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46,
                            0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d};
constexpr Block kCipher2 = {0x50, 0x86, 0xcb, 0x9b, 0x50, 0x72, 0x19, 0xee,
                            0x95, 0xdb, 0x11, 0x3a, 0x91, 0x76, 0x78, 0xb2};

TEST(AES128CBC, ChainsAcrossCallsThroughTheIv) {
  Block iv = kIv;
  Block out{};
  ASSERT_EQ(AES128CBC(kKey.data(), iv.data(), 0, kPlain1.data(), out.data()), 1u);
  EXPECT_EQ(out, kCipher1);
  EXPECT_EQ(iv, kCipher1);
  ASSERT_EQ(AES128CBC(kKey.data(), iv.data(), 0, kPlain2.data(), out.data()), 1u);
  EXPECT_EQ(out, kCipher2);

  iv = kIv;
  Block again{};
  ASSERT_EQ(AES128CBC(kKey.data(), iv.data(), 0, kPlain1.data(), again.data()), 1u);
  ASSERT_EQ(AES128CBC(kKey.data(), iv.data(), 0, kPlain1.data(), again.data()), 1u);
  EXPECT_NE(again, kCipher1);  // the same block encrypts differently once the iv moved on
}

TEST(AES128CBC, DecryptsInPlaceAndChainsOnTheCipherText) {
  Block iv = kIv;
  Block block = kCipher1;
  ASSERT_EQ(AES128CBC(kKey.data(), iv.data(), 1, block.data(), block.data()), 1u);
  EXPECT_EQ(block, kPlain1);
  EXPECT_EQ(iv, kCipher1);
  block = kCipher2;
  ASSERT_EQ(AES128CBC(kKey.data(), iv.data(), 1, block.data(), block.data()), 1u);
  EXPECT_EQ(block, kPlain2);
}

}  // namespace
