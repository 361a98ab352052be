// The board's IPMB as the controller's I2C driver sees it. The bus carries whole frames between its members:
// the controller (the slave address it was started with), the satellite at 72h, and the outside clients of
// the "ipmb" socket. The controller and the clients see every frame on the bus, as a bus monitor does, and a
// client may put any frame on it. A frame is acknowledged when its address is the controller's or the
// satellite's, or when a client listens; otherwise it gets a NAK. A send to the satellite is answered at once.
#include "ipmb_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/hardware_drivers.h"

namespace {

// The board has one I2C controller on the IPMB.
constexpr uint8_t kIpmbController = 0;
constexpr int kMaxClients = 8;
constexpr int kListenBacklog = 4;

// Who put a frame on the bus, so that it is not handed back to its sender.
constexpr int kFromController = -1;
constexpr int kFromSatellite = -2;

class IpmbBus {
 public:
  uint32_t Start(uint8_t ownAddress, LxEventFlags* events, uint32_t doneMask, uint32_t failedMask) {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      ownAddress_ = ownAddress;
      events_ = events;
      doneMask_ = doneMask;
      failedMask_ = failedMask;
      started_ = true;
    }
    OpenSocketOnce();
    return kI2COk;
  }

  bool Started() {
    const std::lock_guard<std::mutex> lock(lock_);
    return started_;
  }

  // The controller's send: true when a member took the frame.
  bool SendFromController(std::span<const uint8_t> frame) { return Carry(kFromController, frame); }

  // Raises the outcome of an asynchronous send in the controller's event group.
  void Report(bool acknowledged) {
    LxEventFlags* events = nullptr;
    uint32_t mask = 0;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      events = events_;
      mask = acknowledged ? doneMask_ : failedMask_;
    }
    if (events != nullptr && mask != 0) _lx_EventFlagsSet(events, mask, kLxOr);
  }

  std::optional<std::vector<uint8_t>> TakeFrame() {
    const std::lock_guard<std::mutex> lock(lock_);
    if (received_.empty()) return std::nullopt;
    std::vector<uint8_t> frame = std::move(received_.front());
    received_.pop_front();
    return frame;
  }

  size_t Clients() {
    const std::lock_guard<std::mutex> lock(lock_);
    return clients_.size();
  }

  uint16_t Pending() {
    const std::lock_guard<std::mutex> lock(lock_);
    return static_cast<uint16_t>(received_.size());
  }

 private:
  // Delivers a frame to every member but its sender; true when one of them is addressed or listening.
  bool Carry(int sender, std::span<const uint8_t> frame) {
    bool taken = false;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      for (const int client : clients_) {
        if (client == sender) continue;
        send(client, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        taken = true;
      }
      // The controller's slave sees all traffic and leaves the address test to the channel, which lets
      // frames for its other LUNs through whatever address they carry.
      if (sender != kFromController && started_) {
        if (received_.size() < kBoardIpmbReceiveDepth) received_.emplace_back(frame.begin(), frame.end());
        if (frame[0] == ownAddress_) taken = true;
      }
    }
    if (sender != kFromSatellite && frame[0] == kBoardSatelliteAddress) {
      taken = true;
      if (const auto answer = BoardSatelliteAnswer(frame)) Carry(kFromSatellite, *answer);
    }
    return taken;
  }

  void OpenSocketOnce() {
    std::call_once(socketOnce_, [this] {
      listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, kBoardIpmbSocketPath, sizeof address.sun_path - 1);
      unlink(kBoardIpmbSocketPath);
      if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(listener_, kListenBacklog) != 0) {
        std::fprintf(stderr, "board: IPMB socket %s: %s\n", kBoardIpmbSocketPath, std::strerror(errno));
        return;
      }
      std::thread([this] { Serve(); }).detach();
    });
  }

  // The socket's side of the bus: accepts clients and puts their frames on the bus.
  void Serve() {
    for (;;) {
      std::vector<pollfd> watched{{.fd = listener_, .events = POLLIN, .revents = 0}};
      {
        const std::lock_guard<std::mutex> lock(lock_);
        for (const int client : clients_) watched.push_back({.fd = client, .events = POLLIN, .revents = 0});
      }
      if (poll(watched.data(), watched.size(), -1) < 0) {
        if (errno != EINTR) return;
        continue;
      }
      if ((watched[0].revents & POLLIN) != 0) Accept();
      for (size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents != 0) ReadClient(watched[i].fd);
      }
    }
  }

  void Accept() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const std::lock_guard<std::mutex> lock(lock_);
    if (clients_.size() >= kMaxClients) {
      close(client);
      return;
    }
    clients_.push_back(client);
  }

  void ReadClient(int client) {
    uint8_t frame[kI2CMessageMaxBytes + 1];
    // MSG_TRUNC gives the packet's real size, so that an over-long frame is dropped rather than cut.
    const ssize_t size = recv(client, frame, sizeof frame, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (size <= 0) {
      Drop(client);
      return;
    }
    if (static_cast<size_t>(size) > kI2CMessageMaxBytes) return;
    // The controller learns of the frame from its message count (the HAL's), so this thread, which is not
    // one of the OS layer's, raises no event.
    Carry(client, std::span<const uint8_t>(frame, static_cast<size_t>(size)));
  }

  void Drop(int client) {
    const std::lock_guard<std::mutex> lock(lock_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    close(client);
  }

  std::mutex lock_;
  bool started_ = false;
  uint8_t ownAddress_ = 0;
  LxEventFlags* events_ = nullptr;
  uint32_t doneMask_ = 0;
  uint32_t failedMask_ = 0;
  std::deque<std::vector<uint8_t>> received_;
  std::vector<int> clients_;
  std::once_flag socketOnce_;
  int listener_ = -1;
};

IpmbBus& Bus() {
  static IpmbBus bus;
  return bus;
}

}  // namespace

