// Inside the serial channel: the start of one port, the mux service node, and the power-change work.
#pragma once

#include <cstdint>

#include "serial/serial_channel.h"

void SerMuxNodeInit();
// A port that fails a step has its channel disabled; the other ports are not touched.
void SerInitSingleChannel(uint8_t port);
// The mode table of a connection mode, null for another mode.
const SerChannelServiceFuncTable* SerModeTableOf(uint8_t connectionMode);
// false when the event could not be registered.
bool SerRegisterPowerChange();
