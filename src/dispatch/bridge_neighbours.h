// What the bridge asks of modules built beside it later: the node manager proxy (where the Management Engine
// sits on the IPMB, and whether its native interface is on) and SOL (whether the serial port is taken).
// The declarations are weak: while a module is not part of the library its functions are null, and the bridge
// behaves as a controller without that module does (no Management Engine is known; no SOL session runs).
// A module that defines them must be linked whole (the shared library is), since a weak reference does not
// pull an object out of an archive. They are hidden: only the library itself may answer them, never an
// object loaded beside it that happens to export the same names.
#pragma once

#include <cstdint>

// The Management Engine's IPMB slave address, or 1 when the SDR area holds none.
__attribute__((weak, visibility("hidden"))) uint8_t NMPTGetMESlaveAddress();
// The native node-manager interface flag.
__attribute__((weak, visibility("hidden"))) uint32_t NMNICheckEnable();
// 0 with *active = 1 while SOL instance `instance` is not idle, 0 otherwise; C0h (active 0) when busy.
__attribute__((weak, visibility("hidden"))) uint32_t IsInSOLAPI(uint8_t instance, uint32_t* active);
