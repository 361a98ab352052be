// The network start tests run one start of the LAN IP configuration and of the network over a channel table
// with two LAN channels (devices 0 and 1), an NVRAM in memory, the OS layer with the high-speed event task,
// and the board's network manager on links it makes in the test's private network namespace. Before the
// start, device 0's stored header module holds TTL 20h and device 1's TTL 0, and interface 2 is enabled.
#pragma once

#include <cstdint>

inline constexpr uint8_t kStoredTTL = 0x20;
inline constexpr uint8_t kStoredHeaderFlags = 0x40;
inline constexpr uint8_t kStoredPrecedence = 0x08;
inline constexpr uint8_t kStoredInterval = 3;  // 2 s between gratuitous ARPs

// What the ICMP echo switch held just before the start.
inline constexpr char kICMPBeforeStart = '1';
