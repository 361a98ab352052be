// Completing the system's start in a test program that has no memory sizes and no start functions of its
// own to run.
#pragma once

#include <cstdint>

// Runs the system initialization over the memory at runTimeMemory; its result.
uint32_t SystemInitWithoutRows(uintptr_t runTimeMemory);
