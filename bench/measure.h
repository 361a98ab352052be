// What every figure of the benchmark client shares: a clock, percentiles, sockets with a time limit, the
// bare echo that each channel's round trip is set against, and the firmware process's own counters.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;
using Nanoseconds = int64_t;

inline constexpr double kNsPerSecond = 1e9;
// How long any answer of the firmware is waited for before it counts as lost.
inline constexpr int kAnswerMs = 2000;

Nanoseconds Now();
// The value below which the given fraction of the samples lie (0.5: the median).
double Percentile(std::vector<Nanoseconds> samples, double fraction);

// Prints one figure as `name value`: a measure with two decimals, a count whole.
void Print(const char* name, double value);
void PrintCount(const char* name, uint64_t count);
// Ends the run with one line on standard error.
[[noreturn]] void Fail(const std::string& what);

// An IPv4 address and port.
sockaddr_in Address(const std::string& host, int port);
// A UDP socket connected to `to`, or -1.
int UdpTo(const sockaddr_in& to);
// A local socket of the given type connected to path; bound first to `own` when one is given.
int UnixConnected(int type, const std::string& path, const std::string& own = "");
// The first line of a file: a password kept in one.
std::string FirstLine(const std::string& path);

// One packet into out, or -1 when none arrives within timeoutMs.
ssize_t Receive(int fd, std::span<uint8_t> out, int timeoutMs);
bool SendAll(int fd, std::span<const uint8_t> packet);

// Sends each request and waits for its answer, timing each round trip; answers are kept when asked for, so
// that they are checked after the clock has stopped.
std::vector<Nanoseconds> RoundTrips(int fd, const std::vector<Bytes>& requests, std::vector<Bytes>* answers);

// A thread that answers every packet arriving on fd with answerBytes bytes: to the sender's address when
// toSender (an unconnected datagram socket), else on the socket itself.
class Echo {
 public:
  Echo(int fd, size_t answerBytes, bool toSender);
  ~Echo();
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

 private:
  void Serve() const;

  int fd_;
  size_t answerBytes_;
  bool toSender_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The firmware process of the board this client runs in, found by its program name.
pid_t FirmwarePid();
// Its user and system time so far, in seconds.
double CpuSeconds(pid_t pid);
// Its resident memory, in MiB.
double RssMib(pid_t pid);
// Seconds since it started.
double SecondsSinceStart(pid_t pid);

}  // namespace bench
