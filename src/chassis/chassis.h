// Chassis control inside the library: the control codes and the function that carries them out, the chassis
// and NMI callbacks as other modules call them, the power-off delay, the chassis commands and the boot
// options the chassis module keeps for the BIOS.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/chassis.h"
#include "ipmistack/records.h"

// Chassis Control codes (IPMI v2.0); 6-9 are not supported.
enum ChassisControlCode : uint8_t {
  kChassisCtrlPowerDown = 0,
  kChassisCtrlPowerUp = 1,
  kChassisCtrlPowerCycle = 2,
  kChassisCtrlHardReset = 3,
  kChassisCtrlDiagInterrupt = 4,
  kChassisCtrlSoftShutdown = 5,
  kChassisCtrlSoftShutdownCycle = 10,
};

// Carries out a control code; returns the completion code. Called by Chassis Control and by the terminal
// mode's SYS power commands.
uint8_t ChassisControlImp(uint8_t code);

// Results of calling a host callback: the chassis callback, the NMI callback and SMI generation.
inline constexpr uint32_t kChassisCallbackCalled = 0;
inline constexpr uint32_t kChassisNoCallback = 1;
// Answers of the interrupt support queries.
inline constexpr uint32_t kChassisInterruptSupported = 1;
inline constexpr uint32_t kChassisInterruptUnsupported = 0;

// Calls the host's chassis callback: kChassisNoCallback when none is registered.
uint32_t ChassisCallCallback(uint32_t operation, uintptr_t in, uintptr_t out);
bool ChassisHasCallback();
// Asks the chassis callback whether it supports a feature (kChassisFeature...); false without a callback.
bool ChassisCallbackSupports(uint8_t feature);

// The NMI callback: IsChassisCtrlNMISupport kChassisInterruptSupported when one is set; ChassisCtrlGenNMI
// kChassisCallbackCalled when it was called, kChassisNoCallback when none is set. SMI generation is not
// supported: kChassisInterruptUnsupported and kChassisNoCallback.
uint32_t IsChassisCtrlNMISupport();
uint32_t ChassisCtrlGenNMI(uint32_t value);
// The value PEF's diagnostic interrupt and the watchdog's pre-timeout hand to the NMI callback.
inline constexpr uint32_t kChassisNMIRaise = 1;
uint32_t IsChassisCtrlSMISupport();
uint32_t ChassisCtrlGenSMI();

// Arms the power-off delay that backs up a soft shutdown. useAux (may be null) asks a PEF request (reason 8)
// to be capped by OEM_AUX_TIMEOUT.
void ChassisArmPowerOffDelayTimer(uint8_t reason, const uint8_t* useAux);
// The chassis module's after-change callback (node ChassisServiceFunc).
void ChassisOnPowerStateChange(uint8_t code);

// Set by chassis control and read by Get Chassis Status and the power changes.
extern std::atomic<uint8_t> G_u8PowerOnCmdIssued;
extern std::atomic<uint8_t> G_u8LastPowerOnStateViaIPMICmd;
extern std::atomic<uint8_t> G_u8PowerOffDelayReason;

// Chassis commands (NetFn 00h).
uint8_t CmdGetChassisCapabilities(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetChassisStatus(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdChassisControl(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetChassisCapabilities(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSystemRestartCause(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetPowerCycleInterval(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetPOHCounter(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSystemBootOptions(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSystemBootOptions(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
