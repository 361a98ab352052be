// RMCP datagrams as a console builds them, and a barrier that proves the receive thread has handled
// everything sent before it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rmcp/rmcp.h"
#include "unit/session/lan_world.h"

inline std::vector<uint8_t> RmcpDatagram(uint8_t sequence, uint8_t rmcpClass, std::vector<uint8_t> body) {
  // Sized up front: GCC 12 at -O2 warns falsely about a vector grown from a short initializer list.
  std::vector<uint8_t> out(kRMCPHeaderBytes + body.size());
  out[0] = 0x06;
  out[2] = sequence;
  out[3] = rmcpClass;
  std::copy(body.begin(), body.end(), out.begin() + kRMCPHeaderBytes);
  return out;
}

// A session-less Get Channel Authentication Capabilities (this channel, administrator, with the v2.0 bit) as
// an IPMI message: both session layers answer it before any session exists.
inline std::vector<uint8_t> GetAuthCapMessage() { return {0x20, 0x18, 0xC8, 0x81, 0x00, 0x38, 0x8E, 0x04, 0xB5}; }

// The message in an IPMI v1.5 session header of the given authentication type, session 0.
inline std::vector<uint8_t> V15Sessionless(uint8_t authType, const std::vector<uint8_t>& message) {
  std::vector<uint8_t> out{authType, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(message.size())};
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

// The message as an unprotected IPMI payload (type 0) of the RMCP+ session format, session 0.
inline std::vector<uint8_t> RmcpPlusSessionless(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> out{0x06, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(message.size()), 0x00};
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

// True when the datagram is a session layer's answer to GetAuthCapMessage in the given session format
// (authentication type 06h: RMCP+).
inline bool IsAuthCapAnswer(const std::vector<uint8_t>& datagram, uint8_t authType) {
  const size_t message = authType == 0x06 ? 4 + 12 : 4 + 10;
  constexpr size_t kCommand = 5;
  return datagram.size() > message + kCommand + 1 && datagram[3] == 0x07 && datagram[4] == authType &&
         datagram[message + 1] == 0x1C && datagram[message + kCommand] == 0x38 &&
         datagram[message + kCommand + 1] == 0x00;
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
    const auto reply = console.Receive(kBarrierWait);
    if (!reply) return false;
    if (reply->size() == 28 && (*reply)[8] == 0x40 && (*reply)[9] == kBarrierTag) return true;
  }
  return false;
}
