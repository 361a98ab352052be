// The serial line of the fuzz programs.
#include "support/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ipmistack/command.h"
#include "support/kcs_request.h"

namespace {

constexpr const char* kLinePath = "/state/serial";
constexpr auto kOpenLimit = std::chrono::seconds(30);
constexpr auto kRetry = std::chrono::milliseconds(20);
constexpr uint8_t kSetSerialConfig = 0x10;
constexpr uint8_t kSetSerialMux = 0x12;
constexpr uint8_t kSerialChannel = 2;
constexpr uint8_t kParamConnectionMode = 3;
constexpr uint8_t kMuxRequestController = 2;

}  // namespace

SerialLine::SerialLine() {
  const auto deadline = std::chrono::steady_clock::now() + kOpenLimit;
  while ((fd_ = open(kLinePath, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0) {
    if (std::chrono::steady_clock::now() > deadline) StackStoppedAnswering("serial line");
    std::this_thread::sleep_for(kRetry);
  }
  termios raw{};
  tcgetattr(fd_, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd_, TCSANOW, &raw);
}

void SerialLine::Write(const Bytes& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 100);
  }
}

bool SerialLine::ReadUntil(const Until& until, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (until(received_)) {
      received_.clear();
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      received_.clear();
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
    uint8_t chunk[512];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) received_.insert(received_.end(), chunk, chunk + n);
  }
}

bool SerialLine::Probe(const Bytes& probe, const Until& until, int waitMs) {
  constexpr int kFirstWaitMs = 200;
  for (int wait = kFirstWaitMs, spent = 0; spent < waitMs; spent += wait, wait *= 2) {
    Write(probe);
    if (ReadUntil(until, wait)) return true;
  }
  return false;
}

bool SetSerialConnectionMode(uint8_t mode) {
  const std::optional<Bytes> answer =
      KcsRequest(kNetFnTransport, kSetSerialConfig, {kSerialChannel, kParamConnectionMode, mode});
  return answer && (*answer)[0] == kCcOk;
}

bool ReturnSerialMuxToController() {
  const std::optional<Bytes> answer =
      KcsRequest(kNetFnTransport, kSetSerialMux, {kSerialChannel, kMuxRequestController});
  return answer && (*answer)[0] == kCcOk;
}
