// The power manager's request side: the queue "PwrMgrQueue", the four request functions, the task that runs
// the requests one at a time, the veto hook and the power manager's start.
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/deferred.h"
#include "ipmistack/hal.h"
#include "ipmistack/records.h"
#include "platform/log_service.h"
#include "platform/platform_hal.h"
#include "power/orderly_stop.h"
#include "power/power_internal.h"

namespace {

// The queue takes messages of 1, 2, 4, 8 or 16 words; a request is four words on the target and is padded
// up to the next of those on a wider host.
constexpr uint32_t kRequestWords = std::bit_ceil(static_cast<uint32_t>(sizeof(PwrMgrRequest) / sizeof(uint32_t)));
static_assert(kRequestWords <= 16, "a power request fits one queue message");
struct QueueMessage {
  uint32_t words[kRequestWords];
};
static_assert(sizeof(QueueMessage) >= sizeof(PwrMgrRequest));

LxQueue S_PwrMgrQueue;
void* S_pPwrMgrQueueStorage = nullptr;  // the queue's messages, for the process's life
std::atomic<uint32_t> G_u32PwrMgrSeqID{0};
std::atomic<PowerMgrActionHookFn> PowerMgrActionHook{nullptr};

constexpr uint32_t kScanFirstTicks = 200;
constexpr uint32_t kScanPeriodTicks = 100;
constexpr uint32_t kCycleDelayTicks = 3000;
constexpr uint32_t kSShutdownTicks = 6000;
constexpr uint32_t kPOHPeriodTicks = 6000;
constexpr uint16_t kStarted = 1;
constexpr uint16_t kStopped = 0;

uint32_t QueueRequest(const char* name, PwrMgrAction action, uint8_t cause) {
  const PwrMgrRequest request{.actionAndCause = PwrMgrRequestWord0(action, cause),
                              .sequence = G_u32PwrMgrSeqID.fetch_add(1),
                              .context = 0,
                              .callback = nullptr};
  QueueMessage message{};
  std::memcpy(&message, &request, sizeof request);
  const LxStatus status = _lx_QueueSend(&S_PwrMgrQueue, &message, kLxNoWait);
  if (status != kLxSuccess) {
    rz_log(kPwrLogFailure, "%s calls tx_queue_send failed!, rc = %d\n", name, static_cast<int>(status));
    return kPwrMgrQueueRefused;
  }
  if (action == PwrMgrAction::kOn) {
    rz_log(kPwrLogAction, "%s\n", name);
  } else {
    rz_warn(kPwrLogAction, "%s\n", name);
  }
  return kPwrMgrQueued;
}

void RunRequest(const PwrMgrRequest& request) {
  const auto action = static_cast<uint16_t>(request.actionAndCause & 0xFFFF);
  const auto cause = static_cast<uint8_t>(request.actionAndCause >> 16);
  switch (static_cast<PwrMgrAction>(action)) {
    case PwrMgrAction::kOn:
      SetSystemPowerOnImp();
      break;
    case PwrMgrAction::kOff:
      SetSystemPowerOffImp(cause);
      break;
    case PwrMgrAction::kCycle:
      SetSystemPowerCycleImp(cause);
      break;
    case PwrMgrAction::kHardReset:
      SetSystemRestartImp(cause);
      break;
  }
  if (request.callback != nullptr) request.callback(request.sequence, request.context, 0);
}

void PowerCycleDelayTimeoutFunc(uintptr_t) { SetGPTaskEvent(G_au32PowerCycleDelayEventID, 1); }
void PowerCycleSShutdownTimeoutFunc(uintptr_t) { SetGPTaskEvent(G_au32PowerCycleSShutdownEventID, 1); }

void PowerCycleDelayCallback(uint32_t, GPEventEntry*, uint32_t) { PowerCycleDelayEvent(); }
void PowerCycleSShutdownCallback(uint32_t, GPEventEntry*, uint32_t) { PowerCycleSShutdownEvent(); }

bool RegisterLowSpeedEvent(GPEventCallback callback, uint32_t& bit) {
  const GPEventEntry entry{.mode = kGPEventPersistent, .callback = callback};
  const int32_t registered = RegisterGPEvent(&entry, 1);
  if (registered == kGPEventRegisterFailed) return false;
  bit = static_cast<uint32_t>(registered);
  return true;
}

}  // namespace

LxTimer G_PwrMgrTimer;
LxTimer G_PowerCycleDelayTimer;
LxTimer G_PowerCycleSShutdownTimer;
LxTimer G_PwrOnTimerTimer;
LxSemaphore G_txSysStopSemaphore;
uint32_t G_au32PowerCycleSShutdownEventID;
uint32_t G_au32PowerCycleDelayEventID;

