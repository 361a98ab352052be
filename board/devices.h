// The board's device table, and the start-up calls that put it and the default-value table in force.
#pragma once

// Registers the board's interrupt driver and reads the default-value table; the host calls it before
// SystemInit, since the memory sizing there already asks for defaults.
void BoardDeviceTableInit(void);
