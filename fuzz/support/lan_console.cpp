// The LAN console of the fuzz programs.
#include "support/lan_console.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// The board's LAN channel 1: its interface's address and the RMCP port it listens on by default.
constexpr const char* kChannelAddress = "192.0.2.2";
constexpr uint16_t kRmcpPort = 623;
constexpr auto kLanStartLimit = std::chrono::seconds(60);
constexpr int kPongWaitMs = 20000;
constexpr int kFirstPingWaitMs = 200;
constexpr size_t kPongBytes = 28;
constexpr size_t kPongTypeAt = 8;
constexpr size_t kPongTagAt = 9;
constexpr uint8_t kAsfPong = 0x40;
constexpr uint8_t kNoTag = 0xFF;  // the channel does not answer a ping with this tag

sockaddr_in ChannelAddress() {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kRmcpPort);
  inet_pton(AF_INET, kChannelAddress, &to.sin_addr);
  return to;
}

Bytes AsfPing(uint8_t tag) { return {0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, tag, 0x00, 0x00}; }

}  // namespace

LanConsole::LanConsole() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) StackStoppedAnswering("LAN console socket");
  const auto deadline = std::chrono::steady_clock::now() + kLanStartLimit;
  while (!Ping(kFirstPingWaitMs)) {
    if (std::chrono::steady_clock::now() > deadline) StackStoppedAnswering("LAN start");
  }
}

LanConsole::~LanConsole() { close(fd_); }

void LanConsole::Send(const Bytes& datagram) const {
  const sockaddr_in to = ChannelAddress();
  sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void LanConsole::SendIpmi(const Bytes& afterHeader) const {
  Bytes datagram{0x06, 0x00, 0xFF, kRmcpClassIpmi};
  datagram.insert(datagram.end(), afterHeader.begin(), afterHeader.end());
  Send(datagram);
}

std::optional<Bytes> LanConsole::Receive(int waitMs) const {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, waitMs) != 1) return std::nullopt;
  Bytes datagram(2048);
  const ssize_t got = recv(fd_, datagram.data(), datagram.size(), 0);
  if (got < 0) return std::nullopt;
  datagram.resize(static_cast<size_t>(got));
  return datagram;
}

bool LanConsole::Ping(int waitMs) const {
  tag_ = static_cast<uint8_t>(tag_ + 1 == kNoTag ? 0 : tag_ + 1);
  Send(AsfPing(tag_));
  for (;;) {
    const std::optional<Bytes> reply = Receive(waitMs);
    if (!reply) return false;
    if (reply->size() == kPongBytes && (*reply)[kPongTypeAt] == kAsfPong && (*reply)[kPongTagAt] == tag_) return true;
  }
}

void LanConsole::Settle() const {
  if (!Ping(kPongWaitMs)) StackStoppedAnswering("LAN");
}