uint32_t SetSystemPowerOn() { return QueueRequest(__func__, PwrMgrAction::kOn, 0); }
uint32_t SetSystemPowerOff(uint8_t cause) {
  PowerMgrNoteOffRequest();
  return QueueRequest(__func__, PwrMgrAction::kOff, cause);
}
uint32_t SetSystemPowerCycle(uint8_t cause) { return QueueRequest(__func__, PwrMgrAction::kCycle, cause); }
uint32_t SetSystemRestart(uint8_t cause) { return QueueRequest(__func__, PwrMgrAction::kHardReset, cause); }

void PowerMgrTask(uintptr_t /*input*/) {
  for (;;) {
    QueueMessage message{};
    const LxStatus status = _lx_QueueReceive(&S_PwrMgrQueue, &message, kLxWaitForever);
    if (status != kLxSuccess) {
      rz_log(kPwrLogFailure, "%s calls events_flags_get failed!, rc = %d\n", __func__, static_cast<int>(status));
      continue;
    }
    PwrMgrRequest request{};
    std::memcpy(&request, &message, sizeof request);
    RunRequest(request);
  }
}

bool PowerMgrHookAllows(uint32_t action) {
  const PowerMgrActionHookFn hook = PowerMgrActionHook.load();
  return hook == nullptr || hook(kPowerMgrHookBefore, action) != 0;
}

void PowerMgrHookAfter(uint32_t action) {
  if (const PowerMgrActionHookFn hook = PowerMgrActionHook.load()) hook(kPowerMgrHookAfter, action);
}

void SetPowerMgrActionHook(PowerMgrActionHookFn hook) { PowerMgrActionHook.store(hook); }

bool PowerMgrIdentifiedPlatform() { return hal_is_iana(kHalPlatformIdentitySelector) != 0; }

bool RestartOneShot(LxTimer& timer, uint32_t ticks) {
  return _lx_TimerDeactivate(&timer) == kLxSuccess && _lx_TimerChange(&timer, ticks, 0) == kLxSuccess &&
         _lx_TimerActivate(&timer) == kLxSuccess;
}

uint8_t PowerMgrInit(void) {
  RawPowerInit(kPowerDevice, 0);
  RawPowerGetInfo(kPowerDevice, 0, OnHWPowerStateChange);

  constexpr uint32_t kStorageBytes = kPwrMgrQueueDepth * sizeof(QueueMessage);
  S_pPwrMgrQueueStorage = std::malloc(kStorageBytes);
  if (S_pPwrMgrQueueStorage == nullptr) return kInitRowFailed;
  if (_lx_QueueCreate(&S_PwrMgrQueue, "PwrMgrQueue", kRequestWords, S_pPwrMgrQueueStorage, kStorageBytes) !=
      kLxSuccess) {
    return kInitRowFailed;
  }

  if (_lx_TimerCreate(&G_PwrMgrTimer, "PwrMgrTimer", PowerScanFunc, 0, kScanFirstTicks, kScanPeriodTicks, kStarted) !=
      kLxSuccess) {
    return kInitRowFailed;
  }
  if (_lx_SemaphoreCreate(&G_txSysStopSemaphore, "txSysStopSemaphore", 1) != kLxSuccess) return kInitRowFailed;

  if (!PowerStateReportInit()) return kInitRowFailed;
  if (!RegisterSystemStopEvent()) return kInitRowFailed;
  if (!RegisterLowSpeedEvent(PowerCycleSShutdownCallback, G_au32PowerCycleSShutdownEventID)) return kInitRowFailed;
  if (!RegisterLowSpeedEvent(PowerCycleDelayCallback, G_au32PowerCycleDelayEventID)) return kInitRowFailed;

  if (_lx_TimerCreate(&G_PowerCycleDelayTimer, "G_PowerCycleDelayTimer", PowerCycleDelayTimeoutFunc, 0,
                      kCycleDelayTicks, 0, kStopped) != kLxSuccess ||
      _lx_TimerCreate(&G_PowerCycleSShutdownTimer, "PowerCycleSShutdownTimer", PowerCycleSShutdownTimeoutFunc, 0,
                      kSShutdownTicks, 0, kStopped) != kLxSuccess ||
      _lx_TimerCreate(&G_PwrOnTimerTimer, "PwrOnTimerTimer", POHTimeOutFunc, 0, kPOHPeriodTicks, kPOHPeriodTicks,
                      kStopped) != kLxSuccess) {
    return kInitRowFailed;
  }
  return PowerOnHoursLoad() ? kInitRowOk : kInitRowFailed;
}
