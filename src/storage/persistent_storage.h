// Persistent storage internals: start-up over a given registration table (the library's table is the one
// the host's row uses; tests hand in their own).
#pragma once

#include "ipmistack/storage.h"

inline constexpr uint16_t kPSHeaderBytes = 8;
inline constexpr uint16_t kPSRecordHeaderBytes = 2;
inline constexpr uint8_t kPSFormatMark = 2;

uint32_t PSInitializeWith(const PSRegisterEntry* table);
