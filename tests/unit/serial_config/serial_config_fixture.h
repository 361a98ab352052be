// The serial configuration's test program: a board of two serial ports whose UART driver records its calls,
// an NVRAM in memory, and a serial channel played by the test (serial_channel_double.cpp).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_channel.h"
#include "serial/serial_config.h"
#include "serial/serial_mux_glue.h"
#include "support/test_device_table.h"

inline constexpr uint8_t kPorts = 2;
// Channel IDs of the test's channel table.
inline constexpr uint8_t kKcsChannelId = 0;
inline constexpr uint8_t kSerialChannelId = 1;
inline constexpr uint8_t kLanChannelId = 2;

// The instances hold locks and queues, so they are set up field by field, never replaced.
extern std::array<SerChannelInst, kPorts> g_instances;

struct ChannelDouble {
  uint32_t modeSwitchResult = 0;
  uint8_t failingActivation = 0xFF;
  uint32_t activations = 0;
  std::vector<uint8_t> modeSwitches;
  std::vector<uint32_t> timeoutResets;
  uint32_t pingResets = 0;
  uint32_t muxResets = 0;
  uint8_t protocol = 1;  // of the serial channel; 9 in terminal mode
  std::vector<uint8_t> closedSessions;
  std::vector<std::pair<uint8_t, uint8_t>> privilegeLimits;
};
extern ChannelDouble g_channel;

// What the UART driver was asked, in order ("baud 0 7", "disable 1", ...), and how the ports present
// themselves.
struct UartDouble {
  std::vector<std::string> calls;
  uint8_t flowControl[kPorts] = {0, 0};
  uint8_t multiplexable[kPorts] = {1, 1};
  uint32_t param51Result = 0;
};
extern UartDouble g_uart;

// What the serial channel's row was asked for the mux codes, and what it answers.
struct MuxAccessDouble {
  uint32_t result = 0;
  SerMuxRequest mux{};
  SerMuxResponse muxAnswer{};
  SerRoutingMuxRequest routing{};
  SerRoutingMuxResponse routingAnswer{};
};
extern MuxAccessDouble g_muxAccess;

class SerialConfig : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A start of the board: storage found again, the area loaded and checked, the instances bound to it.
  void Boot();

  uint8_t Set(uint8_t port, uint8_t parameter, std::vector<uint8_t> data);
  // Completion code, then the data.
  std::pair<uint8_t, std::vector<uint8_t>> Get(uint8_t port, uint8_t parameter, uint8_t set = 0, uint8_t block = 0);
  // Every served parameter's data, in parameter order.
  std::vector<std::vector<uint8_t>> Snapshot(uint8_t port);
  SerChannelInst* Instance(uint8_t port) { return &g_instances[port]; }

  std::unique_ptr<TestDeviceTable> table_;
};
