// Set and Get PEF Configuration Parameters: lengths and read-only parameters, set in progress, action bits the
// platform lacks, pre-configured filters, alert policies checked against the LAN channel, alert string
// blocks, Get's selectors, and changes refused while an earlier write waits for its retry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ipmistack/command.h"
#include "pef/pef.h"
#include "pef/pef_commands.h"
#include "pef_commands_fixture.h"
#include "support/wait_until.h"

namespace {

using PEFParams = PEFCommandsTest;

Answer Set(const std::vector<uint8_t>& data) { return Call(CmdPEFCSetConfigurationParameters, data); }
Answer Get(uint8_t parameter, uint8_t set = 0, uint8_t block = 0) {
  return Call(CmdPEFCGetConfigurationParameters, {parameter, set, block});
}

std::vector<uint8_t> FilterRequest(uint8_t n, uint8_t config, uint8_t action) {
  std::vector<uint8_t> request(22, 0x00);
  request[0] = 6;
  request[1] = n;
  request[2] = config;
  request[3] = action;
  request[11] = 0xFF;  // offset mask, so that the entry is not all zeros
  return request;
}

size_t FilterOffset(uint8_t n) { return kPEFFilterTableOffset + kEventFilterBytes * (n - 1u); }

TEST_F(PEFParams, SetRefusesByLengthParameterAndValue) {
  const struct {
    const char* what;
    std::vector<uint8_t> request;
    uint8_t code;
  } cases[] = {
      {"filter count is read-only", {5, 1}, 0x82},
      {"policy count is read-only", {8, 1}, 0x82},
      {"string count is read-only", {11, 1}, 0x82},
      {"read-only with a wrong length", {5, 1, 2}, kCcReqDataLenInvalid},
      {"control too long", {1, 1, 0}, kCcReqDataLenInvalid},
      {"selector bit 7", {0x81, 1}, kCcInvalidDataField},
      {"control reserved bits", {1, 0x10}, kCcInvalidDataField},
      {"set in progress 2", {0, 2}, kCcInvalidDataField},
      {"parameter 14", {14, 0}, 0x80},
      {"parameter 40", {40}, 0x80},
      {"OEM parameter", {100, 1, 2}, 0x80},
      {"filter number 0", FilterRequest(0, 0x80, 0x01), kCcInvalidDataField},
      {"filter number above F", FilterRequest(41, 0x80, 0x01), kCcParameterOutOfRange},
      {"filter configuration reserved bits", FilterRequest(1, 0x81, 0x01), kCcInvalidDataField},
      {"filter action bit 7", FilterRequest(1, 0x80, 0x81), kCcInvalidDataField},
      {"string keys set selector bit 7", {12, 0x81, 0, 0}, kCcInvalidDataField},
      {"string keys filter above F", {12, 1, 41, 0}, kCcParameterOutOfRange},
      {"string block 0", {13, 1, 0, 'a'}, kCcInvalidDataField},
      {"string block 4", {13, 1, 4, 'a'}, kCcParameterOutOfRange},
      {"string too short", {13, 1, 1}, kCcReqDataLenInvalid},
      {"string block too long", std::vector<uint8_t>{13,  1,   1,   'a', 'b', 'c', 'd', 'e', 'f', 'g',
                                                     'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'},
       kCcReqDataLenExceeded},
      {"string above S", {13, 9, 1, 'a'}, kCcParameterOutOfRange},
      {"GUID flag reserved bits", std::vector<uint8_t>(18, 0x02), kCcInvalidDataField},
  };
  const std::vector<uint8_t> before = StoredSeldom();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> request = c.request;
    if (request.size() == 18 && request[0] == 0x02) request[0] = 10;
    EXPECT_EQ(Set(request).code, c.code);
  }
  EXPECT_EQ(StoredSeldom(), before) << "no refused request is stored";
}

TEST_F(PEFParams, SetInProgressCanBeTakenOnceAndGivenBackAnyTime) {
  EXPECT_EQ(Set({0, 1}).code, kCcOk);
  EXPECT_EQ(Set({0, 1}).code, 0x81);
  EXPECT_EQ(Get(0).data, (std::vector<uint8_t>{0x11, 0x01}));
  EXPECT_EQ(Set({0, 0}).code, kCcOk);
  EXPECT_EQ(Set({0, 0}).code, kCcOk);
  EXPECT_EQ(Set({0, 1}).code, kCcOk);
}

