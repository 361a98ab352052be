// Persistent storage that holds the firewall's record alone, as the tests of the firewall and of what consults
// it start it, and the firewall started over it.
#pragma once

#include <cstdint>

// Starts the storage over the NVRAM of the device table in force; its result.
uint32_t StartStorageWithFirewallRecord();

// Puts an NVRAM in memory of `units` units in force and starts the storage and the firewall over it. Fatal
// failures are reported in the caller: call it under ASSERT_NO_FATAL_FAILURE.
void StartFirewallOverMemoryNvram(uint16_t units);
