// The LAN world of the session and RMCP tests: a channel table with three LAN channels, their interface
// records on loopback, the session service started as the host starts it, a console socket, and the host LAN
// channel's send operation, which refuses every message.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "network/lan_channels.h"
#include "session/session_table.h"

inline constexpr uint8_t kChannelMain = 1;   // device 0, opened at start
inline constexpr uint8_t kChannelLate = 2;   // device 1, no IPv4 address until a test gives it one
inline constexpr uint8_t kChannelSpare = 3;  // device 2, for creation tests
inline constexpr uint8_t kChannelIPv6 = 4;   // device 3, IPv6 only on the any-address
inline constexpr uint32_t kLoopbackIPv4 = 0x7F000001;
inline constexpr uint16_t kPortOf[4] = {16230, 16231, 16232, 16233};

// What the layers beneath the session service were handed.

// Brings up the OS layer, the session events and their task, RMCP and the session service once per program,
// and creates the main channel's service. Then every test finds the main channel open on kPortOf[0].
void StartLanWorld();
// Device records of the three LAN devices (loopback, the late one without an address).
void SetDeviceIPv4(uint8_t devId, uint32_t hostOrder);
// Host-provided memory for one more table (lives until the process ends).
void* NewTableMemory();

// How long a barrier's pong is awaited. It comes back as soon as everything sent before it has been handled,
// so the wait only bounds a broken run and is long enough for a loaded machine.
inline constexpr std::chrono::milliseconds kBarrierWait{10000};

// A UDP console on 127.0.0.1, or on ::1.
class Console {
 public:
  explicit Console(bool v6 = false);
  ~Console();
  void SendTo(uint16_t port, const std::vector<uint8_t>& datagram) const;
  // The next datagram within the limit, or nothing.
  std::optional<std::vector<uint8_t>> Receive(std::chrono::milliseconds limit = std::chrono::milliseconds(500)) const;
  uint16_t Port() const;
  // Sends the datagram to the port, then an ASF ping as a barrier: the replies that came before its pong.
  std::vector<std::vector<uint8_t>> RepliesTo(uint16_t port, const std::vector<uint8_t>& datagram) const;

 private:
  int fd_ = -1;
  bool v6_ = false;
};

// Frees every slot of a table and its timers (test hygiene between cases), under the semaphore.
void ResetSlots(SessionTable& table);
// Makes active slot k an RMCP+ session in state FFh with a recognisable ID.
void MakeActiveV20(SessionTable& table, uint8_t k, uint8_t counter);
