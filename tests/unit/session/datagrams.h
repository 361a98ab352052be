// RMCP datagrams as a console builds them, and a barrier that proves the receive thread has handled
// everything sent before it.
#pragma once

#include <cstdint>
#include <vector>

#include "unit/session/lan_world.h"

inline std::vector<uint8_t> RmcpDatagram(uint8_t sequence, uint8_t rmcpClass, std::vector<uint8_t> body) {
  std::vector<uint8_t> out{0x06, 0x00, sequence, rmcpClass};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<uint8_t> AsfPing(uint8_t tag, uint8_t sequence = 0xFF) {
  return RmcpDatagram(sequence, 0x06, {0x00, 0x00, 0x11, 0xBE, 0x80, tag, 0x00, 0x00});
}

// One receive thread handles a socket's datagrams in order: once the pong of a ping sent last is back,
// everything sent before it has been through the session service.
inline bool Barrier(const Console& console, uint16_t port) {
  constexpr uint8_t kBarrierTag = 0x5B;
  console.SendTo(port, AsfPing(kBarrierTag));
  for (int i = 0; i < 8; ++i) {
    const auto reply = console.Receive(std::chrono::milliseconds(1000));
    if (!reply) return false;
    if (reply->size() == 28 && (*reply)[8] == 0x40 && (*reply)[9] == kBarrierTag) return true;
  }
  return false;
}
