// The LAN command tests run over a channel table with a KCS channel and two LAN channels (devices 0 and 1),
// the LAN IP configuration's records over an NVRAM in memory, the board's network manager, the OEM LAN
// parameters and, behind them in the LAN configuration chain, a scripted handler that stands for the IPv4,
// IPv6 and alerting handlers and records what reached it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ipmistack/records.h"
#include "network/lan_cfg_access.h"

inline constexpr uint8_t kKcsChannelId = 2;
inline constexpr uint8_t kLanChannelId = 3;  // device 0, channel number 1
inline constexpr uint8_t kLanChannelNumber = 1;
// Device 1, channel number 7: the second LAN channel, which can be the chassis manager's management port.
inline constexpr uint8_t kSecondLanChannelId = 5;
inline constexpr uint8_t kSecondLanChannelNumber = 7;
inline constexpr uint8_t kKcsChannelNumber = 0x0F;
inline constexpr uint8_t kLanHandle = kLanChannelId << 4;
inline constexpr uint8_t kKcsHandle = kKcsChannelId << 4;

// What the scripted handler answers and what reached it.
struct ScriptedHandler {
  uint32_t result = 7;
  LANCfgAccessResponse response{};
  int calls = 0;
  uint16_t lastCode = 0;
  LANCfgAccessRequest last{};
};
extern ScriptedHandler g_handler;

struct Answer {
  uint8_t code;
  std::vector<uint8_t> data;
};

class LanCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Nothing staged stays behind: the delayed apply of every device is stopped and its records emptied.
  void TearDown() override;

 public:
  // Each command as the dispatcher calls it, from the KCS channel unless a handle is given.
  static Answer Set(std::initializer_list<uint8_t> data, uint8_t handle = kKcsHandle);
  static Answer Get(std::initializer_list<uint8_t> data, uint8_t handle = kKcsHandle);
  static Answer Suspend(std::initializer_list<uint8_t> data);
  static Answer Statistics(std::initializer_list<uint8_t> data);
};

// Sets an environment variable (or unsets it, for nullopt) for the life of the guard.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};
