// The controller's own OEM command set (OEM group 2Eh, command CCh): one command carrying the enterprise
// number and a 16-bit sub-command, its sub-command table and handlers, and the reset to default by module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/records.h"
#include "platform/network_manager.h"

// Request prefix: 3 bytes enterprise number (least significant first), 2 bytes sub-command (most significant first).
inline constexpr uint8_t kOEMPrefixBytes = 5;
inline constexpr uint8_t kOEMCommandCmd = 0xCC;

// A sub-command handler: true answers with the prefix and respData, false with *code alone (preset FFh).
using VEKOEMSubCmdHandler = bool (*)(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen,
                                     uint8_t* respData, uint8_t* code);

struct VEKOEMHandleEntry {
  uint16_t subCommand;
  uint8_t minPrivilege;
  uint8_t lengthRule;  // kLengthAtLeast | n, or exactly n
  VEKOEMSubCmdHandler handler;
};

extern const VEKOEMHandleEntry G_asVEKOEMHandleTable[];
extern const uint8_t G_u8VEKOEMHandleTableSize;

// The command of the master, DCMI and default OEM tables.
uint8_t CmdVEKOEMCmdHandler(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// Sub-commands.
bool CmdGetFWInfo(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetFWID(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdSetSysGUID(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdSetBMCSA(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetBMCSA(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGracefulReset(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetDCMIMode(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdPwmrGetActivateStatus(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdPwmrActivateDeactivate(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdPwmrGetPowerReading(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdPwmrGetPowerLimit(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdPwmrSetPowerLimit(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetNMPTMode(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdSensorTest(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetPowerSupplyInfo(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetPresentSensorCount(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetPresentSensorNumber(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdResetToDefaultVEK(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdSetNICTeamingMode(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetNICTeamingMode(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdSetIPv6ConfigParam(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetIPv6ConfigParam(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetTotalSharedLOMs(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdSetTotalSharedLOMs(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetChannelNum(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdMemoryChk(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetDynaAllocMemorySize(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
// Offered to the host's own tables; no row of ours carries them.
bool CmdKoltResetToDefault(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdSetIPv6AlertDestAddress(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetIPv6AlertDestAddress(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);
bool CmdGetIPv6AlertMaxDestination(IPMIMsg*, uint8_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t*);

// Restarts the controller at once through the platform's restart tool, with no orderly stop.
void SystemRebootImp();

// Modules of a reset to default.
inline constexpr uint8_t kResetModuleAll = 255;
inline constexpr uint8_t kResetModulePlatform = 1;
inline constexpr uint8_t kResetModuleLAN = 2;
inline constexpr uint8_t kResetModuleUsers = 3;
inline constexpr uint8_t kResetModuleSerial = 4;
inline constexpr uint8_t kResetModuleSOL = 5;
inline constexpr uint8_t kResetModulePEF = 6;
inline constexpr uint8_t kResetModuleFirewall = 7;
inline constexpr const char* kResetToDefaultLockFile = "/var/lock/r2default.lock";

// The module and option bytes of the last reset asked for.
extern uint8_t G_u8ResetToDefaultModuleID;
extern uint8_t G_u8ResetToDefaultModule2ID;
extern uint32_t G_u32KoltResetToDefaultEventID;
// Results of the reset's event and of the platform queries below.
inline constexpr uint32_t kOEMOk = 0;
inline constexpr uint32_t kOEMFailed = 1;
// Queues a reset of the module (with its option byte) and raises the worker's event; kOEMFailed when the event
// could not be raised.
uint32_t QueueResetToDefault(uint8_t module, uint8_t option);
// Raises the reset event, registering it on first use; kOEMFailed when it could not be.
uint32_t SetKoltResetToDefaultEventFlag();
// The worker: resets every module queued since it last ran.
void ResetToDefaultImp();

// Counts the shared LOMs the platform reports; kOEMFailed when the platform did not answer.
uint32_t GetPlatformTotalLOMs(uint8_t* count);
