// The serial configuration's test program: a board of two serial ports whose UART driver records its calls,
// an NVRAM in memory, the mux service and the serial channel started on them once for the program.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_channel.h"
#include "serial/serial_config.h"

inline constexpr uint8_t kPorts = 2;
// Channel IDs of the test's channel table.
inline constexpr uint8_t kKcsChannelId = 0;
inline constexpr uint8_t kSerialChannelId = 1;  // port 0
inline constexpr uint8_t kLanChannelId = 2;
inline constexpr uint8_t kSecondSerialChannelId = 3;  // port 1

// What the UART driver was asked, in order ("baud 0 7", "disable 1 0", ...), how the ports present
// themselves, and the calls that fail.
struct UartDouble {
  std::vector<std::string> calls;
  uint8_t flowControl[kPorts] = {0, 0};
  uint8_t multiplexable[kPorts] = {1, 1};
  uint32_t param51Result = 0;
  uint32_t setModeResult = 0;
  std::string line;               // the next frame or line the driver hands over, once
  std::vector<std::string> sent;  // what the channel sent on the line
};
extern UartDouble g_uart;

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
  SerChannelInst* Instance(uint8_t port) { return SerGetInstanceByDevID(port); }
};
