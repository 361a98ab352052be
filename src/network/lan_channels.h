// LAN devices: the LAN channels of the channel table numbered 0, 1, ... in table order, the index every
// per-LAN table is kept by; and the UDP sockets and peer addresses of the RMCP transport.
#pragma once

#include <cstdint>

#include "ipmistack/network.h"

inline constexpr uint8_t kMaxLANDevices = 16;
inline constexpr uint8_t kNoLANDevice = 0xFF;

extern uint8_t G_au8ChannelIDTable[kMaxLANDevices];

uint32_t LANIPCfgUpdateLANChannelInst(void);

// A remote console's address as the RMCP receive threads record it.
inline constexpr uint16_t kPeerFamilyIPv4 = 2;
inline constexpr uint16_t kPeerFamilyIPv6 = 10;
struct UDPPeerAddress {
  uint16_t family;
  uint8_t address[16];  // IPv4: the address as a host-order u32 in bytes 0-3; IPv6: network order
  uint32_t scopeId;     // IPv6: network-to-host converted
  uint16_t port;        // host order
};

// The IPv4 address of an IPv4 peer, host order.
uint32_t UDPPeerIPv4(const UDPPeerAddress& peer);
UDPPeerAddress UDPPeerFromIPv4(uint32_t hostOrderAddress, uint16_t port);

// The socket bound to the device's current IPv4 address and the port, or -1; *boundAddress (host order).
int32_t UDPCreateInstance(uint8_t devId, uint8_t channelId, uint16_t port, uint32_t* boundAddress);
// The IPv6 socket of the device, or -1; the 16 bytes of the bound address go to boundAddress (at most size).
int32_t UDPCreateInstance_IPv6(uint8_t devId, uint8_t channelId, uint16_t port, uint8_t* boundAddress, uint32_t size);
// The result of sending to a peer and of writing its address as text.
inline constexpr uint32_t kUDPOk = 0;
inline constexpr uint32_t kUDPFailed = 1;
// kUDPOk when all length bytes were sent.
uint32_t UDPSendData(int32_t socket, const UDPPeerAddress* peer, uint32_t length, const uint8_t* data);
// kUDPOk with the peer's numeric address text (at most size - 1 characters) in the buffer.
uint32_t SessionIPtoString(const UDPPeerAddress* peer, char* buffer, uint32_t size);
