// What a host calls and supplies of power sampling and power limiting: the start function, the sampling task,
// the persistent-storage row of the power-limit record and the three optional power hooks; and of the node
// manager proxy: its pass-through hook.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// A power hook: fn(operation, in, out, value). Results: 1 failure, 2 not handled (the built-in behaviour
// runs), anything else handled. What in, out and value carry is given with each operation below.
using PowerHookFunction = uint32_t (*)(uint32_t operation, const void* in, void* out, uint32_t value);

// Kinds of PowerMgmtRegisterHookFunction; other kinds are ignored.
inline constexpr uint32_t kPowerHookCommands = 1;   // replaces the power commands
inline constexpr uint32_t kPowerHookReadings = 2;   // supplies samples, statistics and the limit check
inline constexpr uint32_t kPowerHookOEMAction = 3;  // the OEM exception actions 02h-10h

// Operations of the command hook (kPowerHookCommands).
inline constexpr uint32_t kPowerCmdGetReading = 1;     // in: PowerReadingRequest, out: PowerReading
inline constexpr uint32_t kPowerCmdGetLimit = 2;       // in: the request, out: PowerLimitOut
inline constexpr uint32_t kPowerCmdSetLimit = 3;       // in: the limit record, out: uint8_t completion code
inline constexpr uint32_t kPowerCmdActivateLimit = 4;  // in: uint8_t activation, out: uint8_t status
// Operations of the reading hook (kPowerHookReadings).
inline constexpr uint32_t kPowerReadSample = 1;      // in: uint8_t hook byte, out: uint16_t watts
inline constexpr uint32_t kPowerReadStatistics = 2;  // in: {u8 hook byte, u32 1, u16 current}, out: 3 x u16
inline constexpr uint32_t kPowerReadLimitCheck = 3;  // in: {u16 0, u16 limit, u16 current, 6 x 0}, out: u32
// Operations of the OEM action hook (kPowerHookOEMAction).
inline constexpr uint32_t kPowerOEMArmed = 1;       // an excess first armed the correction timer
inline constexpr uint32_t kPowerOEMTakeAction = 2;  // in: {u8 action, 3 x 0}, out: u32 0, value: the action
inline constexpr uint32_t kPowerHookNotHandled = 2;
inline constexpr uint32_t kPowerHookFailed = 1;

IPMI_API void PowerMgmtRegisterHookFunction(uint32_t kind, PowerHookFunction fn);

// Start function: kInitRowOk, or kInitRowFailed when the graph function, the task's event flags, the correction event
// or one of the two timers could not be set up (the start then ends).
IPMI_API uint32_t SimplePowerMgrInit(void);
// Task body of the power sampling task: one sample per sampling period and the limit check after it.
IPMI_API void SPMRTask(uintptr_t input);
// Persistent-storage row: registers the 33-byte power-limit record (checksum byte and 32 data bytes).
IPMI_API uint8_t RegisterSPMRPSID(void);

// The node manager proxy's pass-through hook: fn(operation, in, out, type), 0 success. Kind 1 sets it;
// other kinds are ignored.
using NMPTHookFunction = uint32_t (*)(uint32_t operation, const void* in, void* out, uint32_t type);
inline constexpr uint32_t kNMPTHookPassThrough = 1;
IPMI_API void NMPTRegisterHookFunction(uint32_t kind, NMPTHookFunction fn);
