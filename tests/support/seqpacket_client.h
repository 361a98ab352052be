// A client of the board's SOCK_SEQPACKET system interfaces, as a host's driver or a tool outside the board
// would be: one connection, packets out, packets in with a bounded wait.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

class SeqpacketClient {
 public:
  explicit SeqpacketClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SeqpacketClient() {
    if (fd_ >= 0) close(fd_);
  }
  SeqpacketClient(const SeqpacketClient&) = delete;
  SeqpacketClient& operator=(const SeqpacketClient&) = delete;

  bool Connected() const { return fd_ >= 0; }

  bool Send(const std::vector<uint8_t>& packet) const {
    return send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
  }

  // The next packet, or nothing when none arrived within the wait.
  std::optional<std::vector<uint8_t>> Receive(int waitMs = 5000) const {
    return ReceiveWithin(std::chrono::milliseconds(waitMs));
  }
  std::optional<std::vector<uint8_t>> ReceiveWithin(std::chrono::microseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec limit{
        .tv_sec = static_cast<time_t>(seconds.count()),
        .tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count())};
    if (ppoll(&p, 1, &limit, nullptr) != 1 || (p.revents & POLLIN) == 0) return std::nullopt;
    std::vector<uint8_t> packet(8192);
    const ssize_t n = recv(fd_, packet.data(), packet.size(), 0);
    if (n < 0) return std::nullopt;
    packet.resize(static_cast<size_t>(n));
    return packet;
  }

  // True when a packet is already waiting, without waiting for one.
  bool HasPacket() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
  }

 private:
  int fd_ = -1;
};
