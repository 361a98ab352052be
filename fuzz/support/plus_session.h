// The console's half of an RMCP+ session with cipher suite 3 (RAKP-HMAC-SHA1, HMAC-SHA1-96, AES-CBC-128),
// computed here with OpenSSL: the login as the administrator, and datagrams wrapped in the session's header,
// encryption and integrity code.
#pragma once

#include <array>
#include <optional>

#include "support/lan_console.h"

inline constexpr uint8_t kPayloadIpmi = 0x00;

class PlusSession {
 public:
  explicit PlusSession(const LanConsole& console) : console_(console) {}

  // Open Session, RAKP 1 to 4 as the administrator; true when the session is active.
  bool Open();
  // Sends the payload in the session, encrypted and signed, with the next sequence number.
  void Send(uint8_t payloadType, const Bytes& payload);
  // The decrypted payload of the next good datagram of the session within the wait, or nothing.
  std::optional<Bytes> Receive(int waitMs);

 private:
  std::optional<Bytes> Setup(uint8_t payloadType, const Bytes& payload, uint8_t answerType);
  const LanConsole& console_;
  uint32_t consoleSessionId_ = 0x46555A5A;
  uint32_t bmcSessionId_ = 0;
  uint32_t sequence_ = 0;
  uint8_t tag_ = 0;
  Bytes k1_;
  Bytes k2_;
};
