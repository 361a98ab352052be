// The channel tests run over a channel table of their own: the controller's rows, each with recording
// driver operations in place of the channel modules, and row 1 driving a buffered-output state machine.
// Defined here, it takes the place of the library's table file at link time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "channel/buffered_output.h"
#include "ipmistack/records.h"
#include "support/request_message.h"
#include "support/wait_until.h"

// Row IDs of the table.
inline constexpr uint8_t kIpmbId = 0;
inline constexpr uint8_t kSerialId = 1;
inline constexpr uint8_t kKcsSmmId = 2;
inline constexpr uint8_t kLan01Id = 3;
inline constexpr uint8_t kMboxId = 4;
inline constexpr uint8_t kIpcId = 6;
inline constexpr uint8_t kKcsHostId = 7;
inline constexpr uint8_t kUndefinedId = 12;

// What the recording operations saw. Reset by every test that reads it.
struct OperationLog {
  struct Send {
    uint8_t channelId;
    uint8_t slot;
    uint8_t cmd;
    bool lockHeld;  // the channel's lock was taken while the operation ran
  };
  std::vector<Send> sends;
  std::vector<uint8_t> receives;
  std::vector<std::pair<uint8_t, uint8_t>> reports;       // channel ID, failed
  std::vector<std::pair<uint8_t, uint8_t>> expiries;      // channel ID, kind
  std::vector<std::pair<uint8_t, uint16_t>> rowAccesses;  // channel ID, code
  uint32_t sendResult = 0;
  uint32_t rowAccessResult = 7;
};
extern OperationLog g_ops;
void ResetOperationLog();

// The state machine behind row 1 ("Serial"), created once for the program.
extern ChannelBufOutputSM g_serialOutput;
extern std::atomic<uint32_t> g_serialTimeOuts;  // buffered-output expiries that reached the row

inline IPMIMsg MakeRequest(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data) {
  return RequestMessage(netFn, cmd, data);
}
