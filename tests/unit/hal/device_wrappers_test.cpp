// The device wrappers: index checks against the class's count, the row's parameters in front of the
// caller's arguments, empty slots, the discrete group, the index table and the I2C bus lookup.
#include <gtest/gtest.h>

#include <vector>

#include "ipmistack/hal.h"
#include "support/test_device_table.h"

namespace {

// What the recording drivers saw.
struct Call {
  uint16_t param1;
  uint16_t param2;
  uint32_t param3;
  uint32_t a;
  uint32_t b;
  uint8_t value;
};
std::vector<Call> g_calls;
std::vector<uint8_t> g_levels(8, 0);  // discrete line levels, by param3
bool g_failDriver = false;

uint32_t FanWrite(uint16_t p1, uint16_t p2, uint32_t p3, uint32_t a, uint32_t b, uint8_t* value) {
  g_calls.push_back({p1, p2, p3, a, b, *value});
  return g_failDriver ? 1 : 0;
}
uint32_t NoArgs(uint16_t, uint16_t, uint32_t) { return 0; }
const FanDeviceIOAPI kFan = {NoArgs, nullptr, FanWrite};

uint32_t LineWrite(uint16_t p1, uint16_t p2, uint32_t line, uint32_t mode, uint32_t arg, uint8_t* value) {
  g_calls.push_back({p1, p2, line, mode, arg, *value});
  g_levels[line] = *value;
  return g_failDriver ? 1 : 0;
}
uint32_t LineRead(uint16_t, uint16_t, uint32_t line, uint32_t mode, uint32_t, uint8_t* value) {
  g_calls.push_back({0, 0, line, mode, 0, 0});
  *value = g_levels[line];
  return 0;
}
const DiscreteDeviceIOAPI kLine = {NoArgs, LineWrite, 0, LineRead};

uint32_t LanReceive(uint16_t, uint16_t, uint32_t, uint16_t* length, uint8_t* buffer) {
  buffer[0] = 0xAB;
  *length = 1;
  return g_failDriver ? 1 : 0;
}
// A controller whose table leaves the VLAN slots empty.
const LANDeviceIOAPI kLanWithoutVlan = {nullptr, nullptr, nullptr, nullptr, nullptr, LanReceive, {0, 0, 0},
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

DeviceTableEntry FanRow(uint32_t p3) { return {0x1111, 0x2222, p3, {.fan = &kFan}}; }
DeviceTableEntry LineRow(uint32_t line) { return {0, 0, line, {.discrete = &kLine}}; }

class DeviceWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_levels.assign(8, 0);
    g_failDriver = false;
  }
};

TEST_F(DeviceWrappers, IndexIsCheckedAgainstTheClassCount) {
  const TestDeviceTable table({{DeviceClass::kFan, {FanRow(10), FanRow(11)}}, {DeviceClass::kPSU, {}}});
  uint8_t value = 7;
  EXPECT_EQ(RawFanNumber(), 2);
  EXPECT_EQ(RawFanCtrlWrite(2, 1, 2, &value), 1u);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(RawFanCtrlWrite(1, 5, 6, &value), 0u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].param1, 0x1111);
  EXPECT_EQ(g_calls[0].param2, 0x2222);
  EXPECT_EQ(g_calls[0].param3, 11u);  // the last row of the class
  EXPECT_EQ(g_calls[0].a, 5u);
  EXPECT_EQ(g_calls[0].b, 6u);
  EXPECT_EQ(g_calls[0].value, 7);
  // A class without devices refuses index 0.
  EXPECT_EQ(RawPSUInit(0, 0), 1u);
}

TEST_F(DeviceWrappers, DriverFailureAndEmptySlotGiveOne) {
  const TestDeviceTable table({{DeviceClass::kFan, {FanRow(0)}}});
  uint8_t value = 1;
  EXPECT_EQ(RawFanCtrlRead(0, 0, 0, &value), 1u);  // the table has no Read
  g_failDriver = true;
  EXPECT_EQ(RawFanCtrlWrite(0, 0, 0, &value), 1u);
}

TEST_F(DeviceWrappers, LanReceiveReturnsTheLengthAndOptionalSlotsMayBeEmpty) {
  const TestDeviceTable table({{DeviceClass::kLAN, {{0, 0, 0, {.lan = &kLanWithoutVlan}}}}});
  uint8_t buffer[4] = {};
  EXPECT_EQ(RawLANMsgRec(1, buffer), 1u);  // bad index: looks like a one-byte packet
  EXPECT_EQ(RawLANMsgRec(0, buffer), 1u);
  EXPECT_EQ(buffer[0], 0xAB);
  g_failDriver = true;
  EXPECT_EQ(RawLANMsgRec(0, buffer), 0u);
  EXPECT_EQ(RawLANSetVLANID(0, 5), 1u);
}

