// The LAN world of the session and RMCP tests: a channel table with three LAN channels, their interface
// records on loopback, the session service started as the host starts it, a console socket, and recording
// stand-ins for the layers beneath the session service that are built elsewhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "network/lan_channels.h"
#include "session/session_table.h"

inline constexpr uint8_t kChannelMain = 1;     // device 0, opened at start
inline constexpr uint8_t kChannelLate = 2;     // device 1, no IPv4 address until a test gives it one
inline constexpr uint8_t kChannelSpare = 3;    // device 2, for creation tests
inline constexpr uint32_t kLoopbackIPv4 = 0x7F000001;
inline constexpr uint16_t kPortOf[3] = {16230, 16231, 16232};

// What the layers beneath the session service were handed.
struct LayerCall {
  char layer;  // '5' for v1.5, '2' for RMCP+
  uint8_t channelId;
  std::vector<uint8_t> bytes;  // after the RMCP header
  UDPPeerAddress peer;
};

class LayerLog {
 public:
  static LayerLog& Instance();
  void Add(LayerCall call);
  void Clear();
  std::vector<LayerCall> Calls();
  // Waits until at least n calls were recorded.
  bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(3));

 private:
  std::mutex mutex_;
  std::vector<LayerCall> calls_;
};

// Brings up the OS layer, the session events and their task, RMCP and the session service once per program,
// and creates the main channel's service. Then every test finds the main channel open on kPortOf[0].
void StartLanWorld();
// Device records of the three LAN devices (loopback, the late one without an address).
void SetDeviceIPv4(uint8_t devId, uint32_t hostOrder);
// Host-provided memory for one more table (lives until the process ends).
void* NewTableMemory();

// A UDP console on 127.0.0.1.
class Console {
 public:
  Console();
  ~Console();
  void SendTo(uint16_t port, const std::vector<uint8_t>& datagram) const;
  // The next datagram within the limit, or nothing.
  std::optional<std::vector<uint8_t>> Receive(std::chrono::milliseconds limit = std::chrono::milliseconds(500)) const;
  uint16_t Port() const;

 private:
  int fd_ = -1;
};

// Frees every slot of a table and its timers (test hygiene between cases), under the semaphore.
void ResetSlots(SessionTable& table);
// Makes active slot k an RMCP+ session in state FFh with a recognisable ID.
void MakeActiveV20(SessionTable& table, uint8_t k, uint8_t counter);
