// What the bridge asks of the modules above it before it sends a message on: the node manager proxy (where
// the Management Engine sits on the IPMB, and whether its native interface is on) and SOL (whether the serial
// port is taken). Declared here, beneath both sides, so that the bridge need not reach up into them; the node
// manager proxy and SOL include this header and define the functions.
#pragma once

#include <cstdint>

// The Management Engine's IPMB slave address, or 1 when the SDR area holds no node manager record.
uint8_t NMPTGetMESlaveAddress();
// The native node-manager interface flag.
uint32_t NMNICheckEnable();
// 0 with *active = 1 while SOL instance `identifier` is not idle, 0 otherwise; C0h (active 0) when busy.
uint32_t IsInSOLAPI(uint8_t identifier, uint32_t* active);