TEST_F(DeviceWrappers, DiscreteGroupPacksMembersIntoBits) {
  // Members: line 2 (discrete), line 0 (another type, read as 0 but written), none, line 3 (discrete).
  const DeviceTableEntry group = {0x020F, 0x0001, uint32_t{0xFF} << 24 | 0x0F << 16 | 0x03 << 8 | 0x0F, {}};
  const TestDeviceTable table({{DeviceClass::kDiscrete, {LineRow(0), LineRow(1), LineRow(2), LineRow(3)}},
                               {DeviceClass::kDiscreteGroup, {group}}});
  g_levels = {1, 0, 1, 1, 0, 0, 0, 0};
  uint8_t value = 0xFF;
  EXPECT_EQ(RawDiscreteRead(0, kDiscreteModeGroup, 0, &value), 0u);
  EXPECT_EQ(value, 0b1001);  // member 0 -> bit 0, member 3 -> bit 3; member 1 is not a discrete type
  for (const Call& call : g_calls) EXPECT_EQ(call.a, kDiscreteGroupMemberRead);

  g_calls.clear();
  uint8_t bits = 0b0110;
  EXPECT_EQ(RawDiscreteWrite(0, kDiscreteModeGroup, 9, &bits), 0u);
  EXPECT_EQ(g_calls.size(), 3u);  // member 2 is absent
  EXPECT_EQ(g_levels[2], 0);
  EXPECT_EQ(g_levels[0], 1);
  EXPECT_EQ(g_levels[3], 0);
  EXPECT_EQ(RawDiscreteWrite(1, kDiscreteModeGroup, 0, &bits), 1u);
  EXPECT_EQ(RawDiscreteWrite(0, 0, 0, nullptr), 1u);
}

TEST_F(DeviceWrappers, EmptyDiscreteGroupReadsZeroAndWritesNothing) {
  const DeviceTableEntry group = {0xFF00, 0xFF00, 0xFF00FF00, {}};
  const TestDeviceTable table({{DeviceClass::kDiscrete, {LineRow(0)}}, {DeviceClass::kDiscreteGroup, {group}}});
  uint8_t value = 0xFF;
  EXPECT_EQ(RawDiscreteRead(0, kDiscreteModeGroup, 0, &value), 0u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(RawDiscreteWrite(0, kDiscreteModeGroup, 0, &value), 0u);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(DeviceWrappers, SingleDiscreteWriteForwardsModeZero) {
  const TestDeviceTable table({{DeviceClass::kDiscrete, {LineRow(0), LineRow(1)}}});
  uint8_t value = 1;
  EXPECT_EQ(RawDiscreteWrite(1, 5, 9, &value), 0u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].a, 0u);
  EXPECT_EQ(g_calls[0].b, 9u);
}

TEST(IndexTable, ResolvesSymbolicNumbers) {
  const uint16_t header[] = {0, 6};
  DeviceIndexEntry entries[6] = {};
  entries[5] = {50, 3};
  const uint16_t* savedHeader = G_sIOIdxTblHeaderPtr;
  const DeviceIndexEntry* savedEntries = G_sIOIdxTblPtr;
  G_sIOIdxTblHeaderPtr = header;
  G_sIOIdxTblPtr = entries;
  struct Case {
    uint16_t id;
    uint16_t classKey;
    uint32_t result;
    uint16_t index;
  };
  const Case cases[] = {
      {0x0005, 50, 0, 5},       // a plain index is the index itself
      {0x8005, 50, 0, 3},       // entry 5 of the right class
      {0x8005, 28, 1, 0xEEEE},  // wrong class
      {0x8006, 50, 1, 0xEEEE},  // beyond the entries
      {0x8400, 50, 1, 0xEEEE},  // 1024 and above
  };
  for (const Case& c : cases) {
    uint16_t index = 0xEEEE;
    EXPECT_EQ(RawIOIdxTblGetIdx(c.id, c.classKey, &index), c.result) << std::hex << c.id;
    EXPECT_EQ(index, c.index) << std::hex << c.id;
  }
  G_sIOIdxTblHeaderPtr = savedHeader;
  G_sIOIdxTblPtr = savedEntries;
}

TEST(IICBus, InfoNeedsTwelveBytesAndFindsTheBusRow) {
  const TestDeviceTable table({{DeviceClass::kIICBus, {{0, 0, 0, {}}, {1, 0, 0, {}}}}});
  const DeviceTableEntry* row = nullptr;
  uint16_t size = 11;
  EXPECT_EQ(RawIICBusGetInfo(0x20, &size, &row), 1u);
  size = 12;
  EXPECT_EQ(RawIICBusGetInfo(0x20, &size, &row), 0u);  // handle 2xh: bus 1
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->u16Param1, 1);
  EXPECT_EQ(RawIICBusGetInfo(0x50, &size, &row), 1u);
}

}  // namespace
