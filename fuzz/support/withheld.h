// Requests that the session targets do not send inside their session: they would end the program's own
// session or its way back in (its account, its channel's access, address and line settings). The commands
// target sends them all, from the system interface.
#pragma once

#include <cstdint>

struct WithheldRequest {
  uint8_t netFn;
  uint8_t cmd;
};
inline constexpr WithheldRequest kWithheldRequests[] = {
    {0x06, 0x3C},  // Close Session
    {0x06, 0x40},  // Set Channel Access
    {0x06, 0x43},  // Set User Access
    {0x06, 0x45},  // Set User Name
    {0x06, 0x47},  // Set User Password
    {0x0C, 0x01},  // Set LAN Configuration Parameters
    {0x0C, 0x10},  // Set Serial/Modem Configuration
    {0x0C, 0x12},  // Set Serial/Modem Mux
};

constexpr bool IsWithheldRequest(uint8_t netFn, uint8_t cmd) {
  for (const WithheldRequest& w : kWithheldRequests) {
    if (w.netFn == (netFn & 0x3E) && w.cmd == cmd) return true;
  }
  return false;
}
