// A remote console on the board's LAN channel, inside the sandbox's network: UDP datagrams to the channel's
// RMCP port, and a presence ping whose pong shows that everything sent before it has been handled.
#pragma once

#include <optional>

#include "support/firmware.h"

inline constexpr uint8_t kRmcpClassIpmi = 0x07;

class LanConsole {
 public:
  // Opens the console's socket and waits until the channel answers a ping.
  LanConsole();
  ~LanConsole();
  LanConsole(const LanConsole&) = delete;
  LanConsole& operator=(const LanConsole&) = delete;

  // The whole datagram, RMCP header included.
  void Send(const Bytes& datagram) const;
  // The RMCP header for an IPMI class message with no acknowledgement, then the bytes.
  void SendIpmi(const Bytes& afterHeader) const;
  // The next datagram within the wait, or nothing.
  std::optional<Bytes> Receive(int waitMs) const;
  // Pings and drops every datagram until the pong: the receive thread has handled all sent before.
  void Settle() const;

 private:
  bool Ping(int waitMs) const;
  int fd_ = -1;
  mutable uint8_t tag_ = 0;
};
