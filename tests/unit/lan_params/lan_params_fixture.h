// The LAN parameter tests run the data-access handler over a channel table with a KCS channel (2) and two LAN
// channels (3 and 5: devices 0 and 1), the LAN IP configuration record in a memory NVRAM, and the board's
// network manager: device 0 is served on its interface 1, device 1 on interface 2, which is disabled, so that
// device 1 has no usable interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "network/lan_cfg_access.h"
#include "platform/network_manager.h"
#include "support/memory_nvram.h"

inline constexpr uint8_t kKcsChannel = 2;
inline constexpr uint8_t kLanChannel = 3;      // device 0
inline constexpr uint8_t kNoIfLanChannel = 5;  // device 1
inline constexpr uint8_t kRequesterHandle = kKcsChannel << 4;

struct Exchange {
  uint32_t result;
  LANCfgAccessResponse response;
  uint8_t Cc() const { return response.completionCode; }
};

class LanParamsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static Exchange Set(uint8_t channel, uint8_t parameter, std::initializer_list<uint8_t> data);
  static Exchange Get(uint8_t channel, uint8_t parameter, uint8_t setSelector = 0, uint8_t block = 0,
                      uint8_t control = 0);
  static Exchange Suspend(uint8_t channel, uint8_t bits);
  // Device 0's interface as the manager now has it.
  static NetIfConfig Interface();
  // Commits a record to interface 1 through the manager, as another channel would.
  static void CommitInterface(void (*change)(NetIfConfig&));
  // Loads every device again from the NVRAM, over zeroed records.
  static void Reload();
};
