// The shared measuring helpers of the benchmark client.
#include "measure.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

// Takes the benchmark's timings and reads the firmware's counters from /proc. RoundTrips sends one
// request at a time through SendAll and Receive and stamps both ends with Now; Percentile then
// reduces the samples to one figure. An Echo serves the other end of a comparison from its own
// thread, sharing just its stop flag with the thread that made it. The process figures start from
// FirmwarePid, whose result the caller must check for 0. Most helpers end the whole run through
// Fail, while the packet helpers and UdpTo report failure to their caller.
constexpr const char* kFirmwareName = "rovedu";
// Bounds how long the echo's thread sleeps before it looks at the stop flag again, and so how long
// its destructor may wait.
constexpr int kEchoPollMs = 100;
constexpr size_t kPacketRoom = 2048;
constexpr double kKibPerMib = 1024.0;
// Fields of /proc/PID/stat after the command name: state is field 3, utime 14, stime 15, starttime 22.
constexpr int kUtimeField = 14;
constexpr int kStimeField = 15;
constexpr int kStartTimeField = 22;

// The numbered fields of /proc/PID/stat; the name (field 2) may hold spaces, so the fields are counted from
// its closing parenthesis.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) Fail("the firmware process is gone");
  // The three placeholders make indexes equal field numbers: "42 (a b) S 1" gives fields[3] = "S"
  // and fields[4] = "1".
  std::vector<std::string> fields = {"", "", ""};  // fields 0 (unused), 1 and 2
  std::istringstream rest(line.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The kernel counts these fields in clock ticks: at 100 ticks a second, 250 becomes 2.5 seconds.
double StatSeconds(pid_t pid, int field) {
  const std::vector<std::string> fields = StatFields(pid);
  if (fields.size() <= static_cast<size_t>(field)) Fail("the firmware's /proc stat is short");
  return std::strtod(fields[field].c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

// The monotonic clock does not jump when the wall clock is set, so differences between two calls
// stay meaningful.
Nanoseconds Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Nanoseconds>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Takes the samples by value because nth_element reorders them. With 10 samples, 0.5 picks index 5
// of the sorted order; 1.0 would give index 10 and is held to 9. No samples give 0.
double Percentile(std::vector<Nanoseconds> samples, double fraction) {
  if (samples.empty()) return 0;
  const size_t at = std::min(samples.size() - 1, static_cast<size_t>(fraction * static_cast<double>(samples.size())));
  std::nth_element(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(at), samples.end());
  return static_cast<double>(samples[at]);
}

void Print(const char* name, double value) {
  std::printf("%s %.2f\n", name, value);
  std::fflush(stdout);
}

void PrintCount(const char* name, uint64_t count) {
  std::printf("%s %llu\n", name, static_cast<unsigned long long>(count));
  std::fflush(stdout);
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// A timeout and a failed poll both give -1. A result of 0 is possible too, for an empty datagram
// or a closed peer.
ssize_t Receive(int fd, std::span<uint8_t> out, int timeoutMs) {
  pollfd watch{.fd = fd, .events = POLLIN, .revents = 0};
  if (poll(&watch, 1, timeoutMs) <= 0) return -1;
  return recv(fd, out.data(), out.size(), 0);
}

// MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE that would kill the
// client.
bool SendAll(int fd, std::span<const uint8_t> packet) {
  return send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

std::vector<Nanoseconds> RoundTrips(int fd, const std::vector<Bytes>& requests, std::vector<Bytes>* answers) {
  std::vector<Nanoseconds> times;
  times.reserve(requests.size());
  uint8_t buffer[kPacketRoom];
  for (const Bytes& request : requests) {
    const Nanoseconds start = Now();
    if (!SendAll(fd, request)) Fail("a request could not be sent");
    const ssize_t got = Receive(fd, buffer, kAnswerMs);
    // The clock stops before the answer is copied, so keeping answers adds nothing to this sample.
    times.push_back(Now() - start);
    if (got < 0) Fail("a request went unanswered");
    if (answers != nullptr) answers->emplace_back(buffer, buffer + got);
  }
  return times;
}

// The thread starts inside the initializer list, so thread_ has to stay the last member declared:
// Serve reads all the others, stop_ included.
Echo::Echo(int fd, size_t answerBytes, bool toSender)
    : fd_(fd), answerBytes_(answerBytes), toSender_(toSender), thread_([this] { Serve(); }) {}

Echo::~Echo() {
  stop_ = true;
  thread_.join();
}

void Echo::Serve() const {
  // Allocated once, outside the loop. A request shorter than answerBytes_ fills just the front, a
  // longer one is cut to fit.
  Bytes answer(answerBytes_, 0);
  uint8_t buffer[kPacketRoom];
  while (!stop_) {
    pollfd watch{.fd = fd_, .events = POLLIN, .revents = 0};
    if (poll(&watch, 1, kEchoPollMs) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (got <= 0) continue;
    // The answer starts as the request did, so that both ends handle the same bytes.
    std::memcpy(answer.data(), buffer, std::min(answer.size(), static_cast<size_t>(got)));
    if (toSender_) {
      sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    } else {
      send(fd_, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }
}

sockaddr_in Address(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) Fail("not an IPv4 address: " + host);
  return address;
}

// Connecting a UDP socket sends nothing; it fixes the peer, so that plain send works and datagrams
// from other addresses are not delivered.
int UdpTo(const sockaddr_in& to) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused as well, because the copy below includes the terminating zero.
  if (path.size() >= sizeof address.sun_path) Fail("a socket path is too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int UnixConnected(int type, const std::string& path, const std::string& own) {
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("no local socket");
  if (!own.empty()) {
    // A path left behind by an earlier run would make bind fail. The name is needed for datagram
    // sockets, whose peer has no address to answer without it; removing it afterwards is the
    // caller's job.
    unlink(own.c_str());
    const sockaddr_un mine = UnixAddress(own);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&mine), sizeof mine) != 0) Fail("cannot bind " + own);
  }
  const sockaddr_un to = UnixAddress(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) Fail("cannot reach " + path);
  return fd;
}

std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line)) Fail("cannot read " + path);
  return line;
}

pid_t FirmwarePid() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (const dirent* entry = readdir(proc)) {
    // Names that are not numbers become 0 and are skipped. A process that ends during the scan
    // merely fails to open or read.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == kFirmwareName) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

double CpuSeconds(pid_t pid) { return StatSeconds(pid, kUtimeField) + StatSeconds(pid, kStimeField); }

double RssMib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives this value in kB, and strtod skips the blanks and stops at the unit: 20480
    // kB becomes 20 MiB.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + std::strlen("VmRSS:"), nullptr) / kKibPerMib;
  }
  Fail("the firmware's resident size could not be read");
}

double SecondsSinceStart(pid_t pid) {
  timespec now{};
  // A process's start time is counted from boot, so the clock must count from boot too, time in
  // suspend included.
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double since = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / kNsPerSecond;
  return since - StatSeconds(pid, kStartTimeField);
}

}  // namespace bench
