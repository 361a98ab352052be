// Configuration-framework events inside the firmware: the name list, the handler table and the one callback
// the framework calls for every event; the connection at start; and the thread that waits for SIGUSR2.
#include "core/yvo_glue.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "core/log.h"
#include "ipmistack/records.h"
#include "os/layer.h"
#include "platform/config_framework.h"
#include "platform/platform_services.h"

namespace {

struct HandlerRow {
  YVOEventCallback handler;
  uint16_t eventIndex;
};

// Events are dispatched one at a time; registration takes the same lock. Recursive, so that a handler
// may register another without deadlock.
std::recursive_mutex G_sYVOEventMutexLock;
std::array<std::string, kYVOMaxEventNames> S_u8EventStrings;
int16_t S_i16EventStringCount = -1;  // index of the last name
std::array<HandlerRow, kYVOMaxHandlers> S_asHandlers{};
uint16_t S_u16HandlerCount = 0;
std::atomic<uint32_t> S_u32PostInitDone{0};

std::atomic<SignalRenewHook> S_pSignalRenewHook{nullptr};
std::once_flag S_sSignalThreadStarted;

constexpr uint32_t kReadyWaitSeconds = 120;
constexpr uint8_t kCheckpointStage = 8;
constexpr uint8_t kCheckpointBeforePm = 124;
constexpr uint8_t kCheckpointBeforeCemgr = 126;
constexpr uint8_t kCheckpointBeforeSm = 125;

int32_t FindNameLocked(const char* name, bool lastFirst) {
  for (int32_t n = 0; n <= S_i16EventStringCount; ++n) {
    const int32_t i = lastFirst ? S_i16EventStringCount - n : n;
    if (S_u8EventStrings[i] == name) return i;
  }
  return -1;
}

void SubscribeAllLocked() {
  std::array<const char*, kYVOMaxEventNames> names{};
  const int count = S_i16EventStringCount + 1;
  for (int i = 0; i < count; ++i) names[i] = S_u8EventStrings[i].c_str();
  yvo_event_callback_register(count, names.data(), YVOEventHandler);
}

void DispatchLocked(const char* eventName, uint32_t argument, uint32_t value, void* data) {
  const int32_t index = FindNameLocked(eventName, false);
  if (index < 0) return;
  for (uint16_t row = 0; row < S_u16HandlerCount; ++row) {
    const HandlerRow& entry = S_asHandlers[row];
    if (entry.eventIndex == index && entry.handler != nullptr) {
      entry.handler(static_cast<uint16_t>(index), argument, static_cast<uint16_t>(value), data);
    }
  }
}

// Runs the renewal on a pool slot of its own, since the hook takes the layer's locks.
void RenewOnce() {
  LxThread temporary = nullptr;
  if (LxThreadPoolEnterForeign(&temporary, "SigRenew") != kLxSuccess) {
    BMC_ERROR_TRACE("renewal signal dropped: no thread pool slot\n");
    return;
  }
  ipmiSignalHandler();
  LxThreadPoolLeaveForeign(&temporary);
}

// Every thread of the process blocks SIGUSR2 (the main thread did before any other existed), so this
// thread, outside the layer, takes each one as it comes.
void* SignalWaitThread(void*) {
  sigset_t renewal;
  sigemptyset(&renewal);
  sigaddset(&renewal, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &renewal, nullptr);
  for (;;) {
    int signal = 0;
    if (sigwait(&renewal, &signal) == 0 && signal == SIGUSR2) RenewOnce();
  }
  return nullptr;
}

void StartSignalWaitThread() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, SignalWaitThread, nullptr) != 0) {
    BMC_ERROR_TRACE("SIGUSR2 wait thread not started\n");
    return;
  }
  pthread_setname_np(thread, "SigRenew");
  pthread_detach(thread);
}

}  // namespace

int32_t RegisterYVOEventHandler(const char* eventName, YVOEventCallback handler, uint16_t* eventIndex) {
  if (eventName == nullptr || handler == nullptr) return kYVORegisterLimit;
  const std::lock_guard lock(G_sYVOEventMutexLock);
  if (S_u16HandlerCount >= kYVOMaxHandlers) return kYVORegisterLimit;
  int32_t index = FindNameLocked(eventName, true);
  if (index < 0) {
    if (S_i16EventStringCount + 1 >= static_cast<int32_t>(kYVOMaxEventNames)) return kYVORegisterLimit;
    index = ++S_i16EventStringCount;
    S_u8EventStrings[index] = eventName;
  }
  S_asHandlers[S_u16HandlerCount++] = HandlerRow{handler, static_cast<uint16_t>(index)};
  if (eventIndex != nullptr) *eventIndex = static_cast<uint16_t>(index);
  if (S_u32PostInitDone.load() == 1) SubscribeAllLocked();
  return kYVORegistered;
}

uint32_t YVOEventHandler(uint32_t argument, const char* eventName, uint32_t value, void* data) {
  const bool foreign = !LxIsLayerThread();
  // One slot always stays null behind the last used one, so a full pool has no room for this thread.
  if (foreign && LxThreadPoolCount() >= kLxThreadPoolLimit) return kYVOThreadPoolFull;
  const std::lock_guard lock(G_sYVOEventMutexLock);
  LxThread temporary = nullptr;
  if (foreign && LxThreadPoolEnterForeign(&temporary, "YVOEvent") != kLxSuccess) return kYVOThreadPoolFull;
  if (eventName != nullptr) DispatchLocked(eventName, argument, value, data);
  if (foreign) LxThreadPoolLeaveForeign(&temporary);
  return kYVOEventHandled;
}

uint8_t IPC_YVOPreInit() {
  {
    const std::lock_guard lock(G_sYVOEventMutexLock);
    for (HandlerRow& row : S_asHandlers) row.eventIndex = kYVONoEventIndex;
  }
  procsync_poll_ready("yvo", kReadyWaitSeconds);
  yvo_init(kYVOProcessName, kYVOAttachFlags, 1);
  S_u32PostInitDone.store(0);
  post_checkpoint(kCheckpointStage, kCheckpointBeforePm);
  procsync_poll_ready("pm", kReadyWaitSeconds);
  post_checkpoint(kCheckpointStage, kCheckpointBeforeCemgr);
  procsync_poll_ready("cemgr", kReadyWaitSeconds);
  post_checkpoint(kCheckpointStage, kCheckpointBeforeSm);
  procsync_poll_ready("sm", kReadyWaitSeconds);
  return kInitRowOk;
}

uint8_t IPC_YVOPostInit() {
  {
    const std::lock_guard lock(G_sYVOEventMutexLock);
    SubscribeAllLocked();
    S_u32PostInitDone.store(1);
  }
  std::call_once(S_sSignalThreadStarted, StartSignalWaitThread);
  return kInitRowOk;
}

uint32_t IPC_YVOReRegisterEventCB() {
  const std::lock_guard lock(G_sYVOEventMutexLock);
  SubscribeAllLocked();
  return 0;  // whatever the framework answers
}

int IPC_YVOStop(uint32_t a, uint32_t b) { return yvo_end(a, b); }

void IPMISignalRenewRegisterHookFunction(SignalRenewHook hook) { S_pSignalRenewHook.store(hook); }

void ipmiSignalHandler() {
  const SignalRenewHook hook = S_pSignalRenewHook.load();
  if (hook != nullptr) hook();
}
