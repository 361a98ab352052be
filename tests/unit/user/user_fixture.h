// The user tests run over a channel table with two LAN channels (IDs 1 and 3), a serial channel (ID 4) and a
// system interface (ID 15), an NVRAM in memory holding the user record alone, the OS layer, and the board's
// security manager over this program's scratch state folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/security_manager.h"
#include "support/memory_nvram.h"
#include "user/user_info.h"

inline constexpr uint8_t kLanChannel = 1;
inline constexpr uint8_t kSecondLanChannel = 3;
inline constexpr uint8_t kSerialChannel = 4;
inline constexpr uint8_t kSystemChannel = 15;

class UserTest : public ::testing::Test {
 protected:
  // A fresh NVRAM and user table; the accounts of the store stay between tests unless a test writes them.
  void SetUp() override;
  void TearDown() override;

  // Stores an account in the security manager (enabled, the given roles) and reloads the table.
  static void PutAccount(uint8_t userId, const std::string& name, const std::string& password, uint32_t roles,
                         uint8_t enabled = 1);
  static void Reload();
  static UserRecord& Record(uint8_t userId) { return G_sUserTable.records[userId - 1]; }
  // Runs a data-access code on the given channel (system interface by default: a session-less handle).
  static uint32_t Access(uint16_t code, void* in, void* out, uint8_t channel = kSystemChannel);
};
