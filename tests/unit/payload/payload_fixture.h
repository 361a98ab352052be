// The payload tests' world: a channel table with two LAN channels (one of them disabled by a test), session
// tables published for them, and a data-access handler that records what the payload commands asked.
#pragma once

#include <cstdint>
#include <vector>

#include "ipmistack/records.h"

inline constexpr uint8_t kLanChannel = 1;        // channel number 1
inline constexpr uint8_t kSecondLanChannel = 2;  // channel number 2
inline constexpr uint8_t kKcsChannel = 15;

// One data-access request that reached the recording handler.
struct AccessCall {
  uint8_t channelId;
  uint16_t code;
  std::vector<uint8_t> request;
};

class AccessRecorder {
 public:
  static AccessRecorder& Instance();
  void Reset();
  std::vector<AccessCall> calls;
  // What the handler does: its result, and the bytes it writes into the response record.
  uint32_t result = 7;
  std::vector<uint8_t> response;
  // Codes it answers; all others go on down the chain.
  std::vector<uint16_t> codes;
};

// A request from a session on the LAN channel.
IPMIMsg LanRequest(uint8_t cmd, std::vector<uint8_t> data, uint8_t slot = 1);
