// Persistent storage that holds the firewall's record alone, as the tests of the firewall and of what consults
// it start it.
#pragma once

#include <cstdint>

// Starts the storage over the NVRAM of the device table in force; its result.
uint32_t StartStorageWithFirewallRecord();
