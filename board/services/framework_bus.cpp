// Event delivery and remote calls between the processes of the board, over Unix sockets in the run folder.
// Events are datagrams, one per attached process, delivered in arrival order by the process's framework
// thread; a remote call is one request and one answer on a sequenced-packet connection.
#include "services/framework_bus.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "services/framework_names.h"

namespace framework {
namespace {

constexpr uint8_t kWireVersion = 1;
constexpr size_t kEventHeaderBytes = 1 + 1 + 4 + 4 + 2 + 4;
constexpr size_t kCallHeaderBytes = 8;    // input length, output length
constexpr size_t kReplyHeaderBytes = 12;  // result type, function result, output length
constexpr int kListenBacklog = 64;
constexpr int kSendTimeoutMs = 1000;
constexpr int kRequestTimeoutMs = 5000;
// A remote function is not told the size of its output area; give it room beyond what the caller wants.
constexpr uint32_t kMinOutputArea = 256;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A bounded little-endian cursor over a received packet.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Take(size_t n) {
    if (!ok_ || size_ - pos_ < n) {
      ok_ = false;
      return 0;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  const uint8_t* Bytes(size_t n) {
    if (!ok_ || size_ - pos_ < n) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* at = data_ + pos_;
    pos_ += n;
    return at;
  }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int BoundSocket(int type, const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return -1;
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SetTimeout(int fd, int option, int milliseconds) {
  const timeval limit{.tv_sec = milliseconds / 1000, .tv_usec = (milliseconds % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

// Framework threads leave the signals the firmware handles itself to the threads that wait for them.
void BlockFirmwareSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

void ServeCall(int connection, YvoFunction function) {
  std::vector<uint8_t> request(kCallHeaderBytes + kMaxFunctionBytes + 1);
  SetTimeout(connection, SO_RCVTIMEO, kRequestTimeoutMs);
  const ssize_t got = recv(connection, request.data(), request.size(), 0);
  Cursor in(request.data(), got > 0 ? static_cast<size_t>(got) : 0);
  const uint32_t inputLength = in.Take(4);
  const uint32_t outputLength = in.Take(4);
  const uint8_t* inputBytes = in.Bytes(inputLength);
  if (!in.Ok() || !in.AtEnd() || outputLength > kMaxFunctionBytes) {
    close(connection);
    return;
  }
  // The input is handed on terminated, since text commands are the usual input.
  std::vector<uint8_t> input(inputLength + 1, 0);
  if (inputLength > 0) std::memcpy(input.data(), inputBytes, inputLength);
  std::vector<uint8_t> output(std::max(outputLength, kMinOutputArea), 0);
  uint32_t resultType = 0;
  const uint32_t result = function(&resultType, inputLength, input.data(), output.data());

  std::vector<uint8_t> reply;
  reply.reserve(kReplyHeaderBytes + outputLength);
  PutU32(reply, resultType);
  PutU32(reply, result);
  PutU32(reply, outputLength);
  reply.insert(reply.end(), output.begin(), output.begin() + outputLength);
  send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);  // the caller may have given up already
  close(connection);
}

}  // namespace

std::vector<uint8_t> EncodeEvent(const EventMessage& event) {
  std::vector<uint8_t> out;
  out.reserve(kEventHeaderBytes + event.name.size() + event.data.size());
  out.push_back(kWireVersion);
  out.push_back(event.flags);
  PutU32(out, event.argument);
  PutU32(out, event.value);
  PutU16(out, static_cast<uint16_t>(event.name.size()));
  out.insert(out.end(), event.name.begin(), event.name.end());
  PutU32(out, static_cast<uint32_t>(event.data.size()));
  out.insert(out.end(), event.data.begin(), event.data.end());
  return out;
}

bool DecodeEvent(const uint8_t* bytes, size_t length, EventMessage* event) {
  Cursor in(bytes, length);
  if (in.Take(1) != kWireVersion) return false;
  event->flags = static_cast<uint8_t>(in.Take(1));
  event->argument = in.Take(4);
  event->value = in.Take(4);
  const uint32_t nameLength = in.Take(2);
  const uint8_t* name = in.Bytes(nameLength);
  const uint32_t dataLength = in.Take(4);
  const uint8_t* data = in.Bytes(dataLength);
  if (!in.Ok() || !in.AtEnd() || dataLength > kMaxEventDataBytes) return false;
  event->name.assign(reinterpret_cast<const char*>(name), nameLength);
  if (!ValidKey(event->name.c_str()) || event->name.size() != nameLength) return false;
  event->data.assign(data, data + dataLength);
  return true;
}

// Never destroyed: the framework thread runs until the process ends and may deliver during exit.
Bus& Bus::Instance() {
  static Bus* const bus = new Bus;
  return *bus;
}

bool Bus::Running() {
  const std::lock_guard lock(lifecycleLock_);
  return thread_.joinable();
}

bool Bus::Start(KeyRefresh refresh) {
  const std::lock_guard lifecycle(lifecycleLock_);
  if (thread_.joinable()) return true;
  if (!EnsureRunDirs()) return false;
  const std::string path = EventSocketPath(static_cast<long>(getpid()));
  const int eventSocket = BoundSocket(SOCK_DGRAM, path);
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (eventSocket < 0 || wake < 0) {
    if (eventSocket >= 0) close(eventSocket);
    if (wake >= 0) close(wake);
    unlink(path.c_str());
    return false;
  }
  {
    const std::lock_guard lock(lock_);
    stopping_ = false;
    eventSocket_ = eventSocket;
    eventPath_ = path;
    wakeFd_ = wake;
  }
  refresh_ = refresh;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    const std::lock_guard lock(lock_);
    close(eventSocket_);
    close(wakeFd_);
    unlink(eventPath_.c_str());
    eventSocket_ = wakeFd_ = -1;
    return false;
  }
  return true;
}

void Bus::Stop() {
  const std::lock_guard lifecycle(lifecycleLock_);
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(lock_);
    stopping_ = true;
  }
  Wake();
  // A callback that detaches its own process cannot wait for itself.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  std::unordered_map<std::string, Offer> withdrawn;
  {
    const std::lock_guard lock(lock_);
    withdrawn.swap(offers_);
  }
  // Shutting a listener down ends its thread's accept; the socket is closed once that thread is gone.
  for (auto& [name, offer] : withdrawn) {
    shutdown(offer.socket, SHUT_RDWR);
    unlink(offer.path.c_str());
    if (offer.listener.joinable()) {
      if (offer.listener.get_id() == std::this_thread::get_id()) {
        offer.listener.detach();
      } else {
        offer.listener.join();
      }
    }
    close(offer.socket);
  }
  const std::lock_guard lock(lock_);
  subscriptions_.clear();
  close(eventSocket_);
  unlink(eventPath_.c_str());
  close(wakeFd_);
  eventSocket_ = wakeFd_ = -1;
}

void Bus::Wake() {
  const std::lock_guard lock(lock_);
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(wakeFd_, &one, sizeof one);
}

bool Bus::Subscribe(const char* name, YvoEventCallback callback) {
  if (!ValidKey(name) || callback == nullptr) return false;
  const std::lock_guard lock(lock_);
  subscriptions_[name] = callback;
  return true;
}

bool Bus::Publish(const EventMessage& event) {
  if (!ValidKey(event.name.c_str()) || event.data.size() > kMaxEventDataBytes) return false;
  if (!EnsureRunDirs()) return false;
  const std::vector<uint8_t> packet = EncodeEvent(event);
  const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sender < 0) return false;
  SetTimeout(sender, SO_SNDTIMEO, kSendTimeoutMs);
  const std::string own = std::to_string(static_cast<long>(getpid()));
  DIR* dir = opendir(kEventDir);
  if (dir == nullptr) {
    close(sender);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    if (!IsProcessId(entry->d_name)) continue;
    const std::string path = std::string(kEventDir) + "/" + entry->d_name;
    sockaddr_un address;
    if (!FillAddress(path, &address)) continue;
    if (sendto(sender, packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
               sizeof address) >= 0) {
      continue;
    }
    if ((errno == ECONNREFUSED || errno == ENOENT) && own != entry->d_name) {
      unlink(path.c_str());  // a process that ended without detaching
    } else {
      std::fprintf(stderr, "config: event %s not delivered to process %s: %s\n", event.name.c_str(), entry->d_name,
                   std::strerror(errno));
    }
  }
  closedir(dir);
  close(sender);
  return true;
}

int Bus::RegisterFunction(const char* name, YvoFunction function) {
  if (!ValidFileName(name) || function == nullptr) return kCallBadArguments;
  {
    const std::lock_guard lock(lock_);
    if (eventSocket_ < 0) return kCallFailed;
    const auto offered = offers_.find(name);
    if (offered != offers_.end()) {
      offered->second.function = function;
      return kCallOk;
    }
  }
  const std::string path = FunctionSocketPath(name);
  const int probe = ConnectTo(path);
  if (probe >= 0) {
    close(probe);
    return kCallFailed;  // a live process offers it
  }
  const int listener = BoundSocket(SOCK_SEQPACKET, path);
  if (listener < 0 || listen(listener, kListenBacklog) != 0) {
    if (listener >= 0) close(listener);
    return kCallFailed;
  }
  const std::lock_guard lock(lock_);
  Offer& offer = offers_[name];
  offer = Offer{listener, path, function, {}};
  try {
    offer.listener = std::thread([this, key = std::string(name), listener] { Listen(key, listener); });
  } catch (...) {
    close(listener);
    unlink(path.c_str());
    offers_.erase(name);
    return kCallFailed;
  }
  return kCallOk;
}

void Bus::Run() {
  BlockFirmwareSignals();
  pthread_setname_np(pthread_self(), "yvo-events");
  std::vector<uint8_t> packet(kEventHeaderBytes + kMaxNameBytes + kMaxEventDataBytes + 1);
  for (;;) {
    std::vector<pollfd> watched;
    {
      const std::lock_guard lock(lock_);
      if (stopping_) return;
      watched.push_back({.fd = wakeFd_, .events = POLLIN, .revents = 0});
      watched.push_back({.fd = eventSocket_, .events = POLLIN, .revents = 0});
    }
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t ignored = read(wakeFd_, &count, sizeof count);
    }
    if (watched[1].revents & POLLIN) {
      const ssize_t got = recv(eventSocket_, packet.data(), packet.size(), MSG_DONTWAIT);
      EventMessage event;
      if (got > 0 && static_cast<size_t>(got) < packet.size() &&
          DecodeEvent(packet.data(), static_cast<size_t>(got), &event)) {
        Deliver(event);
      }
    }
  }
}

void Bus::Deliver(const EventMessage& event) {
  if ((event.flags & kEventKeyChanged) && refresh_ != nullptr) refresh_(event.name);
  if (!(event.flags & kEventNotify)) return;
  YvoEventCallback callback = nullptr;
  {
    const std::lock_guard lock(lock_);
    const auto found = subscriptions_.find(event.name);
    if (found != subscriptions_.end()) callback = found->second;
  }
  if (callback == nullptr) return;
  // Handlers may read a whole fixed-size record, and text data must end: pad with zeros.
  std::vector<uint8_t> data(std::max<size_t>(event.data.size(), kYvoEventDataBytes) + 1, 0);
  std::copy(event.data.begin(), event.data.end(), data.begin());
  callback(event.argument, event.name.c_str(), event.value, data.data());
}

void Bus::Listen(const std::string& name, int listener) {
  BlockFirmwareSignals();
  pthread_setname_np(pthread_self(), "yvo-calls");
  for (;;) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    YvoFunction function = nullptr;
    {
      const std::lock_guard lock(lock_);
      const auto offered = offers_.find(name);
      if (offered != offers_.end()) function = offered->second.function;
    }
    if (function == nullptr) {
      close(connection);
      continue;
    }
    try {
      std::thread(ServeCall, connection, function).detach();
    } catch (...) {
      close(connection);
    }
  }
}

int ExecuteFunction(const char* name, uint32_t inputLength, const void* input, uint32_t outputLength, void* output,
                    uint32_t milliseconds) {
  if (!ValidFileName(name) || inputLength > kMaxFunctionBytes || outputLength > kMaxFunctionBytes ||
      (inputLength > 0 && input == nullptr) || (outputLength > 0 && output == nullptr)) {
    return kCallBadArguments;
  }
  const int connection = ConnectTo(FunctionSocketPath(name));
  if (connection < 0) return kCallNoFunction;

  std::vector<uint8_t> request;
  request.reserve(kCallHeaderBytes + inputLength);
  PutU32(request, inputLength);
  PutU32(request, outputLength);
  const auto* in = static_cast<const uint8_t*>(input);
  if (inputLength > 0) request.insert(request.end(), in, in + inputLength);
  if (send(connection, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(connection);
    return kCallFailed;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  pollfd answer{.fd = connection, .events = POLLIN, .revents = 0};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = poll(&answer, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX)));
    if (ready > 0) break;
    if (ready == 0 || errno != EINTR) {
      close(connection);
      return ready == 0 ? kCallTimedOut : kCallFailed;
    }
  }
  std::vector<uint8_t> reply(kReplyHeaderBytes + outputLength + 1);
  const ssize_t got = recv(connection, reply.data(), reply.size(), MSG_DONTWAIT);
  close(connection);
  Cursor at(reply.data(), got > 0 ? static_cast<size_t>(got) : 0);
  at.Take(4);  // result type: only the output is the caller's
  at.Take(4);
  const uint32_t answered = at.Take(4);
  const uint8_t* bytes = at.Bytes(answered);
  if (!at.Ok() || !at.AtEnd() || answered != outputLength) return kCallFailed;
  if (outputLength > 0) std::memcpy(output, bytes, outputLength);
  return kCallOk;
}

}  // namespace framework
