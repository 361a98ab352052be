// The host's LAN channel driver: sends on the LAN channels, outside the library.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// A row of the library's memory-size table: keeps its memory ID and returns the bytes the driver needs.
IPMI_API uint32_t CalcLANChannelMemSize(uint8_t memoryId);
