// The run-time records of the LAN configuration that the socket set-up reads: per LAN device, the network
// manager's interface it is served on and its current addresses. The LAN configuration allocates both tables
// at start; until then the pointers are null and no socket can be made.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/os.h"

inline constexpr uint32_t kIfNameBytes = 64;
inline constexpr uint32_t kIPv6AddressBytes = 16;

// The abstract interface identifier 0: the device has no usable interface.
inline constexpr uint8_t kNoAbsIf = 0;

struct LANAbsIfDesc {
  uint8_t absIfId;     // the network manager's interface number
  uint8_t absIfSpare;  // cleared together with the identifier
  uint8_t unused;
  char ifName[kIfNameBytes];
  uint32_t ipv6Enabled;  // 1 when the interface's IPv6 state is enabled
};
static_assert(sizeof(LANAbsIfDesc) == 72);

struct NICInfo {
  LxTimer gratuitousARPTimer;
  uint8_t arpControl;  // the ARP control bits last applied
  uint32_t gratuitousARPEvent;
  // The current address and gateway change on the commit event's thread while RMCP threads and the
  // gratuitous ARP task read them.
  std::atomic<uint32_t> currentIPv4;  // host order; 0 = no address yet
  uint8_t ipv6Address[kIPv6AddressBytes];
  uint16_t ipv6PrefixLength;
  std::atomic<uint32_t> currentGateway;  // host order
  uint32_t dhcpAddress;
  uint32_t dhcpMask;
  uint32_t dhcpGateway;
};

// Indexed by LAN device index.
extern LANAbsIfDesc* G_psLANAbsIfDescTable;
extern NICInfo* G_asNICInfo;
