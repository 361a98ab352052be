// The firewall's bit masks: the commands of one half of a NetFn (128 commands) or the sub-functions of one
// command, one bit each, from the low bit of the first byte on.
#pragma once

#include <cstdint>

inline constexpr uint8_t kCmdInHalfMask = 0x7F;

constexpr uint8_t HalfOf(uint8_t cmd) { return cmd >> 7; }

// A mask holds at most 128 bits, so a command number addresses its bit within its half.
inline void SetBit(uint8_t* bytes, uint8_t bit, bool value) {
  bit &= kCmdInHalfMask;
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  bytes[bit / 8] = value ? static_cast<uint8_t>(bytes[bit / 8] | mask) : static_cast<uint8_t>(bytes[bit / 8] & ~mask);
}
inline bool GetBit(const uint8_t* bytes, uint8_t bit) {
  bit &= kCmdInHalfMask;
  return (bytes[bit / 8] >> (bit % 8) & 1) != 0;
}
