// Stand-ins for the calls of the LAN configuration adapter and the ARP control that the handler makes, each
// doing what the real one does on a started network. They are weak: where the library holds the adapter's own
// definitions, those are used instead.
#include <cstring>

#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "network/lan_records.h"

#define STAND_IN __attribute__((weak))

STAND_IN uint32_t NetIsIPAddrValid(const uint8_t address[4]) {
  constexpr uint8_t kLoopbackNet = 127;
  constexpr uint8_t kMulticastStart = 224;
  return address[0] != kLoopbackNet && address[0] < kMulticastStart ? 1 : 0;
}

// Contiguous masks only, 0.0.0.0 and 255.255.255.255 excluded.
STAND_IN uint32_t NetMaskIsValid(const uint8_t mask[4]) {
  const uint32_t value = static_cast<uint32_t>(mask[0]) << 24 | static_cast<uint32_t>(mask[1]) << 16 |
                         static_cast<uint32_t>(mask[2]) << 8 | mask[3];
  if (value == 0 || value == 0xFFFFFFFFu) return 0;
  return ((~value + 1) & ~value) == 0 ? 1 : 0;
}

STAND_IN uint32_t NetSetIPV4Header(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }

STAND_IN uint32_t NetGetIPV4Header(void) { return 0; }

STAND_IN uint32_t NetGatewayMACAddrSet(uint8_t, const uint8_t[6]) { return 0; }

STAND_IN uint32_t ARPSetBMCARPControl(uint8_t devId, uint8_t bits) {
  G_asNICInfo[devId].arpControl = bits;
  return 0;
}