TEST_F(PEFParams, ActionBitsThePlatformLacks) {
  const uint8_t supported = PEFGetSupportAction();
  const uint8_t unsupported = static_cast<uint8_t>(~supported & 0x3F);
  ASSERT_NE(unsupported, 0) << "the test needs an action the platform does not support";
  EXPECT_EQ(Set({2, static_cast<uint8_t>(supported | unsupported)}).code, kCcInvalidDataField);
  EXPECT_EQ(Set({2, supported}).code, kCcOk);
  EXPECT_EQ(StoredSeldom()[kPEFActionControlOffset], supported);

  EXPECT_EQ(Set(FilterRequest(3, 0x80, 0x3F)).code, kCcOk);
  EXPECT_EQ(StoredSeldom()[FilterOffset(3) + kFilterAction], supported & 0x3F);
  const Answer read = Get(6, 3);
  ASSERT_EQ(read.code, kCcOk);
  ASSERT_EQ(read.data.size(), 22u);
  EXPECT_EQ(read.data[1], 3);
  EXPECT_EQ(read.data[3], supported & 0x3F);
}

// A manufacturer's filter may only be enabled or disabled.
TEST_F(PEFParams, PreconfiguredFilterTakesOnlyItsEnableBit) {
  std::vector<uint8_t> preset = FilterRequest(2, 0x40, 0x01);
  {
    std::vector<uint8_t> raw(preset.begin() + 2, preset.end());
    const std::span<uint8_t> record = PEFSeldomConfig();
    std::copy(raw.begin(), raw.end(), record.begin() + static_cast<ptrdiff_t>(FilterOffset(2)));
  }
  std::vector<uint8_t> changed = preset;
  changed[2] = 0x80;
  changed[3] = 0x02;
  EXPECT_EQ(Set(changed).code, 0x82);
  EXPECT_EQ(PEFSeldomConfig()[FilterOffset(2) + kFilterAction], 0x01);
  EXPECT_EQ(PEFSeldomConfig()[FilterOffset(2)], 0x40);

  // As a client enables it: the entry read back, bit 7 set.
  std::vector<uint8_t> enable = preset;
  enable[2] = 0xC0;
  EXPECT_EQ(Set(enable).code, kCcOk);
  EXPECT_EQ(PEFSeldomConfig()[FilterOffset(2)], 0xC0) << "enabled, still pre-configured";
  EXPECT_EQ(Set({7, 2, 0x40}).code, kCcOk);
  EXPECT_EQ(StoredSeldom()[FilterOffset(2)], 0x40);

  PEFSeldomConfig()[FilterOffset(2)] = 0x20;  // a reserved type
  EXPECT_EQ(Set({7, 2, 0x80}).code, kCcInvalidDataField);
}

TEST_F(PEFParams, AlertPolicyIsCheckedAgainstTheChannel) {
  SetDestinationCount(2);
  const struct {
    const char* what;
    std::vector<uint8_t> request;
    uint8_t code;
  } cases[] = {
      {"entry 0", {9, 0, 0x18, 0x11, 0}, kCcInvalidDataField},
      {"policy number 0", {9, 1, 0x08, 0x11, 0}, kCcInvalidDataField},
      {"entry above P", {9, 21, 0x18, 0x11, 0}, kCcParameterOutOfRange},
      {"policy 5", {9, 1, 0x15, 0x11, 0}, kCcParameterOutOfRange},
      {"serial channel", {9, 1, 0x18, 0x21, 0}, kCcInvalidDataField},
      {"selector 9", {9, 1, 0x18, 0x19, 0}, kCcParameterOutOfRange},
      {"destination above the channel's count", {9, 1, 0x18, 0x13, 0}, kCcInvalidDataField},
      {"last destination", {9, 1, 0x18, 0x12, 0x05}, kCcOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Set(c.request).code, c.code);
  }
  EXPECT_EQ(Get(9, 1).data, (std::vector<uint8_t>{0x11, 1, 0x18, 0x12, 0x05}));
}

