// Named semaphores shared by the processes of the board: an exclusive lock on a file of the run folder.
// The kernel drops the lock of a process that dies, so a crashed holder never blocks the others for good.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/config_framework.h"
#include "services/framework_names.h"

namespace {

std::mutex g_heldLock;
// The descriptor that holds each semaphore this process has taken; any thread of it may give it back.
std::unordered_map<std::string, int> g_held;

}  // namespace

int yvo_semaphore_set(const char* name) {
  if (!framework::ValidFileName(name) || !framework::EnsureRunDirs()) return -1;
  const int fd = open(framework::SemaphorePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int taken = 0;
  do {
    taken = flock(fd, LOCK_EX);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    close(fd);
    return -1;
  }
  const std::lock_guard lock(g_heldLock);
  g_held[name] = fd;
  return 0;
}

int yvo_semaphore_release(const char* name) {
  if (!framework::ValidFileName(name)) return -1;
  int fd = -1;
  {
    const std::lock_guard lock(g_heldLock);
    const auto found = g_held.find(name);
    if (found == g_held.end()) return -1;
    fd = found->second;
    g_held.erase(found);
  }
  close(fd);  // closing the only descriptor of the lock gives it back
  return 0;
}
