// System initialization: module memory, taken during start and kept until the process ends.
#pragma once

#include <cstdint>

// A zero-filled block of `bytes`, or null when memory is exhausted.
void* MemAlloc(uint8_t memoryId, uint32_t bytes);
