// The RMCP+ tests' world: the session service on loopback with this program's real RMCP+ layer, session setup,
// cipher-suite manager and payload manager, a user table over the board's security manager, and a console
// that computes the RAKP exchange and the session keys on its own, with OpenSSL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unit/session/lan_world.h"

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kAdminId = 2;
inline constexpr char kAdminName[] = "alice";
inline constexpr char kAdminPassword[] = "s3cret-pw";
// Users that bear the name the setup treats specially: one disabled, one without access on the channel.
inline constexpr uint8_t kReservedDisabledId = 3;
inline constexpr char kReservedDisabledName[] = "CYPPGJLHHC01";
inline constexpr uint8_t kReservedNoAccessId = 4;
inline constexpr char kReservedNoAccessName[] = "CYPPGJLHHC02";
inline constexpr char kReservedPassword[] = "reserved-pw";

// Brings the world up once: accounts, the channel's access and its cipher-suite privilege table.
void StartRakpWorld();

// One RMCP+ datagram as received (after the RMCP header).
struct PlusDatagram {
  uint8_t payloadType;
  uint32_t sessionId;
  uint32_t sequence;
  Bytes payload;
  Bytes whole;
};

// The console's side of an RMCP+ login with HMAC-SHA1 authentication.
class PlusConsole {
 public:
  // Sends a session-less setup message of the given payload type.
  void SendSetup(uint8_t payloadType, const Bytes& payload);
  // Sends a datagram after the RMCP header as it stands.
  void SendRaw(const Bytes& afterRmcpHeader);
  std::optional<PlusDatagram> Receive();
  // Everything sent before has been handled and nothing was answered.
  bool Settled();

  // Open Session Request for the given algorithms and role; the answer's status, or nothing.
  std::optional<uint8_t> Open(uint8_t role, uint8_t auth, uint8_t integrity, uint8_t conf);
  // RAKP 1 for the name at the role byte; the RAKP 2 status, or nothing. A good RAKP 2 sets the BMC random
  // and GUID, and its code is checked against the password given here.
  std::optional<uint8_t> Rakp1(const std::string& name, uint8_t role, const std::string& password);
  // RAKP 3 with the status and the console's code (computed with the password unless told otherwise); the
  // RAKP 4 status, or nothing. A good RAKP 4 derives SIK and K1 and checks the integrity check value.
  std::optional<uint8_t> Rakp3(uint8_t status, const std::string& password, bool sendCode = true);
  // A full login as the administrator with suite 2 (HMAC-SHA1, HMAC-SHA1-96, no confidentiality).
  bool Login();
  // An authenticated IPMI request within the session, with the next sequence number unless one is given.
  void SendInSession(const Bytes& ipmb, std::optional<uint32_t> sequence = {}, bool corrupt = false);
  // The IPMB response of an authenticated reply within the session; its trailer is verified with K1.
  std::optional<Bytes> ReceiveInSession();

  bool rakp2CodeMatched = false;
  bool rakp4IcvMatched = false;
  uint32_t bmcSessionId = 0;
  uint8_t maxPrivilege = 0;

 private:
  Bytes UserPart() const;
  Console console_;
  uint32_t consoleSessionId_ = 0x0A0B0C0D;
  uint8_t tag_ = 0;
  std::array<uint8_t, 16> consoleRandom_{};
  std::array<uint8_t, 16> bmcRandom_{};
  std::array<uint8_t, 16> guid_{};
  std::string name_;
  uint8_t role_ = 0;
  Bytes sik_;
  Bytes k1_;
  uint32_t sequence_ = 0;
};

// An IPMB request from the console (software ID 81h) to the BMC (20h).
Bytes IpmbRequest(uint8_t netFn, uint8_t cmd, const Bytes& data);
