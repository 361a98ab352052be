// The benchmark client. It runs inside the board's namespaces, talks to the firmware on its own channels,
// sets each round trip against a bare echo of the same size on the same kind of socket, and prints every
// figure as `name value`.
//
//   bench-client start HOST PORT                       firmware start to first LAN answer
//   bench-client idle SECONDS                          the firmware's processor time at rest
//   bench-client lan HOST PORT USER PASSWORD_FILE      suite 17 round trips and logins; suite 18 deep in its
//                                                      key stream against its start
//   bench-client local STATE                           the local IPC socket and KCS
//   bench-client sel STATE                             reading a SEL of ten entries and a full one
//   bench-client load HOST PORT USER PASSWORD_FILE REQUESTS SESSIONS
//                                                      the firmware's memory under many requests
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "core/byte_io.h"
#include "measure.h"
#include "rmcp_plus.h"

namespace bench {
namespace {

constexpr double kNsPerUs = 1e3;
constexpr double kNsPerMs = 1e6;
constexpr double kMedian = 0.5;
constexpr double kP99 = 0.99;
constexpr double kPercent = 100.0;
constexpr size_t kPacketRoom = 2048;

// Round trips are taken in blocks, the stack's and the echo's in turn, so that a change of the machine's
// load in the middle of the run weighs on both alike.
constexpr int kBlocks = 10;
constexpr int kBlockRounds = 2000;
constexpr int kWarmUpRounds = 200;
constexpr int kLogins = 200;
// xRC4 depth: round trips at the start of the console's key stream and after a mebibyte of it, pushed with
// requests as long as an IPMI message may be.
constexpr int kDepthRounds = 500;
constexpr size_t kDeepStreamBytes = 1 << 20;
constexpr size_t kFillerDataBytes = 230;

// A UDP socket on the host's address with a port of its own, where the echo listens.
int UdpBound(const std::string& host, sockaddr_in& bound) {
  bound = Address(host, 0);
  socklen_t length = sizeof bound;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    Fail("the echo's UDP socket could not be made");
  }
  return fd;
}

// ---- comparing with the echo ----

struct Comparison {
  std::vector<Nanoseconds> stack;
  std::vector<Nanoseconds> echo;
};

// Round trips of the stack's fd and of an echo on echoFd, in turns; makeRequests gives each block's
// requests and check tells whether an answer of the stack is right.
Comparison Compare(int fd, int echoFd, const std::function<std::vector<Bytes>(int)>& makeRequests,
                   const std::function<bool(const Bytes&)>& check) {
  Comparison result;
  for (int block = 0; block < kBlocks; ++block) {
    const std::vector<Bytes> requests = makeRequests(kBlockRounds);
    std::vector<Bytes> answers;
    answers.reserve(requests.size());
    const std::vector<Nanoseconds> stack = RoundTrips(fd, requests, &answers);
    for (const Bytes& answer : answers) {
      if (!check(answer)) Fail("a wrong answer came back");
    }
    const std::vector<Nanoseconds> echo = RoundTrips(echoFd, requests, nullptr);
    result.stack.insert(result.stack.end(), stack.begin(), stack.end());
    result.echo.insert(result.echo.end(), echo.begin(), echo.end());
  }
  return result;
}

// A socket pair of the given type whose far end echoes answers of answerBytes; the near end is returned.
struct PairEcho {
  int near = -1;
  std::unique_ptr<Echo> echo;
};
PairEcho EchoPair(int type, size_t answerBytes) {
  int ends[2];
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) Fail("no socket pair");
  return PairEcho{.near = ends[0], .echo = std::make_unique<Echo>(ends[1], answerBytes, false)};
}

// Warms the channel up and gives the size of its answer, for the echo to match.
size_t WarmUp(int fd, const std::vector<Bytes>& requests) {
  std::vector<Bytes> answers;
  RoundTrips(fd, requests, &answers);
  return answers.front().size();
}

void PrintComparison(const char* ratio, const char* stackUs, const char* echoUs, const Comparison& c) {
  const double stack = Percentile(c.stack, kMedian);
  const double echo = Percentile(c.echo, kMedian);
  Print(ratio, stack / echo);
  Print(stackUs, stack / kNsPerUs);
  Print(echoUs, echo / kNsPerUs);
}

// ---- figures ----

