// The system seconds counter and its hooks. Wall time is read and set only through the platform's clock.
#include "core/system_time.h"

#include <atomic>
#include <ctime>

#include "platform/wall_clock.h"

SysTimerHookFunc G_sSysTimerHookFunc = {OnSysTimerInit, OnSysTimerSet};

namespace {

// The hooks are registered once during initialization; the counter is read and written from any task.
std::atomic<uint32_t> S_u32SysTimeCounter{0};

}  // namespace

uint32_t OnSysTimerInit(uint32_t, uint32_t) { return 0; }

uint32_t OnSysTimerSet(uint32_t, uint32_t) { return kSysTimeOk; }

uintptr_t SysTimerRegisterHookFunc(const SysTimerHookFunc* hooks) {
  if (hooks == nullptr) return reinterpret_cast<uintptr_t>(G_sSysTimerHookFunc.init);
  G_sSysTimerHookFunc = *hooks;
  return reinterpret_cast<uintptr_t>(G_sSysTimerHookFunc.init);
}

uint32_t SysTimerInit(uint32_t a, uint32_t b) {
  S_u32SysTimeCounter = G_sSysTimerHookFunc.init != nullptr ? G_sSysTimerHookFunc.init(a, b) : 0;
  return 0;
}

void SysTimerInc() { S_u32SysTimeCounter.fetch_add(1); }

uint32_t SysTimerCounter() { return S_u32SysTimeCounter.load(); }

uint32_t SysTimerGetTime(uint32_t* seconds) {
  timespec now{};
  if (platform_wall_clock_get(&now) != 0) return kSysTimeFailed;
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) return kSysTimeFailed;
  const long offset = local.tm_gmtoff;
  const time_t roundTrip = mktime(&local);
  if (roundTrip == static_cast<time_t>(-1)) return kSysTimeFailed;
  const auto value = static_cast<uint32_t>(roundTrip + offset);
  if (seconds != nullptr) *seconds = value;
  S_u32SysTimeCounter = value;
  return kSysTimeOk;
}

uint32_t SysTimerSet(uint32_t seconds) {
  S_u32SysTimeCounter = seconds;
  const uint32_t result = G_sSysTimerHookFunc.set != nullptr ? G_sSysTimerHookFunc.set(seconds, 0) : kSysTimeOk;
  const time_t given = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&given, &local) == nullptr) return kSysTimeFailed;
  const time_t value = mktime(&local);
  if (value < 0) return kSysTimeFailed;
  const timespec to{.tv_sec = value, .tv_nsec = 0};
  if (platform_wall_clock_set(&to) != 0) return kSysTimeFailed;
  return result;
}
