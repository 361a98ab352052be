// A console's end of an RMCP+ session with cipher suite 17: RAKP-HMAC-SHA256 to log in, HMAC-SHA256-128 on
// every packet, AES-CBC-128 on every payload. Requests are built and answers read apart from the exchange, so
// that a measurement can build its datagrams before the clock starts and read the answers after it stops.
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

class PlusSession {
 public:
  // fd: a UDP socket connected to the BMC's RMCP port.
  explicit PlusSession(int fd) : fd_(fd) {}
  ~PlusSession();
  PlusSession(const PlusSession&) = delete;
  PlusSession& operator=(const PlusSession&) = delete;

  // Open Session, RAKP 1 to 4 as an administrator; false when any step is refused.
  bool Open(const std::string& user, const std::string& password);
  // Close Session; true when the BMC answered 00h.
  bool Close();

  // The datagram of the next request of the session.
  Bytes Request(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data = {});
  // The answer a datagram carries, when it is this session's, authentic and decrypts.
  std::optional<Answer> Read(std::span<const uint8_t> datagram) const;
  // Request and answer in one; nothing when no valid answer comes within timeoutMs.
  std::optional<Answer> Call(uint8_t netFn, uint8_t cmd, std::span<const uint8_t> data = {}, int timeoutMs = kAnswerMs);

 private:
  std::optional<Bytes> Exchange(uint8_t payloadType, std::span<const uint8_t> payload, uint8_t answerType);
  bool OpenSession();
  bool Rakp(const std::string& user, const std::string& password);

  int fd_;
  uint32_t consoleId_ = 0;
  uint32_t bmcId_ = 0;
  uint32_t sequence_ = 0;
  uint8_t ipmiSequence_ = 0;
  uint8_t k1_[32] = {};
  uint8_t aesKey_[16] = {};
};

}  // namespace bench