// A Get Channel Authentication Capabilities request outside a session: the first thing a console asks.
Bytes AuthCapabilitiesRequest() {
  return {0x06, 0x00, 0xFF, 0x07, 0x00, 0,    0,    0,    0,    0,    0,   0,
          0,    0x09, 0x20, 0x18, 0xC8, 0x81, 0x04, 0x38, 0x8E, 0x04, 0xB1};
}

int Start(const std::string& host, int port) {
  constexpr int kProbeMs = 5;
  const sockaddr_in to = Address(host, port);
  const Bytes probe = AuthCapabilitiesRequest();
  uint8_t buffer[kPacketRoom];
  for (;;) {
    // Until the firmware runs and its interface has the address, each probe may fail at once.
    const Nanoseconds next = Now() + static_cast<Nanoseconds>(kProbeMs * kNsPerMs);
    if (FirmwarePid() != 0) {
      const int fd = UdpTo(to);
      if (fd >= 0 && SendAll(fd, probe) && Receive(fd, buffer, kProbeMs) > 0) {
        close(fd);
        break;
      }
      if (fd >= 0) close(fd);
    }
    const Nanoseconds left = next - Now();
    if (left > 0) usleep(static_cast<useconds_t>(left / 1000));
  }
  const pid_t pid = FirmwarePid();
  if (pid == 0) Fail("the firmware answered and is gone");
  Print("start_seconds", SecondsSinceStart(pid));
  return 0;
}

int Idle(double seconds) {
  const pid_t pid = FirmwarePid();
  if (pid == 0) Fail("no firmware process");
  const double before = CpuSeconds(pid);
  const Nanoseconds start = Now();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const double elapsed = static_cast<double>(Now() - start) / kNsPerSecond;
  Print("idle_cpu_percent", (CpuSeconds(pid) - before) / elapsed * kPercent);
  return 0;
}

// The requests, sent in order; every answer must read (in order, which xRC4 needs) with completion code
// `code`. The round-trip times.
std::vector<Nanoseconds> Answered(int fd, PlusSession& session, const std::vector<Bytes>& requests, uint8_t code) {
  std::vector<Bytes> answers;
  answers.reserve(requests.size());
  std::vector<Nanoseconds> times = RoundTrips(fd, requests, &answers);
  for (const Bytes& answer : answers) {
    const std::optional<Answer> read = session.Read(answer);
    if (!read || read->code != code) Fail("a wrong xRC4 answer came back");
  }
  return times;
}

// The cost of a payload a mebibyte into an xRC4 key stream, against one at its start (suite 18).
void Xrc4Depth(int fd, const std::string& user, const std::string& password) {
  PlusSession session(fd, Confidentiality::kXrc4_128);
  if (!session.Open(user, password)) Fail("the suite 18 login was refused");
  const auto rounds = [&session](int count) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i) out.push_back(session.Request(kNetFnApp, kCmdGetDeviceId));
    return out;
  };
  const double start = Percentile(Answered(fd, session, rounds(kDepthRounds), 0), kMedian);
  const Bytes filler(kFillerDataBytes, 0);
  std::vector<Bytes> fill;
  for (size_t pushed = 0; pushed < kDeepStreamBytes; pushed += kFillerDataBytes) {
    fill.push_back(session.Request(kNetFnApp, kCmdGetDeviceId, filler));
  }
  constexpr uint8_t kCcReqDataLenInvalid = 0xC7;
  Answered(fd, session, fill, kCcReqDataLenInvalid);
  const double deep = Percentile(Answered(fd, session, rounds(kDepthRounds), 0), kMedian);
  Print("lan_xrc4_deep_stream_ratio", deep / start);
  if (!session.Close()) Fail("Close Session was refused");
}

