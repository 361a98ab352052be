// The serial-session tests' world: a channel table with the serial channel at ID 1 and a system interface, the
// request queue, the user table over the security manager with two users, and one single-session record bound
// to the serial channel whose answers are recorded in place of the line.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ipmistack/records.h"
#include "serial/single_session.h"

inline constexpr uint8_t kSerialId = 1;
inline constexpr uint8_t kSerialInstance = 0;
inline constexpr uint8_t kAliceId = 3;  // administrator on the serial channel
inline constexpr uint8_t kBobId = 4;    // user, straight password only at user level
inline constexpr char kAliceName[] = "alice";
inline constexpr char kAlicePassword[] = "alice-secret";
inline constexpr char kBobName[] = "bob";
inline constexpr char kBobPassword[] = "bob-secret";
// The session ID of the serial session: FFh, FFh, instance, channel ID.
inline constexpr std::array<uint8_t, 4> kSessionId{0xFF, 0xFF, kSerialInstance, kSerialId};

using Bytes = std::vector<uint8_t>;

class SerialSessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Hands a request to the session layer as the receive path does (the session's privilege stamped in) and
  // returns the answer's completion code and data, or nothing when no answer was sent.
  static std::optional<Bytes> Send(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t lun = 0);
  static Bytes Name16(const std::string& name);
  static Bytes Password16(const std::string& password);
  // A typed terminal-mode password: 20 bytes, zero-padded.
  static Bytes Password20(const std::string& password);
  // Get Session Challenge, then Activate Session with the code a client computes; the Activate answer.
  static std::optional<Bytes> Login(const std::string& name, const std::string& password, uint8_t authType,
                                    uint8_t privilege);
  static std::optional<Bytes> Challenge(const std::string& name, uint8_t authType);
  // Activate Session with the given 16-byte code.
  static std::optional<Bytes> Activate(uint8_t authType, uint8_t privilege, const Bytes& code);
  // The code a client computes for a challenge: the password itself, or MD5 over password, ID, challenge, password.
  static Bytes ClientCode(uint8_t authType, const std::string& password, const Bytes& challengeAnswer);

  static SingleSessRecord& Record();
  static uint8_t SerialFailures(uint8_t userId);
  static bool SerialLocked(uint8_t userId);
};
