// A console's end of an RMCP+ session with cipher suite 17 or 18: RAKP-HMAC-SHA256 to log in, HMAC-SHA256-128
// on every packet, AES-CBC-128 (17) or xRC4-128 (18) on every payload. Requests are built and answers read apart from
// the exchange, so that a measurement can build its datagrams before the clock starts and read the answers after it
// stops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ipmistack/command.h"
#include "measure.h"

namespace bench {

inline constexpr uint8_t kCmdGetDeviceId = 0x01;

struct Answer {
  uint8_t sequence = 0;  // the request's IPMI sequence number
  uint8_t code = 0;
  Bytes data;
};

enum class Confidentiality : uint8_t { kAesCbc128 = 1, kXrc4_128 = 2 };

class PlusSession {
 public:
  // fd: a UDP socket connected to the BMC's RMCP port.
  explicit PlusSession(int fd, Confidentiality confidentiality = Confidentiality::kAesCbc128)
      : fd_(fd), confidentiality_(confidentiality) {}
  ~PlusSession();
  PlusSession(const PlusSession&) = delete;
  PlusSession& operator=(const PlusSession&) = delete;

  // Open Session, RAKP 1 to 4 as an administrator; false when any step is refused.
  bool Open(const std::string& user, const std::string& password);
  // Close Session; true when the BMC answered 00h.
  bool Close();

  // The datagram of the next request of the session.
  Bytes Request(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data = {});
  // The answer a datagram carries, when it is this session's, authentic and decrypts. With xRC4 the answers
  // must be read in the order they came.
  std::optional<Answer> Read(std::span<const uint8_t> datagram);
  // Request and answer in one; nothing when no valid answer comes within timeoutMs.
  std::optional<Answer> Call(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data = {}, int timeoutMs = kAnswerMs);

 private:
  std::optional<Bytes> Exchange(uint8_t payloadType, std::span<const uint8_t> payload, uint8_t answerType);
  bool OpenSession();
  bool Rakp(const std::string& user, const std::string& password);
  Bytes Encrypt(std::span<const uint8_t> plain);
  std::optional<Bytes> Decrypt(std::span<const uint8_t> payload);

  // One direction of xRC4: its data offset and its RC4 state, kept from one payload to the next.
  struct Xrc4 {
    uint32_t offset = 0;
    uint8_t s[256] = {};
    uint8_t i = 0;
    uint8_t j = 0;
    void Key(const uint8_t (&k2)[16], std::span<const uint8_t> random);
    void Apply(uint8_t* data, size_t length);
  };

  int fd_;
  Confidentiality confidentiality_;
  Xrc4 outbound_;
  Xrc4 inbound_;
  uint32_t consoleId_ = 0;
  uint32_t bmcId_ = 0;
  uint32_t sequence_ = 0;
  uint8_t ipmiSequence_ = 0;
  uint8_t k1_[32] = {};
  uint8_t aesKey_[16] = {};
};

}  // namespace bench
