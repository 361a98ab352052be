// What a PEF alert says besides the event: the alert string chosen by the policy entry or the request, and the
// OEM custom fields that carry it together with the OEM hook's data.
#include <algorithm>
#include <cstring>

#include "core/byte_io.h"
#include "ipmistack/pef.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "pef/pet.h"

namespace {

static_assert(kAlertStringKeyBytes + kAlertStringTextBytes == kAlertStringBytes);
static_assert(3 + kAlertStringTextBytes + kPEFOEMDataBytes + 1 == kPETMaxOEMBytes);

constexpr uint8_t kKeyBySet = 0x80;
constexpr uint8_t kKeyValueMask = 0x7F;
constexpr uint8_t kStringRecordType = 0x80;
constexpr uint8_t kStringRecordLengthBase = 0x40;
constexpr uint8_t kStringRecordEncoding = 0x01;
constexpr uint8_t kOEMFieldsEnd = 0xC1;

uint8_t S_au8AlertStringZero[kAlertStringBytes] = {};

std::span<const uint8_t> Text(std::span<const uint8_t> slot) {
  const std::span<const uint8_t> text = slot.subspan(kAlertStringKeyBytes, kAlertStringTextBytes);
  return text.first(static_cast<size_t>(std::find(text.begin(), text.end(), 0) - text.begin()));
}

std::span<const uint8_t> SlotOrZero(uint8_t n) {
  if (n == 0) return PEFAlertStringZero();
  return PEFGetAlertStringSlot(n);
}

// The hook's data, when it gives any that is usable.
std::span<const uint8_t> HookData(const SELRecord* record, std::span<uint8_t, kPEFOEMDataBytes> data) {
  const PEFHookFunction hook = PEFGetHook();
  if (hook == nullptr || record == nullptr) return {};
  uint16_t length = 0;
  std::fill(data.begin(), data.end(), 0);
  const std::array<uint8_t, kSELRecordBytes> bytes = SELRecordToBytes(*record);
  PEFOEMDataRequest request{.record = bytes.data(), .length = &length, .data = data.data()};
  hook(kPEFHookOEMData, reinterpret_cast<uintptr_t>(&request), reinterpret_cast<uintptr_t>(bytes.data()));
  if (length == 0 || length > kPEFOEMDataBytes || data[0] == 0) return {};
  return std::span<const uint8_t>(data).first(length);
}

}  // namespace

std::span<uint8_t> PEFAlertStringZero() { return S_au8AlertStringZero; }

AlertStringEntry PEFGetAlertStringSlot(uint8_t n) {
  const PEFLayout& layout = PEFGetLayout();
  const std::span<uint8_t> record = PEFSeldomConfig();
  if (n == 0 || n > layout.strings || record.empty()) return {};
  return record.subspan(layout.stringOffset + kAlertStringBytes * (n - 1), kAlertStringBytes);
}

std::span<const uint8_t> PEFGetAlertStringBySelector(uint8_t selector) {
  if (selector > PEFGetLayout().strings) return {};
  const std::span<const uint8_t> slot = SlotOrZero(selector);
  return slot.empty() ? slot : Text(slot);
}

std::span<const uint8_t> PEFGetAlertString(uint8_t filterNumber, uint8_t key) {
  if (key == 0) return {};
  const uint8_t value = key & kKeyValueMask;
  if ((key & kKeyBySet) == 0) return PEFGetAlertStringBySelector(value);
  // Strings 0..S: with S = 255 a byte counter would never pass the last one.
  for (unsigned n = 0; n <= PEFGetLayout().strings; ++n) {
    const std::span<const uint8_t> slot = SlotOrZero(static_cast<uint8_t>(n));
    if (!slot.empty() && slot[0] == filterNumber && slot[1] == value) return Text(slot);
  }
  return {};
}

uint16_t PEFBuildOEMCustomFields(std::span<const uint8_t> text, const SELRecord* record, uint8_t* buffer) {
  ByteWriter out(buffer, kPETMaxOEMBytes);
  const std::span<const uint8_t> shown = text.first(std::min(text.size(), kAlertStringTextBytes));
  if (!shown.empty()) {
    out.U8(kStringRecordType).U8(static_cast<uint8_t>(kStringRecordLengthBase | shown.size()));
    out.U8(kStringRecordEncoding).Bytes(shown);
  }
  uint8_t data[kPEFOEMDataBytes];
  out.Bytes(HookData(record, data));
  out.U8(kOEMFieldsEnd);
  return static_cast<uint16_t>(out.Size());
}
