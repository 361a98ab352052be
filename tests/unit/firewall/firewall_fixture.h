// The firewall tests run over a channel table of their own (the controller's rows with recording send
// operations, and LAN rows that narrow command support as the LAN channel does) and over an NVRAM in memory
// that holds the persistent storage with the firewall's record alone.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ipmistack/records.h"
#include "support/memory_nvram.h"

// Channel IDs of the table, and their IPMI channel numbers.
inline constexpr uint8_t kIpmbId = 0;
inline constexpr uint8_t kSerialId = 1;
inline constexpr uint8_t kLanId = 3;
inline constexpr uint8_t kKcsHostId = 7;
inline constexpr uint8_t kLanNumber = 0x01;
inline constexpr uint8_t kKcsHostNumber = 0x0F;
inline constexpr uint8_t kSerialNumber = 0x02;
inline constexpr uint8_t kIpmbNumber = 0x00;
inline constexpr uint8_t kChannelRows = 12;  // rows 0-11 exist

// What the channels saw and how their data access answers.
struct ChannelLog {
  std::vector<IPMIMsg> sent;
  uint32_t commandSupportResult = 0;  // of code 602h on the LAN rows: 0 answered, 7 declined, 8 busy
  std::vector<std::array<uint8_t, 2>> commandSupportRequests;
};
extern ChannelLog g_channels;

// The NVRAM behind the persistent storage.
inline MemoryNvram& g_nvram = g_memoryNvram;

IPMIMsg MakeRequest(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t channelId = kKcsHostId,
                    uint8_t privilege = 4);

// Starts persistent storage and the firewall over the current NVRAM bytes, as a start of the controller
// does, and registers a service for every existing channel.
class FirewallTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A start over the NVRAM as it is (fresh: all zeros).
  void Start();
  // The controller stops and starts again over the same NVRAM.
  void Restart();
  uint16_t RecordOffset() const;  // where the firewall record's data begins in the NVRAM

  struct Response {
    uint8_t cc;
    std::vector<uint8_t> data;
  };
  using Handler = uint8_t (*)(IPMIMsg*, uint8_t*, uint8_t*);
  static Response Call(Handler handler, IPMIMsg request);

 private:
  void Unregister();
};
