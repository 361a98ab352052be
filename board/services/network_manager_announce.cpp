// Announcing commits: "event_netchange_active" goes out from a thread of its own, never from inside the
// commit, because a subscriber's pull-back waits for the committing caller to finish. The first one goes
// out once the board's start reports the firmware up (before then nobody subscribes), and it stands for every
// commit until then. The report is a call, not a file: a file another process may remove would leave an
// announcer started late waiting for ever.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "network_manager_internal.h"
#include "platform/config_framework.h"

namespace netmgr {
namespace {

// Never destroyed: the announcer thread waits on them until the process has gone.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_wake = *new std::condition_variable;
unsigned g_pending = 0;
bool g_running = false;
bool g_firmwareUp = false;  // stays true once set

void Announcer() {
  std::unique_lock guard(g_lock);
  g_wake.wait(guard, [] { return g_firmwareUp; });
  g_pending = 1;  // the start itself, standing for every commit made before it
  for (;;) {
    g_wake.wait(guard, [] { return g_pending > 0; });
    --g_pending;
    guard.unlock();
    yvo_event_type_occurred(0, kNetChangeEventName, 0, nullptr);
    guard.lock();
  }
}

}  // namespace

void StartAnnouncer() {
  const std::lock_guard guard(g_lock);
  if (g_running) return;
  g_running = true;
  std::thread(Announcer).detach();
}

void FirmwareUp() {
  const std::lock_guard guard(g_lock);
  g_firmwareUp = true;
  g_wake.notify_all();
}

void AnnounceCommit() {
  const std::lock_guard guard(g_lock);
  ++g_pending;
  g_wake.notify_one();
}

}  // namespace netmgr
