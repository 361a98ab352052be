// IPMB sends and receives (their failures reach the self-test mask) and the LED state memory.
#include <gtest/gtest.h>

#include "core/services.h"
#include "ipmistack/hal.h"
#include "support/test_device_table.h"

namespace {

uint32_t g_sendResult = 0;
uint8_t g_sentFlags = 0;
uint32_t Send(uint16_t, uint16_t, uint32_t, uint16_t, uint8_t flags, const uint8_t*) {
  g_sentFlags = flags;
  return g_sendResult;
}
uint32_t Get(uint16_t, uint16_t, uint32_t, uint16_t*, uint8_t*) { return 1; }
const IPMBDeviceIOAPI kIpmb = {nullptr, nullptr, Send, Get};

uint32_t DeviceWord0() {
  uint32_t words[kSelfTestWordsPerKind] = {};
  GetSelfTestError(kSelfTestKindDevice, words);
  return words[0];
}

TEST(Ipmb, SendGivesTheDriversCodeAndFailuresMarkSelfTest) {
  const TestDeviceTable table({{DeviceClass::kIPMB, {{0, 0x0072, 0, {.ipmb = &kIpmb}}}}});
  uint8_t sa = 0;
  EXPECT_EQ(RawIPMBGetDefaultSA(0, &sa), 0u);
  EXPECT_EQ(sa, 0x72);
  const uint8_t frame[3] = {};
  EXPECT_EQ(RawIPMBWrite(0, 3, 0x8000, frame), 0u);
  EXPECT_EQ(g_sentFlags, 0x80);
  EXPECT_EQ(DeviceWord0() & 0x10, 0u);
  g_sendResult = 3;
  EXPECT_EQ(RawIPMBWrite(0, 3, 0, frame), 3u);
  EXPECT_EQ(DeviceWord0() & 0x10, 0x10u);
  uint16_t length = 0;
  uint8_t buffer[8] = {};
  EXPECT_EQ(RawIPMBRead(0, &length, 0, buffer), 1u);
  EXPECT_EQ(RawIPMBWrite(1, 3, 0, frame), 1u);
}

uint8_t* g_lastRecord = nullptr;
uint32_t LedInit(uint16_t, uint16_t, uint32_t, uint8_t* state, uint32_t, uint32_t, uint32_t, uintptr_t) {
  g_lastRecord = state;
  return 0;
}
uint32_t LedSet(uint16_t, uint16_t, uint32_t, uint8_t* state, uint32_t, uint32_t, uint32_t, uintptr_t) {
  g_lastRecord = state;
  return 0;
}
uint32_t LedSize(uint16_t, uint16_t, uint32_t, uint8_t* bytes) {
  *bytes = 3;
  return 0;
}
const LEDDeviceIOAPI kLed = {LedInit, LedSet, LedSize};

TEST(Led, EachLedGetsItsOwnRecordOfTheDriversSize) {
  const DeviceTableEntry row = {0, 0, 0, {.led = &kLed}};
  const TestDeviceTable table({{DeviceClass::kLED, {row, row, row}}});
  EXPECT_EQ(RawLEDCalcMemFunc(7), 12u);  // 3 x 3 bytes, rounded up to 4
  ASSERT_EQ(RawLEDMemInit(), 0u);
  ASSERT_EQ(RawLEDInit(0, 0, 0, 0), 0u);
  uint8_t* first = g_lastRecord;
  ASSERT_EQ(RawLEDInit(2, 0, 0, 0), 0u);
  EXPECT_EQ(g_lastRecord - first, 6);
  EXPECT_EQ(RawLEDSet(1, kLEDStateNeedsPattern, 0, 0), 1u);  // that state needs its pattern
  EXPECT_EQ(RawLEDSet(1, kLEDStateNeedsPattern, 0, 1), 0u);
  EXPECT_EQ(RawLEDSet(3, 0, 0, 0), 1u);
}

}  // namespace
