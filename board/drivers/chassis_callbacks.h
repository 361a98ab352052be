// The board's chassis callback and NMI callback, registered with the library at start.
#pragma once

#include <cstdint>

// Start row: registers both callbacks; 0.
uint8_t BoardChassisCallbacksRegister();