int Lan(const std::string& host, int port, const std::string& user, const std::string& passwordFile) {
  const std::string password = FirstLine(passwordFile);
  const int fd = UdpTo(Address(host, port));
  if (fd < 0) Fail("cannot reach the LAN channel");
  PlusSession session(fd);
  if (!session.Open(user, password)) Fail("the suite 17 login was refused");
  const auto requests = [&session](int count) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i) out.push_back(session.Request(kNetFnApp, kCmdGetDeviceId));
    return out;
  };
  const size_t answerBytes = WarmUp(fd, requests(kWarmUpRounds));
  sockaddr_in echoAddress{};
  const int echoServer = UdpBound(host, echoAddress);
  const int echoFd = UdpTo(echoAddress);
  const Echo echo(echoServer, answerBytes, true);
  const Comparison c = Compare(fd, echoFd, requests, [&session](const Bytes& answer) {
    const std::optional<Answer> read = session.Read(answer);
    return read && read->code == 0;
  });
  PrintComparison("lan_ratio", "lan_median_us", "lan_echo_median_us", c);
  Print("lan_p99_ratio", Percentile(c.stack, kP99) / Percentile(c.echo, kP99));
  if (!session.Close()) Fail("Close Session was refused");

  std::vector<Nanoseconds> logins;
  for (int i = 0; i < kLogins; ++i) {
    PlusSession login(fd);
    const Nanoseconds begin = Now();
    if (!login.Open(user, password) || !login.Close()) Fail("a login or its close was refused");
    logins.push_back(Now() - begin);
  }
  const double login = Percentile(logins, kMedian);
  Print("login_ratio", login / Percentile(c.echo, kMedian));
  Print("login_median_us", login / kNsPerUs);
  Xrc4Depth(fd, user, password);
  return 0;
}

// ---- KCS and the local IPC socket ----

constexpr uint8_t kGetDeviceIdKcs[] = {kNetFnApp << 2, kCmdGetDeviceId};
// The IPC datagram: tag (1 would go unanswered), its whole length, 0, NetFn/LUN, command, data.
constexpr uint8_t kIpcTag = 2;
constexpr uint8_t kGetDeviceIdIpc[] = {kIpcTag, 5, 0, kNetFnApp << 2, kCmdGetDeviceId};
constexpr size_t kKcsCodeAt = 2;
constexpr size_t kIpcCodeAt = 5;

void CompareLocal(int fd, int type, std::span<const uint8_t> request, size_t codeAt, const char* ratio,
                  const char* stackUs, const char* echoUs) {
  const auto requests = [request](int count) {
    return std::vector<Bytes>(count, Bytes(request.begin(), request.end()));
  };
  const size_t answerBytes = WarmUp(fd, requests(kWarmUpRounds));
  const PairEcho pair = EchoPair(type, answerBytes);
  const Comparison c = Compare(fd, pair.near, requests,
                               [codeAt](const Bytes& answer) { return answer.size() > codeAt && answer[codeAt] == 0; });
  PrintComparison(ratio, stackUs, echoUs, c);
  close(pair.near);
}

int Local(const std::string& state) {
  const std::string own = "/tmp/bench-ipc-" + std::to_string(getpid());
  const int ipc = UnixConnected(SOCK_DGRAM, "/tmp/IPMIIPCSock", own);
  CompareLocal(ipc, SOCK_DGRAM, kGetDeviceIdIpc, kIpcCodeAt, "ipc_ratio", "ipc_median_us", "ipc_echo_median_us");
  close(ipc);
  unlink(own.c_str());
  const int kcs = UnixConnected(SOCK_SEQPACKET, state + "/kcs-host");
  CompareLocal(kcs, SOCK_SEQPACKET, kGetDeviceIdKcs, kKcsCodeAt, "kcs_ratio", "kcs_median_us", "kcs_echo_median_us");
  close(kcs);
  return 0;
}

}  // namespace

int Sel(const std::string& state);
int Load(const std::string& host, int port, const std::string& user, const std::string& passwordFile, uint64_t requests,
         int sessions);

}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto want = [&args](size_t count) {
    if (args.size() != count) Fail("usage: see the head of bench/client.cpp");
  };
  if (args.empty()) want(1);
  const std::string& mode = args[0];
  if (mode == "start") return want(3), Start(args[1], std::atoi(args[2].c_str()));
  if (mode == "idle") return want(2), Idle(std::strtod(args[1].c_str(), nullptr));
  if (mode == "lan") return want(5), Lan(args[1], std::atoi(args[2].c_str()), args[3], args[4]);
  if (mode == "local") return want(2), Local(args[1]);
  if (mode == "sel") return want(2), Sel(args[1]);
  if (mode == "load") {
    want(7);
    return Load(args[1], std::atoi(args[2].c_str()), args[3], args[4], std::strtoull(args[5].c_str(), nullptr, 10),
                std::atoi(args[6].c_str()));
  }
  Fail("unknown mode " + mode);
}
