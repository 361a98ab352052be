// Event filter matching: a record matches an enabled filter when every fixed field the filter names agrees, its
// event offset is allowed by the offset mask, and each of the three event data bytes passes its mask and
// compare pair.
#include "core/byte_io.h"
#include "pef/pef.h"

namespace {

constexpr uint8_t kAny = 0xFF;
constexpr uint8_t kOffsetBits = 0x0F;
constexpr uint8_t kHighOffsetStart = 8;
constexpr size_t kFixedFieldsOffset = 4;
constexpr size_t kFixedFields = 5;
constexpr size_t kOffsetMaskLow = 9;
constexpr size_t kOffsetMaskHigh = 10;
constexpr size_t kEventDataTests = 11;
constexpr size_t kEventDataTestBytes = 3;

// Generator ID bytes, sensor type, sensor number and event trigger (the whole attribute byte, direction bit
// included), in the order the filter holds them.
std::array<uint8_t, kFixedFields> FixedFields(const SELRecord& record) {
  return {record.au8GeneratorID[0], record.au8GeneratorID[1], record.u8SensorType, record.u8SensorNum,
          record.u8EventAttr};
}

bool OffsetAllowed(std::span<const uint8_t> filter, uint8_t eventData1) {
  const uint8_t offset = eventData1 & kOffsetBits;
  if (offset >= kHighOffsetStart) return (filter[kOffsetMaskHigh] >> (offset - kHighOffsetStart) & 1) != 0;
  return (filter[kOffsetMaskLow] >> offset & 1) != 0;
}

}  // namespace

bool PEFEventDataMatches(uint8_t data, uint8_t andMask, uint8_t compare1, uint8_t compare2) {
  const uint8_t x = data & andMask;
  if (((x ^ compare2) & compare1) != 0) return false;
  if (compare1 == kAny) return true;
  if (compare2 != 0 && (x & compare2 & static_cast<uint8_t>(~compare1)) != 0) return true;
  if (compare2 == kAny) return false;
  return static_cast<uint8_t>(x | compare1 | compare2) != kAny;
}

bool PEFFilterMatches(EventFilterEntry filter, const SELRecord& record) {
  if (filter.size() < kEventFilterBytes || (filter[kFilterConfig] & kFilterEnabled) == 0) return false;
  const std::array<uint8_t, kFixedFields> fields = FixedFields(record);
  for (size_t i = 0; i < kFixedFields; ++i) {
    const uint8_t wanted = filter[kFixedFieldsOffset + i];
    if (wanted != kAny && wanted != fields[i]) return false;
  }
  if (!OffsetAllowed(filter, record.au8EventData[0])) return false;
  for (size_t d = 0; d < 3; ++d) {
    ByteReader test(filter.subspan(kEventDataTests + kEventDataTestBytes * d, kEventDataTestBytes));
    const uint8_t andMask = test.U8();
    const uint8_t compare1 = test.U8();
    const uint8_t compare2 = test.U8();
    if (!PEFEventDataMatches(record.au8EventData[d], andMask, compare1, compare2)) return false;
  }
  return true;
}
