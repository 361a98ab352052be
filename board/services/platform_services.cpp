// The board's platform services: boot checkpoints and progress reports, readiness of the other firmware
// processes (the board has none to wait for), commands run with a time limit and software messages.
#include "platform/platform_services.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/log_service.h"

extern char** environ;

namespace {

constexpr uint32_t kCheckpointCategory = 0x1;
std::atomic<uint32_t> g_lastCheckpoint{0};

// Waits for the child to end within the time limit; false when it is still running then.
bool ReapWithin(pid_t child, uint32_t seconds, int* status) {
  const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (descriptor < 0) return false;
  pollfd watch{.fd = descriptor, .events = POLLIN, .revents = 0};
  const long long millis = static_cast<long long>(seconds) * 1000;
  int ready = 0;
  do {
    ready = poll(&watch, 1, millis > INT32_MAX ? -1 : static_cast<int>(millis));
  } while (ready < 0 && errno == EINTR);
  close(descriptor);
  return ready > 0 && waitpid(child, status, 0) == child;
}

}  // namespace

int post_checkpoint(uint8_t stage, uint8_t code) {
  g_lastCheckpoint.store(static_cast<uint32_t>(stage) << 8 | code);
  rz_log(kCheckpointCategory, "checkpoint %u.%u\n", stage, code);
  return 0;
}

int procsync_poll_ready(const char* /*process*/, uint32_t /*seconds*/) { return 0; }

// No other process waits for the firmware's stages on the board; they are logged like the checkpoints.
int procsync_set_value(const char* process, uint32_t stage) {
  if (process == nullptr) return -1;
  rz_log(kCheckpointCategory, "%s reached stage %u\n", process, static_cast<unsigned>(stage));
  return 0;
}

int OEMProgressNotify(uint32_t stage, uint32_t code) {
  rz_log(kCheckpointCategory, "progress %u.%u\n", static_cast<unsigned>(stage), static_cast<unsigned>(code));
  return 0;
}

// Runs the command line through the shell, as the callers ask, and ends it after `timeout` seconds.
// Returns the command's exit status, or -1 when it could not run or ran out of time.
int proc_system_nonblocking(const char* command, uint32_t timeout) {
  if (command == nullptr) return -1;
  const char* argv[] = {"sh", "-c", command, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  if (!ReapWithin(child, timeout, &status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The DHCP timings: an initial timeout of 1-60 s, a server contact timeout and a retry interval of 1 s up to
// a day.
namespace {
constexpr uint32_t kDhcpInitialTimeoutMax = 60;
constexpr uint32_t kDhcpIntervalMax = 86400;
}  // namespace

int isValidDHCPT1(uint32_t value) { return value >= 1 && value <= kDhcpInitialTimeoutMax ? 1 : 0; }
int isValidDHCPT2(uint32_t value) { return value >= 1 && value <= kDhcpIntervalMax ? 1 : 0; }
int isValidDHCPT3(uint32_t value) { return value >= 1 && value <= kDhcpIntervalMax ? 1 : 0; }
