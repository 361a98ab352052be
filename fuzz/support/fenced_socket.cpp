// The fenced SOCK_SEQPACKET client.
#include "support/fenced_socket.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kRetry = std::chrono::milliseconds(20);
// Long enough for a request that waits on a bus or a bridged answer; past it the firmware is taken as hung.
constexpr int kAnswerLimitMs = 20000;
constexpr int kFirstWaitMs = 1000;
// Between nudges the client waits this long for an answer.
constexpr auto kNudgeEvery = std::chrono::microseconds(200);

}  // namespace

FencedSocket::FencedSocket(const std::string& name, Bytes probe, IsProbeAnswer isProbeAnswer, Nudge nudge)
    : name_(name), probe_(std::move(probe)), isProbeAnswer_(std::move(isProbeAnswer)), nudge_(std::move(nudge)) {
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
  // An answer may rightly go missing (the mailbox matches answers to its oldest pending request of the same
  // sequence byte and command, which can be one whose sender asked for none), so the probe is sent again
  // after waits that double; only a firmware silent for all of them has stopped answering.
  for (int wait = kFirstWaitMs, spent = 0; spent < kAnswerLimitMs; spent += wait, wait *= 2) {
    if (!client_->Send(probe_)) {
      const std::string what = name_ + ": the probe could not be sent: " + std::strerror(errno);
      StackStoppedAnswering(what.c_str());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      std::optional<Bytes> answer;
      if (nudge_) {
        nudge_();
        answer = client_->ReceiveWithin(std::min<std::chrono::microseconds>(kNudgeEvery, left));
        if (!answer) continue;
      } else {
        answer = client_->Receive(static_cast<int>(left.count()));
        if (!answer) break;
      }
      if (isProbeAnswer_(*answer)) return;
    }
  }
  StackStoppedAnswering(name_.c_str());
}
