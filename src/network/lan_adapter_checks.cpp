// Address checks and conversions of the LAN configuration adapter: which IPv4 addresses and masks the LAN
// parameters may hold, and the byte orders of address words.
#include <arpa/inet.h>

#include <cstdio>

#include "network/lan_adapter.h"

namespace {

constexpr uint32_t kFirstMulticast = 0xE0000000u;  // 224.0.0.0 and above: multicast and reserved
constexpr uint32_t kLoopbackNet = 0x7F000000u;
constexpr uint32_t kClassAMask = 0xFF000000u;
constexpr size_t kDottedBytes = 16;

void Dotted(const uint8_t bytes[4], char (&text)[kDottedBytes]) {
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

}  // namespace

uint32_t simple_ip_validation(const char* text) {
  in_addr address{};
  if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) return kNetAddressInvalid;
  const uint32_t value = ntohl(address.s_addr);
  if (value >= kFirstMulticast || (value & kClassAMask) == kLoopbackNet) return kNetAddressInvalid;
  return kNetAddressValid;
}

uint32_t NetIsIPAddrValid(const uint8_t address[4]) {
  if (address == nullptr) return kNetAddressInvalid;
  char text[kDottedBytes];
  Dotted(address, text);
  return simple_ip_validation(text);
}

uint32_t NetMaskIsValid(const uint8_t mask[4]) {
  if (mask == nullptr) return kNetAddressInvalid;
  char text[kDottedBytes];
  Dotted(mask, text);
  return IsValidNetmask(text) != 0 ? kNetAddressValid : kNetAddressInvalid;
}

void ConvertIPAddrDataToAu8MSB(uint32_t value, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void ConvertIPAddrDataToAu8LSB(uint32_t value, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Address words are already kept as u32 here: there is nothing to convert.
void ConvertIPAddrDataToPu32(void) {}
