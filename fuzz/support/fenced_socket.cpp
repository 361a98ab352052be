// The fenced SOCK_SEQPACKET client.
#include "support/fenced_socket.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kRetry = std::chrono::milliseconds(20);
// Long enough for a request that waits on a bus or a bridged answer; past it the firmware is taken as hung.
constexpr int kAnswerLimitMs = 20000;

}  // namespace

FencedSocket::FencedSocket(const std::string& name, Bytes probe, IsProbeAnswer isProbeAnswer)
    : name_(name), probe_(std::move(probe)), isProbeAnswer_(std::move(isProbeAnswer)) {
  const std::string path = "/state/" + name;
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  for (;;) {
    client_ = std::make_unique<SeqpacketClient>(path);
    if (client_->Connected()) break;
    if (std::chrono::steady_clock::now() > deadline) StackStoppedAnswering(name_.c_str());
    std::this_thread::sleep_for(kRetry);
  }
  Exchange({});
}

void FencedSocket::Exchange(const Bytes& input) {
  if (!input.empty()) client_->Send(input);
  if (!client_->Send(probe_)) {
    const std::string what = name_ + ": the probe could not be sent: " + std::strerror(errno);
    StackStoppedAnswering(what.c_str());
  }
  for (;;) {
    const std::optional<Bytes> answer = client_->Receive(kAnswerLimitMs);
    if (!answer) StackStoppedAnswering(name_.c_str());
    if (isProbeAnswer_(*answer)) return;
  }
}
