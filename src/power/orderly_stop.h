// The orderly stop of the controller: the one stop of the process's life, the stop table it runs, the final
// step on the high-speed event task and the restart through the platform's restart tool.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/orderly_stop.h"
#include "ipmistack/records.h"

// What the final step does, kept between the preparation and the final step.
inline constexpr uint8_t kSysStopNone = 0;
inline constexpr uint8_t kSysStopUpdateFirmware = 1;
inline constexpr uint8_t kSysStopResetBMC = 2;
inline constexpr uint8_t kSysStopPowerOffThenReset = 3;
extern std::atomic<uint8_t> G_u8SystemStopAction;

// Run in row order by the stop, up to the null row; results are not looked at.
using SysPrepareStopFunction = void (*)();
extern const SysPrepareStopFunction G_aSysPrepareStopFuncionTable[];

// The bit of the persistent high-speed event whose callback is the final step.
extern std::atomic<uint32_t> G_u32SysStopEventID;
// Registers that event and keeps its bit; false when the group is full. Called by the power manager's start.
bool RegisterSystemStopEvent();

// Runs the orderly stop once: the stop table, a pause of delayMs (0: 200 ms), every channel disabled, then
// the final step raised. 0 when it was raised (1 when the raise failed); the semaphore's result when a stop
// has already begun, which goes on unchanged.
uint32_t SystemPrepareStop(uint8_t action, uint32_t delayMs);
// The final step: the firmware-update hand-over, or the restart (after 10 s for a power off).
void SystemStop();
// Flushes the file systems and runs the restart tool; its exit status (-1 when it could not be run).
int ColdReset();

// The framework function "system_prepare_stop_event".
uint32_t OnSystemPrepareStopEvent(uint32_t* resultType, uint32_t inputLength, const void* input, void* output);
// Expiry function of "ColdResetTimer".
void ColdResetTimerFunc(uintptr_t input);
// The hook set by the host, or null.
ColdResetHookFn GetColdResetHook();

// The parameter block of software message 21: the requester's name, at most 63 characters, zero-filled.
inline constexpr uint32_t kSwMsg21Bytes = 256;
void ColdResetRequesterBlock(uint8_t handle, uint8_t (&block)[kSwMsg21Bytes]);

uint8_t CmdColdReset(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
