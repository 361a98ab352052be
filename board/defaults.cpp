// The board's factory defaults: a readable list of {key (instance, class, parameter), value} rows from
// which the default-value table is built at compile time, each value filed in the smallest sub-table whose
// entries hold it, behind a version-2 table of contents with offsets relative to its start.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/device_table.h"

namespace {

constexpr size_t kSubTables = 8;
constexpr std::array<uint8_t, kSubTables> kDataBytes = {1, 5, 9, 13, 17, 21, 53, 65};
constexpr size_t kKeyBytes = 3;
constexpr size_t kTOCBytes = sizeof(DefaultTableTOC);
static_assert(kSubTables == kDefaultTableMaxSubTables);
constexpr uint8_t kVersion = 2;
constexpr uint8_t kRelativeOffsets = 1;

// Key classes.
constexpr uint8_t kUser = 0;
constexpr uint8_t kLAN = 1;
constexpr uint8_t kSerial = 2;
constexpr uint8_t kPEF = 3;
constexpr uint8_t kChannelAccess = 6;
constexpr uint8_t kSystem = 7;

struct DefaultRow {
  uint8_t instance;
  uint8_t keyClass;
  uint8_t parameter;
  uint8_t size;  // the size the owning module asks for
  std::array<uint8_t, 65> value;
};

constexpr DefaultRow Bytes(uint8_t instance, uint8_t keyClass, uint8_t parameter,
                           std::initializer_list<uint8_t> value) {
  DefaultRow row{instance, keyClass, parameter, static_cast<uint8_t>(value.size()), {}};
  std::copy(value.begin(), value.end(), row.value.begin());
  return row;
}

// A text in a field of `size` bytes, zero-padded.
constexpr DefaultRow Text(uint8_t instance, uint8_t keyClass, uint8_t parameter, uint8_t size, std::string_view text) {
  DefaultRow row{instance, keyClass, parameter, size, {}};
  for (size_t i = 0; i < text.size() && i < size; ++i) row.value[i] = static_cast<uint8_t>(text[i]);
  return row;
}

constexpr uint8_t Le16Low(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
constexpr uint8_t Le16High(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

constexpr DefaultRow kDefaults[] = {
    // Users: the table has 16 records.
    Bytes(0, kUser, 5, {16}),
    // Lockout on each medium: a Session Audit event at each lock, five failures within 300 s lock the user for
    // 300 s (times in 10-second units).
    Bytes(0, kLAN, 0x1A, {1, 5, Le16Low(30), Le16High(30), Le16Low(30), Le16High(30)}),
    Bytes(0, kSerial, 0x36, {1, 5, Le16Low(30), Le16High(30), Le16Low(30), Le16High(30)}),
    // Serial port 0: the channel always available (alerting and both authentications off, as the serial
    // channel demands), the line at the controller from the start, and no login without a password.
    Bytes(0x10, kChannelAccess, 0, {0x3A}),
    Bytes(0, kSerial, 0xC0, {1}),
    Bytes(0, kSerial, 2, {0x16, 0x16, 0x16, 0x16, 0x00}),
    // LAN device 0 (channel 1): a fixed address on the board's own link.
    Bytes(0, kLAN, 3, {192, 0, 2, 2}),
    Bytes(0, kLAN, 4, {0x01}),  // address source: static
    Bytes(0, kLAN, 6, {255, 255, 255, 0}),
    Bytes(0, kLAN, 12, {192, 0, 2, 1}),
    // PEF table sizes: event filters, alert policies, alert strings.
    Bytes(0, kPEF, 80, {40}),
    Bytes(0, kPEF, 81, {20}),
    Bytes(0, kPEF, 82, {8}),
    // PEF on without startup delays; every action allowed, and no filter that asks for one.
    Bytes(0, kPEF, 1, {0x01}),
    Bytes(0, kPEF, 2, {0x3F}),
    // SDR repository room: controller locators, remote sensors, further and total records.
    Bytes(0, kSystem, 10, {Le16Low(5), Le16High(5)}),
    Bytes(0, kSystem, 11, {Le16Low(25), Le16High(25)}),
    Bytes(0, kSystem, 12, {Le16Low(0), Le16High(0)}),
    Bytes(0, kSystem, 13, {Le16Low(500), Le16High(500)}),
    // Product strings published to the rest of the firmware.
    Text(0, kSystem, 30, 32, "IPMI Stack Reference Board"),
    Text(0, kSystem, 31, 64, "Simulated BMC hosting the IPMI stack library"),
    // The manufacturing access code that Manufacturing Test On compares, 8 bytes without a terminator.
    Text(0, kSystem, 40, 8, "gXUT$vk5"),
};

constexpr size_t SubTableOf(const DefaultRow& row) {
  size_t k = 0;
  while (k + 1 < kSubTables && kDataBytes[k] < row.size) ++k;
  return k;
}

constexpr size_t TableBytes() {
  size_t bytes = kTOCBytes;
  for (const DefaultRow& row : kDefaults) bytes += kKeyBytes + kDataBytes[SubTableOf(row)];
  return bytes;
}

constexpr void PutLe32(std::array<uint8_t, TableBytes()>& out, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr std::array<uint8_t, TableBytes()> BuildTable() {
  std::array<uint8_t, TableBytes()> out{};
  out[0] = kVersion;
  out[1] = kRelativeOffsets;
  size_t at = kTOCBytes;
  for (size_t k = 0; k < kSubTables; ++k) {
    uint32_t count = 0;
    const size_t first = at;
    for (const DefaultRow& row : kDefaults) {
      if (SubTableOf(row) != k) continue;
      out[at] = row.instance;
      out[at + 1] = row.keyClass;
      out[at + 2] = row.parameter;
      for (size_t i = 0; i < kDataBytes[k]; ++i) out[at + kKeyBytes + i] = row.value[i];
      at += kKeyBytes + kDataBytes[k];
      ++count;
    }
    PutLe32(out, 4 + 8 * k, static_cast<uint32_t>(first));
    PutLe32(out, 8 + 8 * k, count);
  }
  return out;
}

// Every value must fit the largest entries, or it could never be found.
static_assert(std::all_of(std::begin(kDefaults), std::end(kDefaults),
                          [](const DefaultRow& row) { return row.size <= kDataBytes.back(); }));

constexpr std::array<uint8_t, TableBytes()> kDefaultTable = BuildTable();

}  // namespace

const uint8_t* G_DefaultTableTOCPtr = kDefaultTable.data();
