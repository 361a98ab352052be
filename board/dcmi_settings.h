// The board's DCMI settings: the mode file and the configuration keys DCMI reads, laid out once.
#pragma once

#include <cstdint>

// Writes the mode file (DCMI added to the standard commands) and every key DCMI reads, each only when it is
// not there yet; the mode file not while YOR_PLATFORM names the platform. 0 always. A row of the host's
// post-initialization table, before DcmiInit.
uint8_t BoardDcmiSettingsInit();
