// Event filter matching: the fixed fields, the offset mask and the event data compares, one table each.
#include <gtest/gtest.h>

#include <cstdint>

#include "pef/pef.h"
#include "pef_fixture.h"

namespace {

struct DataCase {
  uint8_t data, andMask, compare1, compare2;
  bool matches;
};

TEST(PEFMatch, EventDataCompare) {
  const DataCase cases[] = {
      {0x00, 0xFF, 0x00, 0x00, true},  // no constraint: anything but FFh
      {0x7E, 0xFF, 0x00, 0x00, true},  {0xFF, 0xFF, 0x00, 0x00, false},
      {0x05, 0xFF, 0xFF, 0x05, true},                                   // compare 1 FFh: exact value
      {0x06, 0xFF, 0xFF, 0x05, false}, {0x35, 0x0F, 0xFF, 0x05, true},  // the mask drops the high nibble first
      {0x04, 0xFF, 0x00, 0x0C, true},                                   // compare 2 names bits of which one is enough
      {0x01, 0xFF, 0x00, 0x0C, true},                                   // ... none of them set, still not all ones
      {0x00, 0xFF, 0x00, 0xFF, false},                                  // compare 2 FFh and none of its bits set
      {0x80, 0xFF, 0x80, 0x00, false},                                  // compare 1 bit must equal compare 2's
      {0x00, 0xFF, 0x80, 0x00, true},
  };
  for (const DataCase& c : cases) {
    EXPECT_EQ(PEFEventDataMatches(c.data, c.andMask, c.compare1, c.compare2), c.matches)
        << std::hex << "data " << +c.data << " and " << +c.andMask << " c1 " << +c.compare1 << " c2 " << +c.compare2;
  }
}

constexpr size_t kUnchanged = SIZE_MAX;

struct FilterCase {
  const char* what;
  size_t byte;  // filter byte changed, or kUnchanged
  uint8_t value;
  bool matches;
};

TEST(PEFMatch, FixedFieldsOffsetsAndEnable) {
  // The record: generator 41h/00h, sensor type 05h, number 07h, trigger 01h, offset 3.
  SELRecord record = EventRecord(0x05, 0x07, 0x03);
  const FilterCase cases[] = {
      {"match-all of the sensor type", kUnchanged, 0, true},
      {"disabled", 0, 0x7F, false},
      {"generator ID byte 1", 4, 0x41, true},
      {"other generator", 4, 0x20, false},
      {"generator ID byte 2", 5, 0x01, false},
      {"other sensor type", 6, 0x06, false},
      {"sensor number", 7, 0x07, true},
      {"other sensor number", 7, 0x08, false},
      {"trigger", 8, 0x01, true},
      {"offset not allowed", 9, 0xF7, false},
      {"only offset 3 allowed", 9, 0x08, true},
  };
  for (const FilterCase& c : cases) {
    std::vector<uint8_t> filter = FilterFor(0x05, kPEFActionPowerOff);
    if (c.byte != kUnchanged) filter[c.byte] = c.value;
    EXPECT_EQ(PEFFilterMatches(filter, record), c.matches) << c.what;
  }
}

TEST(PEFMatch, TriggerIncludesDirectionAndHighOffsetsUseTheSecondMaskByte) {
  std::vector<uint8_t> filter = FilterFor(0x05, kPEFActionPowerOff);
  filter[8] = 0x01;
  SELRecord deassertion = EventRecord(0x05, 0x07, 0x03);
  deassertion.u8EventAttr = 0x81;
  EXPECT_FALSE(PEFFilterMatches(filter, deassertion));

  filter = FilterFor(0x05, kPEFActionPowerOff);
  filter[9] = 0x00;
  filter[10] = 0x02;  // offset 9
  EXPECT_TRUE(PEFFilterMatches(filter, EventRecord(0x05, 0x07, 0x09)));
  EXPECT_FALSE(PEFFilterMatches(filter, EventRecord(0x05, 0x07, 0x08)));
  EXPECT_FALSE(PEFFilterMatches(filter, EventRecord(0x05, 0x07, 0x01)));
}

}  // namespace
