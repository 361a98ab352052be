// The SOCK_SEQPACKET endpoint shared by the simulated KCS and mailbox interfaces, and the wake-up of their
// listen tasks.
#include "drivers/seqpacket_port.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kListenBacklog = 8;

}  // namespace

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::Signal() const {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

void WakeEvent::Drain() const {
  uint64_t wakes = 0;
  [[maybe_unused]] const ssize_t n = read(fd_, &wakes, sizeof wakes);
}

SeqpacketPort::~SeqpacketPort() { Close(); }

bool SeqpacketPort::Open(const char* path) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unlink(path);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, kListenBacklog) != 0) {
    close(fd);
    return false;
  }
  listenFd_ = fd;
  return true;
}

void SeqpacketPort::Close() {
  for (Peer& peer : peers_) Drop(peer);
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

size_t SeqpacketPort::AddPollFds(std::vector<pollfd>& fds, bool wantPackets) const {
  if (listenFd_ < 0) return 0;
  fds.push_back({listenFd_, POLLIN, 0});
  size_t added = 1;
  for (const Peer& peer : peers_) {
    // A peer that is not asked for packets is still watched, so that its hang-up frees its place.
    fds.push_back({peer.fd, static_cast<short>(wantPackets ? POLLIN | POLLRDHUP : POLLRDHUP), 0});
    ++added;
  }
  return added;
}

std::optional<SeqpacketPort::Packet> SeqpacketPort::Serve(const pollfd* fds, size_t count, uint8_t* buffer,
                                                          size_t capacity) {
  if (count == 0 || listenFd_ < 0) return std::nullopt;
  std::optional<Packet> packet;
  for (size_t i = 1; i < count && i - 1 < peers_.size(); ++i) {
    Peer& peer = peers_[i - 1];
    if (peer.fd < 0 || fds[i].fd != peer.fd || fds[i].revents == 0) continue;
    if ((fds[i].revents & POLLIN) != 0 && !packet) {
      const ssize_t n = recv(peer.fd, buffer, capacity, MSG_DONTWAIT);
      // An empty packet reads as 0 bytes too; only the hang-up tells the end of the connection from it.
      const bool hungUp = (fds[i].revents & (POLLHUP | POLLRDHUP)) != 0;
      if (n > 0 || (n == 0 && !hungUp)) {
        packet = Packet{static_cast<size_t>(n), peer.id};
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      Drop(peer);
      continue;
    }
    if ((fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0 && (fds[i].revents & POLLIN) == 0) {
      Drop(peer);
    }
  }
  if ((fds[0].revents & POLLIN) != 0) Accept();
  return packet;
}

bool SeqpacketPort::Send(uint32_t peerId, uint32_t idMask, const uint8_t* data, size_t length) {
  Peer& peer = peers_[peerId & (kMaxPeers - 1)];
  if (peer.fd < 0 || (peer.id & idMask) != (peerId & idMask)) return false;
  return send(peer.fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(length);
}

void SeqpacketPort::Accept() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    Peer* place = nullptr;
    for (uint32_t slot = 0; slot < peers_.size() && place == nullptr; ++slot) {
      if (peers_[slot].fd < 0) {
        place = &peers_[slot];
        place->id = nextGeneration_++ << kPeerSlotBits | slot;
      }
    }
    if (place == nullptr) {
      close(fd);  // every place is taken: the client sees its connection end
      continue;
    }
    place->fd = fd;
  }
}

void SeqpacketPort::Drop(Peer& peer) {
  if (peer.fd >= 0) close(peer.fd);
  peer.fd = -1;
}
