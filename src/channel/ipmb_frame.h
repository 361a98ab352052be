// The IPMB frame, as sent on the IPMB, in serial basic mode and inside LAN session packets: two addresses
// and the NetFn under checksum 1, then the sequence, command and data under checksum 2.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

inline constexpr uint8_t kIpmbFrameOverhead = 7;  // addresses, NetFn, sequence, command, two checksums
inline constexpr uint8_t kIpmbFrameMaxBytes = kIpmbFrameOverhead + kIpmiMaxDataLen;
inline constexpr uint32_t kIpmbFrameOk = 0;
inline constexpr uint32_t kIpmbFrameBad = 1;

// Writes the frame of msg into frame (room for kIpmbFrameMaxBytes). A response (odd NetFn) goes out in wire
// order: requester address first, the LUNs exchanged. Data beyond 245 bytes is not sent. Always 0.
uint32_t ChannelEncodeIPMBMsg(uint8_t* frameLen, uint8_t* frame, const IPMIMsg* msg);
// Fills the addresses, NetFn, sequence, command and data of msg from a frame of frameLen bytes; the other
// fields stay. Checksums are tested only with verify non-zero. 0, or 1 for a bad frame.
uint32_t ChannelDecodeIPMBMsg(uint8_t frameLen, const uint8_t* frame, IPMIMsg* msg, uint8_t verify);
