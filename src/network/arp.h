// The ARP frame of the network layer's resolver: its body as a record and its 42-byte wire form.
#pragma once

#include <linux/if_packet.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "network/net_layer.h"

inline constexpr size_t kARPFrameBytes = 42;
inline constexpr uint16_t kEtherTypeARP = 0x0806;
inline constexpr uint16_t kARPHardwareEthernet = 1;
inline constexpr uint16_t kARPProtocolIPv4 = 0x0800;
inline constexpr uint16_t kARPOpRequest = 1;
inline constexpr uint16_t kARPOpReply = 2;

using MACAddress = std::array<uint8_t, kMACBytes>;
using IPv4Bytes = std::array<uint8_t, 4>;  // network order

struct ARPBody {
  uint16_t hardwareType;
  uint16_t protocolType;
  uint8_t hardwareLength;
  uint8_t protocolLength;
  uint16_t operation;
  MACAddress senderMAC;
  IPv4Bytes senderIP;
  MACAddress targetMAC;
  IPv4Bytes targetIP;
};

// An Ethernet II frame carrying an ARP body.
struct ARPFrame {
  MACAddress destination;
  MACAddress source;
  uint16_t etherType;
  ARPBody body;
};

void WriteARPFrame(const ARPFrame& frame, std::span<uint8_t, kARPFrameBytes> out);
// The frame, or nothing when the bytes are too few to hold one.
std::optional<ARPFrame> ReadARPFrame(std::span<const uint8_t> bytes);

// Fills the sender fields of body and the interface index of link from the named interface, which must be up.
// kARPOk; kARPInterfaceNotUp when it is not up or its flags cannot be read, else the first failing ioctl's
// error number.
int32_t SetARPSourceInfo(const char* ifName, ARPBody* body, sockaddr_ll* link);
