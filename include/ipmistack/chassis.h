// What a host calls and supplies of chassis control: the start functions, the persistent-storage row, the
// chassis callback and NMI callback it registers, and the power action it may ask for.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// The host's chassis callback: fn(operation, in, out). Its result is not used.
using ChassisCallbackFunction = uint32_t (*)(uint32_t operation, uintptr_t in, uintptr_t out);

// Operations of the chassis callback.
inline constexpr uint32_t kChassisOpQuerySupport = 0;  // in: const uint8_t* feature; out: uint32_t* set to 1
inline constexpr uint32_t kChassisOpDiagInterrupt = 1;
inline constexpr uint32_t kChassisOpSoftShutdown = 2;
inline constexpr uint32_t kChassisOpBeforeControl = 3;  // in: const uint8_t* control event index 0-5
inline constexpr uint32_t kChassisOpAfterControl = 4;   // in: the same
inline constexpr uint32_t kChassisOpBeforeHardReset = 5;
inline constexpr uint32_t kChassisOpPowerOn = 100;     // the identified platform only
inline constexpr uint32_t kChassisOpPowerCycle = 101;  // the identified platform only

// Features asked with kChassisOpQuerySupport.
inline constexpr uint8_t kChassisFeatureDiagInterrupt = 1;
inline constexpr uint8_t kChassisFeatureSoftShutdown = 2;

// The host's NMI callback: fn(value). Its result is not used.
using ChassisCtrlNMICallback = uint32_t (*)(uint32_t value);

// Start function: loads the chassis record, clears the boot options, creates the timers and events and joins
// the power manager's after-change list. Returns kInitRowOk.
IPMI_API uint8_t ChassisInit(void);
// Persistent-storage row 5: registers the 8-byte chassis record.
IPMI_API uint8_t RegisterChassisPSID(void);
IPMI_API uint8_t ChassisCtrlNMIInit(void);
IPMI_API uint8_t ChassisCtrlSMIInit(void);

IPMI_API void ChassisRegisterCallbackFunction(ChassisCallbackFunction fn);
IPMI_API void ChassisCtrlNMIRegisterCallbackFunction(ChassisCtrlNMICallback fn);

// Actions of ChassisPowerAction.
inline constexpr uint8_t kChassisPowerActionOff = 0;
inline constexpr uint8_t kChassisPowerActionOn = 1;
inline constexpr uint8_t kChassisPowerActionCycle = 2;
inline constexpr uint8_t kChassisPowerActionHardReset = 3;
// Raises the control for the action when the host is in the state it needs (on for off, cycle and reset; off
// for on) and returns the result of raising it (0 raised); otherwise, and for an action above 3, returns the
// host's power state.
IPMI_API uint32_t ChassisPowerAction(uint8_t action);
// The host's power state: 1 on, 0 off.
IPMI_API uint8_t ChassisGetPowerStatus(void);
