// The Linux LAN configuration adapter: validation of addresses, the IPv4 header options, and the kernel's
// ARP entry of the default gateway. NIC index = LAN device index.
#pragma once

#include <cstdint>

// 1 when the address (most significant byte first) is a usable unicast address or 0.0.0.0, else 0.
uint32_t NetIsIPAddrValid(const uint8_t address[4]);
// 1 when the network manager accepts the mask, else 0.
uint32_t NetMaskIsValid(const uint8_t mask[4]);
// 0, or 1 at the first option the kernel refused.
uint32_t NetSetIPV4Header(uint8_t nicIndex, uint8_t ttl, uint8_t flags, uint8_t precedence);
uint32_t NetGetIPV4Header(void);
// 0, or 1 for a NIC index not below the NIC count.
uint32_t NetGatewayMACAddrSet(uint8_t nicIndex, const uint8_t mac[6]);
