// The seconds clock behind time stamps (configuration-update time, SEL and session times), with a pair of
// hooks through which the host follows its start value and every change of it.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

struct SysTimerHookFunc {
  uint32_t (*init)(uint32_t, uint32_t);         // gives the counter's start value
  uint32_t (*set)(uint32_t seconds, uint32_t);  // told of every time change
};

extern "C" {
extern __attribute__((visibility("default"))) SysTimerHookFunc G_sSysTimerHookFunc;
}

IPMI_API uint32_t OnSysTimerInit(uint32_t, uint32_t);
IPMI_API uint32_t OnSysTimerSet(uint32_t seconds, uint32_t);
// Copies both hooks; returns the address of the init hook.
IPMI_API uintptr_t SysTimerRegisterHookFunc(const SysTimerHookFunc* hooks);

// What SysTimerGetTime and SysTimerSet answer; SysTimerSet passes on any other value the set hook gives.
inline constexpr uint32_t kSysTimeOk = 0;
inline constexpr uint32_t kSysTimeFailed = 1;

uint32_t SysTimerInit(uint32_t a, uint32_t b);
void SysTimerInc();
// Local time as seconds since 1970 (the wall clock plus the zone's offset); kSysTimeOk, or kSysTimeFailed
// when it cannot be had.
uint32_t SysTimerGetTime(uint32_t* seconds);
// Sets the wall clock to seconds since 1970 UTC; the set hook's result, or kSysTimeFailed when the clock
// cannot be set.
uint32_t SysTimerSet(uint32_t seconds);
// The last value read, set or initialized.
uint32_t SysTimerCounter();
