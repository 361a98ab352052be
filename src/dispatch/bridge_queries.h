// What the bridge asks of the modules above it before it sends a message on: the session service (whether a
// session handle names an active LAN session), the node manager proxy (where the Management Engine sits on
// the IPMB, and whether its native interface is on) and SOL (whether the serial port is taken). Declared
// here, beneath every side, so that the bridge need not reach up into them; each of those modules includes
// this header and defines its functions.
#pragma once

#include <cstdint>

#include "ipmistack/channel.h"

// The session ID of the active session the handle names, read under its table's semaphore: kSessionIdActive,
// kSessionIdNotActive when the handle names no active session (also without a session service on its
// channel), kSessionIdBusy when the semaphore cannot be had.
inline constexpr uint32_t kSessionIdActive = 0;
inline constexpr uint32_t kSessionIdNotActive = 1;
inline constexpr uint32_t kSessionIdBusy = 2;
uint32_t IPMISessionCtrlGetIPMISessionID(ChannelHandle handle, uint32_t* out);

// The Management Engine's IPMB slave address, or 1 when the SDR area holds no node manager record.
uint8_t NMPTGetMESlaveAddress();
// The native node-manager interface flag.
uint32_t NMNICheckEnable();
// kCcOk with *active = 1 while SOL instance `identifier` is not idle, 0 otherwise; kCcBusy (active 0) when
// its lock cannot be had.
uint32_t IsInSOLAPI(uint8_t identifier, uint32_t* active);