TEST_F(PEFParams, ShortStringBlockReadsBackWithZerosAfterARestart) {
  const std::vector<uint8_t> full{13,  2,   2,   'A', 'B', 'C', 'D', 'E', 'F', 'G',
                                  'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  ASSERT_EQ(Set(full).code, kCcOk);
  ASSERT_EQ(Set({13, 2, 2, 'x', 'y'}).code, kCcOk);
  ASSERT_EQ(PEFLoadRecords(), kPEFRecordOk);
  const Answer read = Get(13, 2, 2);
  ASSERT_EQ(read.code, kCcOk);
  std::vector<uint8_t> expected{0x11, 2, 2, 'x', 'y'};
  expected.resize(3 + 16, 0);
  EXPECT_EQ(read.data, expected);

  ASSERT_EQ(Set({13, 0, 3, 'v'}).code, kCcOk);
  std::vector<uint8_t> volatileBlock{0x11, 0, 3, 'v'};
  volatileBlock.resize(3 + 16, 0);
  EXPECT_EQ(Get(13, 0, 3).data, volatileBlock);
}

TEST_F(PEFParams, GetChecksSelectorsAndCanGiveTheRevisionAlone) {
  const struct {
    const char* what;
    std::vector<uint8_t> request;
    uint8_t code;
    std::vector<uint8_t> data;
  } cases[] = {
      {"filter count", {5, 0, 0}, kCcOk, {0x11, 40}},
      {"policy count", {8, 0, 0}, kCcOk, {0x11, 20}},
      {"string count", {11, 0, 0}, kCcOk, {0x11, 8}},
      {"revision only", {0x85, 0, 0}, kCcOk, {0x11}},
      {"revision only still checks", {0x86, 0, 0}, kCcInvalidDataField, {}},
      {"control with a set selector", {1, 1, 0}, kCcInvalidDataField, {}},
      {"filter above F", {6, 41, 0}, kCcParameterOutOfRange, {}},
      {"policy with bit 7", {9, 0x81, 0}, kCcInvalidDataField, {}},
      {"string block 0", {13, 1, 0}, kCcInvalidDataField, {}},
      {"string above S", {12, 9, 0}, kCcParameterOutOfRange, {}},
      {"parameter 14", {14, 0, 0}, 0x80, {}},
      {"two bytes", {1, 0}, kCcReqDataLenInvalid, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Call(CmdPEFCGetConfigurationParameters, c.request);
    EXPECT_EQ(a.code, c.code);
    if (c.code == kCcOk) {
      EXPECT_EQ(a.data, c.data);
    }
  }
}

// A change refused because an earlier partial write still waits for its retry must not be in force either:
// the retry stores the checksum of the record in RAM.
TEST_F(PEFParams, ChangeRefusedWhileARetryWaitsLeavesRamAsStored) {
  ASSERT_EQ(Set({3, 5}).code, kCcOk);
  FailNextWrites(1000);
  ASSERT_EQ(Set({3, 9}).code, kCcOk) << "accepted, written later";
  ASSERT_TRUE(PEFConfigUpdatePending());
  EXPECT_EQ(Set({4, 7}).code, kCcBusy);
  const uint8_t stored = StoredSeldom()[kPEFAlertStartupDelayOffset];
  EXPECT_EQ(PEFSeldomConfig()[kPEFAlertStartupDelayOffset], stored);
  // The retry takes the PEF lock too, so a read may find it held: busy, and asked again.
  Answer read;
  ASSERT_TRUE(WaitUntil([&] {
    read = Get(4);
    return read.code != kCcBusy;
  }));
  ASSERT_EQ(read.code, kCcOk);
  ASSERT_EQ(read.data.size(), 2u);
  EXPECT_EQ(read.data[1], stored);
  FailNextWrites(0);
  ASSERT_TRUE(WaitUntil([] { return !PEFConfigUpdatePending(); }));
  ASSERT_EQ(PEFLoadRecords(), kPEFRecordOk);
  EXPECT_EQ(PEFSeldomConfig()[kPEFStartupDelayOffset], 9) << "the record survived, not reset to defaults";
}

TEST_F(PEFParams, GuidAreaChoosesTheTrapGuid) {
  std::vector<uint8_t> request{10, 0x01};
  for (uint8_t i = 0; i < 16; ++i) request.push_back(static_cast<uint8_t>(0xA0 + i));
  ASSERT_EQ(Set(request).code, kCcOk);
  const Answer read = Get(10);
  ASSERT_EQ(read.code, kCcOk);
  EXPECT_EQ(std::vector<uint8_t>(read.data.begin() + 1, read.data.end()),
            std::vector<uint8_t>(request.begin() + 1, request.end()));
}

}  // namespace
