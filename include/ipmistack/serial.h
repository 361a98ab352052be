// The serial channel as its host sees it: the memory-size row and the start function of the basic- and
// terminal-mode channel on the board's serial ports, and the map from a port to its channel.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

IPMI_API uint32_t CalcSerBufOutputSMMemSize(uint8_t memoryId);
// A row of the host's post-initialization table, after the mux service has started and before SOL: 0, or 1
// when the channel could not start at all (a failing port only disables that port's channel).
IPMI_API uint8_t SerChannelInit(void);
// The channel ID of a serial port, FFh for none.
IPMI_API uint8_t SerDevIDToChannelID(uint8_t port);

// The serial port mux service, rows of the host's post-initialization table: SerialMuxInit before the serial
// channel and SOL start (0, 1 when its lock cannot be made), MuxPositionInit after both (always 0).
IPMI_API uint32_t SerialMuxInit(void);
IPMI_API uint32_t MuxPositionInit(void);
