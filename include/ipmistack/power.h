// What a host calls and supplies of the power manager: its start function and task body, the action veto
// hook and the hardware-state hook, the after-change callback list, the restart cause, the workers and the
// on-chip power-unit sensor.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "platform/device_table.h"

// Codes handed to every after-change callback and carried by "event_ipmi_power_state_change".
enum PowerStateChange : uint8_t {
  kPowerStateChangeOff = 0,
  kPowerStateChangeOn = 1,
  kPowerStateChangeCycleDone = 2,
  kPowerStateChangeResetDone = 3,
};

// A node owned by its registrant (a static record); the power manager links it and never unlinks it.
struct PowerMgrAfterStateChangeCB {
  void (*fn)(uint8_t code);
  PowerMgrAfterStateChangeCB* next;
};

// Veto hook: called (kPowerMgrHookBefore, action) before an action, where a result of 0 cancels it, and
// (kPowerMgrHookAfter, action) after it. Actions are chassis control codes: 0 off, 1 on, 2 cycle, 3 reset.
inline constexpr uint32_t kPowerMgrHookBefore = 0;
inline constexpr uint32_t kPowerMgrHookAfter = 1;
using PowerMgrActionHookFn = uint32_t (*)(uint32_t phase, uint32_t action);
// Called with the power driver's own state code whenever the driver reports a change of its own.
using PowerStateChangeHookFn = void (*)(uint8_t state);

// Kinds of PowerMgrRegisterCallbackFunction: the pointer is a PowerMgrActionHookFn or a
// PowerMgrAfterStateChangeCB*.
inline constexpr uint32_t kPowerMgrRegisterActionHook = 0;
inline constexpr uint32_t kPowerMgrRegisterAfterChange = 1;

// Start function: kInitRowOk, or kInitRowFailed when an object or a counter file could not be created.
IPMI_API uint8_t PowerMgrInit(void);
// Task body: runs the queued requests one at a time; never returns.
IPMI_API void PowerMgrTask(uintptr_t input);
IPMI_API void PowerMgrRegisterCallbackFunction(uint32_t kind, uintptr_t pointer);
IPMI_API void PowerHookFuncRegister(PowerStateChangeHookFn fn);

// Records a restart cause. Mask bit 7: recorded by a power action before an off, cycle or reset (stored with
// bit 7, nothing else); bit 6: before a hard reset. With both clear (the host's own call) a history line and
// a software message are written; then mask bits 0-1, when not both 0, say through bit 0 whether the host is
// up.
IPMI_API void SetRestartReason(uint8_t cause, uint8_t mask);
IPMI_API uint8_t GetRestartReason(void);

// Results of the workers and of the soft-shutdown cycle's start.
inline constexpr uint32_t kPowerActionOk = 0;
inline constexpr uint32_t kPowerActionFailed = 1;

// The workers run by PowerMgrTask: kPowerActionOk, kPowerActionFailed when cancelled or not possible, else the
// power device's result.
IPMI_API uint32_t SetSystemPowerOnImp(void);
IPMI_API uint32_t SetSystemPowerOffImp(uint8_t cause);
IPMI_API uint32_t SetSystemPowerCycleImp(uint8_t cause);
IPMI_API uint32_t SetSystemRestartImp(uint8_t cause);
// Starts a soft shutdown followed by a power cycle, on the caller's thread: kPowerActionOk when the soft
// shutdown was asked for, kPowerActionFailed otherwise (the pending cycle is then dropped).
IPMI_API uint32_t SetSystemPowerCycleSShutdownImp(uint8_t cause);

// The power-unit sensor kept inside the BMC, a row of the host's sensor table.
extern "C" __attribute__((visibility("default"))) const OnChipSensorAPI G_sONCHIP_PowerUnit_IOSAPI;
