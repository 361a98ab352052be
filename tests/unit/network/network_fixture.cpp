// The channel table of the network tests and their shared helpers.
#include "network_fixture.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "channel/channel_info.h"
#include "platform/host_lan_channel.h"

// posix_spawnp takes the child's environment as an argument, so RunIp hands over this process's
// own.
extern char** environ;

// This program's LAN driver: the rows below are LAN channels by this send operation, which the tests never call.
uint32_t LANChannelSendMsg(uint8_t, uint8_t, IPMIMsg*) { return kChannelFailure; }

namespace {

uint32_t SendKcs(uint8_t, uint8_t, IPMIMsg*) { return kChannelOk; }

// Only the send slot is filled here and in the KCS operations; the other four stay null.
constexpr ChannelDriverOps kLanOps{nullptr, LANChannelSendMsg, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kKcsOps{nullptr, SendKcs, nullptr, nullptr, nullptr};
constexpr ChannelInfo kUndefined{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr ChannelInfo kLan{"LAN", kChannelExists, 1,      0x01, kMediumLan, kMultiSession, kAuxNone, 4, 16,
                           5,     2000,           kLanOps};
constexpr ChannelInfo kKcs{
    "KCS", kChannelExists, 0x0F, 0x05, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps};
// Holds the same SendKcs that the KCS row carries, so the two must change together.
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendKcs, "IPMIKCS"}}};

constexpr const char* kSystemLogPath = "/dev/log";

}  // namespace

// LAN rows at 1, 8 and 9: devices 0, 1 and 2; the KCS row at 2 lies between them.
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefined, kLan, kKcs,       kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kLan,       kLan, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

int RunIp(std::initializer_list<const char*> arguments) {
  std::vector<char*> argv{const_cast<char*>("ip")};
  // No shell is involved: each argument reaches the tool as one word, neither split nor expanded.
  for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit status and gives -1, like a failed spawn or wait.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The socket is bound at the first call, and one reader serves the whole program because the path
// can be bound only once.
SystemLogReader& SystemLogReader::Instance() {
  static SystemLogReader reader;
  return reader;
}

SystemLogReader::SystemLogReader() {
  // On a datagram socket each recv returns one log record, so records never run together.
  socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kSystemLogPath, sizeof address.sun_path - 1);
  // bind fails on a path that already exists, so a socket file left by an earlier run has to go
  // first.
  unlink(kSystemLogPath);
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(socket_);
    // With -1, Drain does nothing and WaitFor returns empty at once instead of using up its
    // deadline.
    socket_ = -1;
  }
}

void SystemLogReader::Drain() {
  char record[4096];
  // MSG_DONTWAIT makes recv fail on an empty queue, which ends the loop.
  while (socket_ >= 0 && recv(socket_, record, sizeof record, MSG_DONTWAIT) > 0) {
  }
}

// Records that do not match are dropped, so successive calls must ask for texts in the order they
// were logged.
std::optional<std::string> SystemLogReader::WaitFor(const std::string& part, std::chrono::milliseconds deadline) {
  if (socket_ < 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The deadline covers the whole search: after an unrelated record at 1500 ms of 2000, the next
    // poll waits 500 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{.fd = socket_, .events = POLLIN, .revents = 0};
    // A timeout and an interrupted poll both go back to the top, where the time left decides.
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char record[4096];
    const ssize_t length = recv(socket_, record, sizeof record, MSG_DONTWAIT);
    if (length <= 0) continue;
    std::string text(record, static_cast<size_t>(length));
    if (text.find(part) != std::string::npos) return text;
  }
}
