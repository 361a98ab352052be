// The default-value table: the host's factory defaults, kept in sub-tables of fixed entry sizes and found
// by a 3-byte key (instance, class, parameter). A value is looked for only in the smallest sub-table whose
// entries hold the size asked for.
#include "hal/default_table.h"

#include <cstring>

#include "core/byte_io.h"
#include "ipmistack/hal.h"
#include "platform/device_table.h"

namespace {

constexpr uint8_t kNoKey = 0xFF;
constexpr size_t kTOCHeaderBytes = 4;
constexpr size_t kTOCDescriptorBytes = 8;
constexpr uint32_t kFound = 0;
constexpr uint32_t kNotFound = 1;

}  // namespace

// Written once by DefaultTableInit before the modules start, read only afterwards.
uint8_t G_u8DefaultTableVersion = 0;
uint8_t G_u8DefaultTableCount = 0;
const uint8_t* G_pDefaultTableList[kDefaultSubTablesV2] = {};
uint16_t G_DefaultTableSizeList[kDefaultSubTablesV2] = {};

namespace {

// The fields of the host's table of contents; only the sub-tables the version has are read.
DefaultTableTOC ReadTOC(const uint8_t* toc) {
  DefaultTableTOC fields{};
  ByteReader head(toc, kTOCHeaderBytes);
  fields.u8Version = head.U8();
  fields.u8Relative = head.U8();
  const size_t subTables = fields.u8Version == 1 ? kDefaultSubTablesV1 : kDefaultSubTablesV2;
  ByteReader in(toc + kTOCHeaderBytes, kTOCDescriptorBytes * subTables);
  for (size_t k = 0; k < subTables; ++k) {
    fields.asSubTables[k].u32Offset = in.U32Le();
    fields.asSubTables[k].u32Count = in.U32Le();
  }
  return fields;
}

}  // namespace

uint32_t DefaultTableInit(void) {
  for (size_t k = 0; k < kDefaultSubTablesV2; ++k) {
    G_pDefaultTableList[k] = nullptr;
    G_DefaultTableSizeList[k] = 0;
  }
  const uint8_t* toc = G_DefaultTableTOCPtr;
  if (toc == nullptr) {
    G_u8DefaultTableCount = 0;
    return 0;
  }
  const DefaultTableTOC fields = ReadTOC(toc);
  G_u8DefaultTableVersion = fields.u8Version;
  G_u8DefaultTableCount = G_u8DefaultTableVersion == 1 ? kDefaultSubTablesV1 : kDefaultSubTablesV2;
  for (size_t k = 0; k < G_u8DefaultTableCount; ++k) {
    const uint32_t offset = fields.asSubTables[k].u32Offset;
    G_pDefaultTableList[k] =
        fields.u8Relative != 0 ? toc + offset : reinterpret_cast<const uint8_t*>(uintptr_t{offset});
    G_DefaultTableSizeList[k] = static_cast<uint16_t>(fields.asSubTables[k].u32Count & 0xFFFF);
  }
  return 0;
}

const uint8_t* SearchDefaultTable(const uint8_t* entries, uint16_t count, uint8_t entrySize, uint8_t k0, uint8_t k1,
                                  uint8_t k2) {
  if (entries == nullptr) return nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries + static_cast<size_t>(i) * entrySize;
    if (entry[0] == k0 && entry[1] == k1 && entry[2] == k2) return entry;
  }
  return nullptr;
}

uint32_t RawGetDefault(uint8_t instance, uint8_t keyClass, uint8_t parameter, uint8_t size, void* out) {
  if (keyClass == kNoKey || parameter == kNoKey) return kNotFound;
  if (G_DefaultTableTOCPtr == nullptr || G_u8DefaultTableCount == 0) return kNotFound;
  size_t k = 0;
  while (k < G_u8DefaultTableCount && G_su8DefaultTableDataSize[k] < size) ++k;
  if (k == G_u8DefaultTableCount) return kNotFound;

  // Only the chosen sub-table is searched: a value filed under a larger size is not found.
  const uint8_t* entry = SearchDefaultTable(G_pDefaultTableList[k], G_DefaultTableSizeList[k],
                                            G_su8DefaultTableEntrySize[k], instance, keyClass, parameter);
  if (entry == nullptr) return kNotFound;
  std::memcpy(out, entry + kDefaultTableKeyBytes, size);
  return kFound;
}
