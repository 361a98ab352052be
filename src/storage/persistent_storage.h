// Persistent storage internals: start-up over a given registration table (the library's table is the one
// the host's row uses; tests hand in their own).
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/storage.h"

inline constexpr uint16_t kPSHeaderBytes = 8;
inline constexpr uint16_t kPSRecordHeaderBytes = 2;
inline constexpr uint8_t kPSFormatMark = 2;

// The 8 bytes at offset 0 of the area; in the NVRAM the time is stored least significant byte first.
struct PSHeader {
  uint8_t u8FormatMark;  // kPSFormatMark once formatted
  uint8_t au8Reserved[3];
  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t u32ConfigUpdateTime;
};
static_assert(sizeof(PSHeader) == kPSHeaderBytes, "the storage header is 8 bytes in the NVRAM");

// The 2 bytes in front of every record's data.
struct PSRecordHeader {
  uint8_t u8Valid;  // 1 valid, 0 empty
  uint8_t u8Checksum;
};
static_assert(sizeof(PSRecordHeader) == kPSRecordHeaderBytes, "a record header is 2 bytes in the NVRAM");

uint32_t PSInitializeWith(const PSRegisterEntry* table);
