// The v1.5 tests' world: the session service on loopback (the session tests' LAN world) with this program's
// real v1.5 layer, a user table over the board's security manager holding one administrator, and a console
// that speaks IPMI v1.5 as a remote manager does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unit/session/lan_world.h"

inline constexpr uint8_t kAdminId = 2;
inline constexpr char kAdminName[] = "alice";
inline constexpr char kAdminPassword[] = "s3cret-pw";
inline constexpr uint8_t kAuthNone = 0;
inline constexpr uint8_t kAuthMd5 = 2;
inline constexpr uint8_t kAuthPassword = 4;

using SessionId = std::array<uint8_t, 4>;
using Bytes = std::vector<uint8_t>;

// Brings the world up once and gives the administrator its account, access and the channel's enables.
void StartV15World();
// Numbered software messages the platform was handed (message numbers, in order).
std::vector<uint32_t> SoftwareMessages();
void ClearSoftwareMessages();

// The authentication code a console computes: MD5(password, session ID, message, sequence, password), or the
// padded password itself.
std::array<uint8_t, 16> ConsoleAuthCode(uint8_t authType, const std::string& password, const SessionId& id,
                                        const Bytes& message, uint32_t sequence);

// An IPMB request from the console (software ID 81h) to the BMC (20h).
Bytes IpmbRequest(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t rqSeq = 1, uint8_t rqLun = 0);

struct V15Reply {
  uint8_t authType;
  uint32_t sequence;
  SessionId sessionId;
  std::array<uint8_t, 16> authCode;
  Bytes message;  // the IPMB response
  uint8_t cmd() const { return message.at(5); }
  uint8_t cc() const { return message.at(6); }
  Bytes data() const { return Bytes(message.begin() + 7, message.end() - 1); }
};

class V15Console {
 public:
  // Sends one v1.5 datagram; the code is computed with the password unless one is given.
  void Send(uint8_t authType, uint32_t sequence, const SessionId& id, const Bytes& message,
            const std::string& password = kAdminPassword, const std::optional<std::array<uint8_t, 16>>& code = {});
  void SendRaw(const Bytes& afterRmcpHeader);
  std::optional<V15Reply> Receive();
  // Everything sent before has been handled; false when it was answered with anything but the barrier.
  bool Settled();
  Console& Raw() { return console_; }

 private:
  Console console_;
};