uint16_t BoardIpmbPendingFrames() { return Bus().Pending(); }
size_t BoardIpmbClients() { return Bus().Clients(); }

// Received frames are announced through the HAL's message count, which the controller's listen task polls,
// so the receive mask is not raised here.
uint32_t I2CInit(uint8_t channel, uint8_t ownAddress, LxEventFlags* events, uint32_t /*receiveMask*/,
                 uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* /*buffer*/) {
  if (channel != kIpmbController) return kI2CFailure;
  return Bus().Start(ownAddress, events, transmitDoneMask, transmitFailedMask);
}

uint32_t I2CGetInfo(uint8_t channel, uint16_t* bufferSize, uintptr_t /*value*/) {
  if (channel != kIpmbController || bufferSize == nullptr) return kI2CFailure;
  *bufferSize = 0;  // the bus keeps its frames itself
  return kI2COk;
}

uint32_t I2CGetStatus(uint8_t channel, uint16_t /*param*/) {
  if (channel != kIpmbController) return kI2CStatusAbsent;
  return Bus().Started() ? kI2CStatusReady : kI2CStatusNotStarted;
}

uint32_t I2CStart(uint8_t channel, uint8_t synchronous, uint8_t length, const uint8_t* data) {
  if (channel != kIpmbController || data == nullptr || length == 0) return kI2CFailure;
  if (!Bus().Started()) return kI2CFailure;
  const bool acknowledged = Bus().SendFromController(std::span<const uint8_t>(data, length));
  if (synchronous != 0) return acknowledged ? kI2COk : kI2CNak;
  Bus().Report(acknowledged);
  return kI2COk;
}

uint32_t I2CReadMsg(uint8_t channel, uint8_t* length, uint8_t* buffer, uint32_t /*flags*/) {
  if (channel != kIpmbController || length == nullptr || buffer == nullptr) return kI2CFailure;
  const auto frame = Bus().TakeFrame();
  if (!frame) return kI2CEmpty;
  std::copy(frame->begin(), frame->end(), buffer);
  *length = static_cast<uint8_t>(frame->size());
  return kI2COk;
}
