// The boot-flag notification tool: the platform's "cmrc", found on the search path and started with an
// argument vector, never through a shell. The caller waits for it; its exit status means nothing here.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "chassis/boot_options_internal.h"
#include "core/log.h"

extern char** environ;

namespace {
constexpr const char* kNotifyTool = "cmrc";
}  // namespace

void BootOptionsNotify(const char* argument) {
  char tool[] = "cmrc";
  char* argv[] = {tool, const_cast<char*>(argument), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, kNotifyTool, nullptr, nullptr, argv, environ) != 0) {
    LOG_TRACE(kLogSyslog, kLogWarning, "%s could not be started\n", kNotifyTool);
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}
