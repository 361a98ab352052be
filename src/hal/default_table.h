// The default-value table's internals: sub-table sizes and the search over one sub-table.
#pragma once

#include <cstdint>

#include "platform/device_table.h"

inline constexpr uint8_t kDefaultTableKeyBytes = 3;
inline constexpr uint8_t kDefaultSubTablesV1 = 7;
inline constexpr uint8_t kDefaultSubTablesV2 = 8;
static_assert(kDefaultSubTablesV2 == kDefaultTableMaxSubTables);
inline constexpr uint8_t kDefaultTableVersion2 = 2;

// Data bytes of one entry of each sub-table, smallest first.
inline constexpr uint8_t G_su8DefaultTableDataSize[kDefaultSubTablesV2] = {1, 5, 9, 13, 17, 21, 53, 65};
inline constexpr uint8_t G_su8DefaultTableEntrySize[kDefaultSubTablesV2] = {4, 8, 12, 16, 20, 24, 56, 68};

// The first entry of `count` entries of entrySize bytes whose key is (k0, k1, k2), or null.
const uint8_t* SearchDefaultTable(const uint8_t* entries, uint16_t count, uint8_t entrySize, uint8_t k0, uint8_t k1,
                                  uint8_t k2);
