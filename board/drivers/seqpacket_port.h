// A SOCK_SEQPACKET endpoint in the state folder through which a simulated system interface meets its clients:
// a listening socket, a few connected peers, and one received packet at a time. A peer is named by an ID
// that changes with every connection, so that an answer never reaches a later client in the same place.
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class SeqpacketPort {
 public:
  static constexpr uint32_t kMaxPeers = 8;
  static constexpr uint32_t kPeerSlotBits = 3;

  SeqpacketPort() = default;
  ~SeqpacketPort();
  SeqpacketPort(const SeqpacketPort&) = delete;
  SeqpacketPort& operator=(const SeqpacketPort&) = delete;

  // Binds a fresh socket at path; false when it cannot.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return listenFd_ >= 0; }

  // Adds this port's descriptors; the peers ask for packets only when wantPackets. Returns how many it added.
  size_t AddPollFds(std::vector<pollfd>& fds, bool wantPackets) const;

  struct Packet {
    size_t length;  // a longer packet arrives cut to the buffer
    uint32_t peerId;
  };
  // Serves what poll reported on the `count` descriptors this port added: accepts and drops peers, and reads
  // at most one packet into buffer.
  std::optional<Packet> Serve(const pollfd* fds, size_t count, uint8_t* buffer, size_t capacity);

  // Sends one packet to the peer whose ID agrees with peerId in the bits of idMask; false when it is gone.
  bool Send(uint32_t peerId, uint32_t idMask, const uint8_t* data, size_t length);

 private:
  struct Peer {
    int fd = -1;
    uint32_t id = 0;
  };
  void Accept();
  void Drop(Peer& peer);

  int listenFd_ = -1;
  std::array<Peer, kMaxPeers> peers_{};
  uint32_t nextGeneration_ = 1;
};

// The eventfd with which a driver wakes its listen task out of poll when a channel starts or its waiting
// message has been taken. It is never closed: the listen task may still poll it while the process ends.
class WakeEvent {
 public:
  WakeEvent();
  int Fd() const { return fd_; }
  void Signal() const;
  // Clears the wakes counted so far, after poll has returned.
  void Drain() const;

 private:
  int fd_;
};

// The state folder of the board, where its system interfaces are found from outside.
inline constexpr const char* kBoardStateFolder = "/state";
