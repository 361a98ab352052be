// The board's platform record of its network interfaces, served as configuration-framework functions.
#pragma once

#include <cstdint>

// Registers "netGetCurrentIfConfig", "netSetNetConfig" and "GetPlatformIFInfo"; 0, or 1 when one was refused.
// A row of the host's post-initialization table.
uint8_t BoardPlatformInterfacesInit();
