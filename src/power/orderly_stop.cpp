// The orderly stop: taken once by whoever gets the stop semaphore first, it runs the stop table, pauses so
// that what is under way can finish, cuts every channel off and leaves the final step to the high-speed
// event task, which hands over to a firmware update or restarts the controller.
#include "power/orderly_stop.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/deferred.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "ipmistack/os.h"
#include "os/layer.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "power/power_manager.h"

extern char** environ;

std::atomic<uint8_t> G_u8SystemStopAction{kSysStopNone};
std::atomic<uint32_t> G_u32SysStopEventID{0};

namespace {

constexpr uint32_t kStopLogCategory = 0xC000;
constexpr uint32_t kDefaultPauseMs = 200;
constexpr uint32_t kMicrosecondsPerMs = 1000;
constexpr uint32_t kPowerOffGraceTicks = 1000;  // 10 s for the host to go off before the controller restarts

constexpr const char* kRestartTool = "/bin/restart";
constexpr const char* kRestartArguments[] = {kRestartTool, "-valid=1", "-src=0x40", "-2=0x27", "-r", nullptr};
constexpr const char* kStopFunctionName = "system_prepare_stop_event";

std::atomic<ColdResetHookFn> ColdResetHook{nullptr};

void DisableEveryChannel() {
  for (uint8_t id = 0; id < kChannelCount; ++id) DisableChannel(id);
}

uint32_t RaiseStopEvent() { return SetGPTaskEvent(G_u32SysStopEventID.load(), kGPEventGroupHiSpeed); }

void SystemStopCallback(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) { SystemStop(); }

}  // namespace

bool RegisterSystemStopEvent() {
  const GPEventEntry entry{.mode = kGPEventPersistent, .callback = SystemStopCallback};
  const int32_t bit = RegisterGPEvent(&entry, kGPEventGroupHiSpeed);
  if (bit == kGPEventRegisterFailed) return false;
  G_u32SysStopEventID.store(static_cast<uint32_t>(bit));
  return true;
}

uint32_t SystemPrepareStop(uint8_t action, uint32_t delayMs) {
  // Never given back: a stop that has begun cannot be cancelled and a second one cannot begin.
  const LxStatus taken = _lx_SemaphoreGet(&G_txSysStopSemaphore, kLxNoWait);
  if (taken != kLxSuccess) return taken;
  G_u8SystemStopAction.store(action);

  for (const SysPrepareStopFunction* row = G_aSysPrepareStopFuncionTable; *row != nullptr; ++row) (*row)();

  usleep((delayMs == 0 ? kDefaultPauseMs : delayMs) * kMicrosecondsPerMs);
  rz_warn(kStopLogCategory, "%s:%d,  action ID:%x\n", __func__, __LINE__, static_cast<unsigned>(action));
  DisableEveryChannel();
  return RaiseStopEvent();
}

void SystemStop() {
  switch (G_u8SystemStopAction.load()) {
    case kSysStopUpdateFirmware:
      rz_warn(kStopLogCategory, "%s:%d, SYSSTOP_UPDATE_FW\n", __func__, __LINE__);
      // The platform carries the update on; the controller has nothing more to do here.
      JumpToBootBlock();
      return;
    case kSysStopPowerOffThenReset:
      rz_warn(kStopLogCategory, "%s:%d, SYSSTOP_POWER_OFF\n", __func__, __LINE__);
      _lx_ThreadSleep(kPowerOffGraceTicks);
      ColdReset();
      return;
    default:
      rz_warn(kStopLogCategory, "%s:%d, SYSSTOP_RESET\n", __func__, __LINE__);
      ColdReset();
      return;
  }
}

int ColdReset() {
  sync();
  rz_warn(kStopLogCategory, "%s:%d\n", "ColdReset", __LINE__);
  // Started directly with its argument vector: no shell sees the arguments.
  pid_t child = 0;
  // Also reached from the cold-reset timer's expiry, on the timer thread.
  if (LxSpawnOffTickProcessor([&child] {
        return posix_spawn(&child, kRestartTool, nullptr, nullptr, const_cast<char* const*>(kRestartArguments),
                           environ);
      }) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OnControllerShutDown(void) { SystemPrepareStop(kSysStopPowerOffThenReset, 0); }

void SysStopTimerFunc(uintptr_t /*input*/) {
  DisableEveryChannel();
  RaiseStopEvent();
}

uint32_t OnSystemPrepareStopEvent(uint32_t* /*resultType*/, uint32_t /*inputLength*/, const void* /*input*/,
                                  void* /*output*/) {
  SystemPrepareStop(kSysStopResetBMC, 0);
  return 0;
}

void ColdResetTimerFunc(uintptr_t /*input*/) { SystemPrepareStop(kSysStopResetBMC, 0); }

void ColdResetHookFuncRegister(ColdResetHookFn fn) {
  ColdResetHook.store(fn);
  if (yvo_function_register(kStopFunctionName, OnSystemPrepareStopEvent) != 0) {
    LOG_TRACE(kLogSyslog, kLogError, "yvo_function_register for SYSTEM_PREPARE_STOP_EVENT is failed !!\n");
  }
}

ColdResetHookFn GetColdResetHook() { return ColdResetHook.load(); }
