// Session events: 64 numbered callbacks behind two event-flag groups, run one at a time by the session-event
// task. Timer callbacks post a number here so that the closing work happens on a thread that may wait.
#include "session/session_events.h"

#include <atomic>
#include <cstdio>

#include "core/system_objects.h"
#include "ipmistack/os.h"
#include "os/guards.h"

namespace {

constexpr int32_t kInitFileSessionEvents = 0x400001;
constexpr int32_t kInitFunctionFlags = 329;
constexpr int32_t kInitFunctionSemaphore = 345;
constexpr uint32_t kSetAttempts = 10;
constexpr uint32_t kSetRetryTicks = 10;
// Bounds the wait on one group, since the task serves both groups in turn: a flag set in group 1
// while the task waits on an idle group 0 is picked up after at most this many ticks.
constexpr uint32_t kGroupWaitTicks = 100;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

LxEventFlags G_txSessEvent[kSessEventGroups] = {};
LxSemaphore G_txSessEventSemaphore = nullptr;
// Written and read only under the semaphore.
SessEventCallback S_aSessEventCallbacks[kSessEventCount] = {};
std::atomic<bool> S_bSessEventsCreated{false};

// Takes and clears the group's pending flags in one call, then runs their callbacks in ascending
// bit order. A flag holds no count, so an event set several times before this pass runs its
// callback once.
void RunGroup(uint32_t group) {
  uint32_t bits = 0;
  if (_lx_EventFlagsGet(&G_txSessEvent[group], kAllBits, kLxOrClear, &bits, kGroupWaitTicks) != kLxSuccess) return;
  if (bits == 0) return;
  // Held across the callbacks, so CancelSessEvent cannot return while one is running. The count is
  // 1, so a callback that registered or cancelled would wait forever on its own task.
  const SemaphoreGuard lock(G_txSessEventSemaphore, kLxWaitForever);
  if (!lock) return;
  for (uint32_t bit = 0; bit < kSessEventGroupBits; ++bit) {
    if ((bits & (1u << bit)) == 0) continue;
    const uint32_t number = group * kSessEventGroupBits + bit;
    // The entry may have been cancelled between the setting of its flag and this pass.
    if (S_aSessEventCallbacks[number] != nullptr) S_aSessEventCallbacks[number](number);
  }
}

}  // namespace

uint8_t CreateSessEventAndSemaphore(void) {
  for (uint32_t group = 0; group < kSessEventGroups; ++group) {
    char name[16];
    std::snprintf(name, sizeof name, "SessionEvent%u", group);
    if (_lx_EventFlagsCreate(&G_txSessEvent[group], name) != kLxSuccess) {
      SystemInitErrorReport(kInitFileSessionEvents, kInitFunctionFlags, 0, kInitErrorEventFlags);
      return kInitRowFailed;
    }
  }
  for (SessEventCallback& entry : S_aSessEventCallbacks) entry = nullptr;
  if (_lx_SemaphoreCreate(&G_txSessEventSemaphore, "SessionEvent", 1) != kLxSuccess) {
    SystemInitErrorReport(kInitFileSessionEvents, kInitFunctionSemaphore, 0, kInitErrorSemaphore);
    return kInitRowFailed;
  }
  // Set last, because the other functions take it as proof that both flag groups and the semaphore
  // exist.
  S_bSessEventsCreated.store(true);
  return kInitRowOk;
}

int32_t RegisterSessEvent(const SessEventCallback* callback) {
  if (callback == nullptr || !S_bSessEventsCreated.load()) return kSessEventNone;
  const SemaphoreGuard lock(G_txSessEventSemaphore, kLxWaitForever);
  if (!lock) return kSessEventNone;
  for (uint32_t number = 0; number < kSessEventCount; ++number) {
    if (S_aSessEventCallbacks[number] != nullptr) continue;
    S_aSessEventCallbacks[number] = *callback;
    return static_cast<int32_t>(number);
  }
  return kSessEventNone;
}

// Splits the number into group and bit: event 37 is bit 5 of group 1, which RunGroup turns back
// into 1 * 32 + 5. Takes no semaphore, so a long callback does not hold up the caller.
uint32_t SetSessTaskEvent(uint32_t eventNumber) {
  if (eventNumber >= kSessEventCount || !S_bSessEventsCreated.load()) return kSessEventNotSet;
  LxEventFlags& group = G_txSessEvent[eventNumber / kSessEventGroupBits];
  const uint32_t bit = 1u << (eventNumber % kSessEventGroupBits);
  for (uint32_t attempt = 0; attempt < kSetAttempts; ++attempt) {
    if (_lx_EventFlagsSet(&group, bit, kLxOr) == kLxSuccess) return kSessEventSet;
    _lx_ThreadSleep(kSetRetryTicks);
  }
  return kSessEventNotSet;
}

// Empties the entry, which makes the number available to RegisterSessEvent again. A flag already
// set stays set; RunGroup skips it if the entry is still empty.
void CancelSessEvent(uint32_t eventNumber) {
  if (eventNumber >= kSessEventCount || !S_bSessEventsCreated.load()) return;
  const SemaphoreGuard lock(G_txSessEventSemaphore, kLxWaitForever);
  if (lock) S_aSessEventCallbacks[eventNumber] = nullptr;
}

void SessEventHandlerTask(uintptr_t /*input*/) {
  for (;;) {
    for (uint32_t group = 0; group < kSessEventGroups; ++group) RunGroup(group);
    // Before the start row has run there is nothing to wait on; do not spin.
    if (!S_bSessEventsCreated.load()) _lx_ThreadSleep(kGroupWaitTicks);
  }
}
