// Stand-ins for the calls of the LAN configuration adapter that the handler makes, so that its answers can be
// steered. They are weak: where the library holds the adapter's own definitions, those are used instead.
#include <cstring>

#include "lan_params_fixture.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"

AdapterDouble g_adapter;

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

STAND_IN uint32_t NetGetIPV4Header(void) { return g_adapter.headerGetResult; }

STAND_IN uint32_t NetGatewayMACAddrSet(uint8_t, const uint8_t mac[6]) {
  g_adapter.gatewayMAC.assign(mac, mac + 6);
  return g_adapter.gatewayMACResult;
}

STAND_IN uint32_t ARPSetBMCARPControl(uint8_t, uint8_t bits) {
  g_adapter.arpControlCalls.push_back(bits);
  return g_adapter.arpControlResult;
}
