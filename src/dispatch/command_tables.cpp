// The tables that name every command the controller serves: a row joins a table together with its handler.
// The master table must keep its keys strictly ascending (it is searched by halving); the others are searched
// from their first row, so their order decides.
#include "dispatch/command_tables.h"

#include <array>

#include "app/device_commands.h"
#include "app/messaging.h"
#include "app/system_info.h"
#include "chassis/chassis.h"
#include "dcmi/dcmi.h"
#include "dispatch/forwarding.h"
#include "event/event_commands.h"
#include "firewall/firewall_commands.h"
#include "fru/fru_commands.h"
#include "network/lan_config_commands.h"
#include "oem/node_manager.h"
#include "oem/oem_commands.h"
#include "oem/oem_devices.h"
#include "pef/pef_commands.h"
#include "platform/host_oem_command_processor.h"
#include "power/orderly_stop.h"
#include "power/power_limit.h"
#include "sdr/sdr.h"
#include "sel/sel.h"
#include "sensor/sensor_commands.h"
#include "serial/serial_commands.h"
#include "session/channel_commands.h"
#include "session/payload_commands.h"
#include "sol/sol_config.h"
#include "watchdog/watchdog.h"

namespace {

constexpr RequestHandleEntry Request(uint8_t netFn, uint8_t cmd, CmdHandler handler, uint8_t minPrivilege,
                                     uint8_t lengthRule) {
  return {CommandKey(netFn, cmd), minPrivilege, lengthRule, {.request = handler}};
}
constexpr RequestHandleEntry Response(uint8_t netFn, uint8_t cmd, OEMResponseHandler handler) {
  return {CommandKey(netFn, cmd), kPrivNone, 0, {.response = handler}};
}
constexpr RequestHandleEntry TimeOut(uint8_t netFn, uint8_t cmd, RequestTimeOutHandler handler) {
  return {CommandKey(netFn, cmd), kPrivNone, 0, {.timeOut = handler}};
}
// A row of the default OEM table served by the host's OEM command processor.
constexpr RequestHandleEntry HostOem(uint8_t netFn, uint8_t cmd, uint8_t minPrivilege, uint8_t lengthRule) {
  return Request(netFn, cmd, qorvane_ipmi_command_proc, minPrivilege, lengthRule);
}
constexpr RequestHandleEntry kSentinel = {kSentinelKey, kPrivNone, 0, {.request = nullptr}};

template <class... Row>
constexpr std::array<RequestHandleEntry, sizeof...(Row)> Rows(Row... rows) {
  return {rows...};
}

template <size_t N>
constexpr bool KeysAscend(const std::array<RequestHandleEntry, N>& rows) {
  for (size_t i = 1; i < N; ++i) {
    if (rows[i - 1].key >= rows[i].key) return false;
  }
  return true;
}

// clang-format off
constexpr auto kMasterRows = Rows(
    // Chassis (00h).
    Request(0x00, 0x00, CmdGetChassisCapabilities,      kPrivUser,          ExactLength(0)),
    Request(0x00, 0x01, CmdGetChassisStatus,            kPrivUser,          ExactLength(0)),
    Request(0x00, 0x02, CmdChassisControl,              kPrivOperator,      ExactLength(1)),
    Request(0x00, 0x05, CmdSetChassisCapabilities,      kPrivAdministrator, MinLength(5)),
    Request(0x00, 0x07, CmdGetSystemRestartCause,       kPrivUser,          ExactLength(0)),
    Request(0x00, 0x08, CmdSetSystemBootOptions,        kPrivOperator,      MinLength(1)),
    Request(0x00, 0x09, CmdGetSystemBootOptions,        kPrivOperator,      ExactLength(3)),
    Request(0x00, 0x0B, CmdSetPowerCycleInterval,       kPrivAdministrator, ExactLength(1)),
    Request(0x00, 0x0F, CmdGetPOHCounter,               kPrivUser,          ExactLength(0)),
    Request(0x04, 0x00, CmdSetEventReceiver,            kPrivAdministrator, ExactLength(2)),
    Request(0x04, 0x01, CmdGetEventReceiver,            kPrivUser,          ExactLength(0)),
    Request(0x04, 0x02, CmdPlatformEvent,               kPrivOperator,      MinLength(5)),
    Request(0x04, 0x10, CmdPEFCGetCapabilities,         kPrivUser,          ExactLength(0)),
    Request(0x04, 0x11, CmdPEFCArmPostponeTimer,        kPrivAdministrator, ExactLength(1)),
    Request(0x04, 0x12, CmdPEFCSetConfigurationParameters, kPrivAdministrator, MinLength(1)),
    Request(0x04, 0x13, CmdPEFCGetConfigurationParameters, kPrivOperator,   MinLength(1)),
    Request(0x04, 0x14, CmdPEFCSetLastProcessedEventID, kPrivAdministrator, ExactLength(3)),
    Request(0x04, 0x15, CmdPEFCGetLastProcessedEventID, kPrivAdministrator, ExactLength(0)),
    Request(0x04, 0x16, CmdPEFCAlertImmediate,          kPrivAdministrator, MinLength(3)),
    Request(0x04, 0x17, CmdPETCAcknowledge,             kPrivNone,          ExactLength(12)),
    Request(0x04, 0x23, CmdGetSensorReadingFactors,     kPrivUser,          ExactLength(2)),
    Request(0x04, 0x24, CmdSetSensorHysteresis,         kPrivOperator,      ExactLength(4)),
    Request(0x04, 0x25, CmdGetSensorHysteresis,         kPrivUser,          ExactLength(2)),
    Request(0x04, 0x26, CmdSetSensorThresholds,         kPrivOperator,      ExactLength(8)),
    Request(0x04, 0x27, CmdGetSensorThresholds,         kPrivUser,          ExactLength(1)),
    Request(0x04, 0x28, CmdSetSensorEventEnable,        kPrivOperator,      MinLength(2)),
    Request(0x04, 0x29, CmdGetSensorEventEnable,        kPrivUser,          ExactLength(1)),
    Request(0x04, 0x2A, CmdRearmSensorEvents,           kPrivOperator,      MinLength(2)),
    Request(0x04, 0x2B, CmdGetSensorEventStatus,        kPrivUser,          ExactLength(1)),
    Request(0x04, 0x2D, CmdGetSensorReading,            kPrivUser,          ExactLength(1)),
    Request(0x04, 0x2F, CmdGetSensorType,               kPrivUser,          ExactLength(1)),
    Request(0x04, 0x30, CmdSetSensorReading,            kPrivOperator,      MinLength(3)),
    Request(0x06, 0x01, CmdGetDeviceID,                 kPrivUser,          ExactLength(0)),
    Request(0x06, 0x02, CmdColdReset,                   kPrivAdministrator, ExactLength(0)),
    Request(0x06, 0x04, CmdGetSelfTestResults,          kPrivUser,          ExactLength(0)),
    Request(0x06, 0x05, CmdManufacturingTestOn,         kPrivAdministrator, MinLength(1)),
    Request(0x06, 0x08, CmdGetDeviceGUID,               kPrivUser,          ExactLength(0)),
    Request(0x06, 0x09, CmdGetNetFnSupport,             kPrivUser,          ExactLength(1)),
    Request(0x06, 0x0A, CmdGetCommandSupport,           kPrivUser,          MinLength(3)),
    Request(0x06, 0x0B, CmdGetCommandSubFnSupport,      kPrivUser,          MinLength(4)),
    Request(0x06, 0x0C, CmdGetConfigurableCommands,     kPrivUser,          MinLength(3)),
    Request(0x06, 0x0D, CmdGetConfigurableCommandSubFn, kPrivUser,          MinLength(4)),
    Request(0x06, 0x22, CmdResetWatchdogTimer,          kPrivOperator,      ExactLength(0)),
    Request(0x06, 0x24, CmdSetWatchdogTimer,            kPrivOperator,      ExactLength(6)),
    Request(0x06, 0x25, CmdGetWatchdogTimer,            kPrivUser,          ExactLength(0)),
    Request(0x06, 0x2E, CmdSetBMCGlobalEnable,          kPrivNone,          MinLength(0)),
    Request(0x06, 0x2F, CmdGetBMCGlobalEnable,          kPrivUser,          ExactLength(0)),
    Request(0x06, 0x30, CmdClearMsgFlags,               kPrivNone,          MinLength(0)),
    Request(0x06, 0x31, CmdGetMsgFlags,                 kPrivNone,          MinLength(0)),
    Request(0x06, 0x32, CmdEnableMsgChannelRecv,        kPrivNone,          MinLength(0)),
    Request(0x06, 0x33, CmdGetMsg,                      kPrivNone,          MinLength(0)),
    Request(0x06, 0x35, CmdReadEventMsgBuf,             kPrivNone,          MinLength(0)),
    // Channel, session and user commands, with the payload commands among them (IPMI v2.0).
    Request(0x06, 0x37, CmdGetSystemGUID,               kPrivNone,          ExactLength(0)),
    Request(0x06, 0x38, CmdGetChannelAuthCapability,    kPrivNone,          ExactLength(2)),
    Request(0x06, 0x3C, CmdCloseSession,                kPrivAdministrator, MinLength(4)),
    Request(0x06, 0x3D, CmdGetSessionInfo,              kPrivUser,          MinLength(1)),
    Request(0x06, 0x3F, CmdGetAuthCode,                 kPrivOperator,      ExactLength(19)),
    Request(0x06, 0x40, CmdSetChannelAccess,            kPrivAdministrator, ExactLength(3)),
    Request(0x06, 0x41, CmdGetChannelAccess,            kPrivUser,          ExactLength(2)),
    Request(0x06, 0x42, CmdGetChannelInfo,              kPrivUser,          ExactLength(1)),
    Request(0x06, 0x43, CmdSetUserAccess,               kPrivAdministrator, MinLength(3)),
    Request(0x06, 0x44, CmdGetUserAccess,               kPrivOperator,      ExactLength(2)),
    Request(0x06, 0x45, CmdSetUserName,                 kPrivAdministrator, ExactLength(17)),
    Request(0x06, 0x46, CmdGetUserName,                 kPrivOperator,      ExactLength(1)),
    Request(0x06, 0x47, CmdSetUserPassword,             kPrivAdministrator, MinLength(2)),
    Request(0x06, 0x48, CmdActivatePayload,                kPrivCallback,      ExactLength(6)),
    Request(0x06, 0x49, CmdDeactivatePayload,              kPrivCallback,      ExactLength(6)),
    Request(0x06, 0x4A, CmdGetPayloadActivationStatus,     kPrivUser,          ExactLength(1)),
    Request(0x06, 0x4B, CmdGetPayloadInstanceInfo,         kPrivUser,          ExactLength(2)),
    Request(0x06, 0x4C, CmdSetUserPayloadAccess,           kPrivAdministrator, ExactLength(6)),
    Request(0x06, 0x4D, CmdGetUserPayloadAccess,           kPrivOperator,      ExactLength(2)),
    Request(0x06, 0x4E, CmdGetChannelPayloadSupport,       kPrivUser,          ExactLength(1)),
    Request(0x06, 0x4F, CmdGetChannelPayloadVersion,       kPrivUser,          ExactLength(2)),
    Request(0x06, 0x50, CmdGetChannelOEMPayloadInfo,       kPrivUser,          ExactLength(7)),
    Request(0x06, 0x52, CmdMasterWR,                    kPrivOperator,      MinLength(3)),
    Request(0x06, 0x54, CmdGetChannelCipherSuites,      kPrivNone,          ExactLength(3)),
    Request(0x06, 0x55, CmdSuspendResumePayloadEncryption, kPrivUser,          ExactLength(3)),
    Request(0x06, 0x56, CmdSetChannelSecurityKeys,      kPrivAdministrator, MinLength(3)),
    Request(0x06, 0x58, CmdSetSysInfo,                  kPrivAdministrator, MinLength(1)),
    Request(0x06, 0x59, CmdGetSysInfo,                  kPrivUser,          ExactLength(4)),
    Request(0x06, 0x60, CmdSetCommandEnables,           kPrivAdministrator, MinLength(3)),
    Request(0x06, 0x61, CmdGetCommandEnables,           kPrivUser,          MinLength(3)),
    Request(0x06, 0x62, CmdSetCommandSubFnEnables,      kPrivAdministrator, MinLength(8)),
    Request(0x06, 0x63, CmdGetCommandSubFnEnables,      kPrivUser,          ExactLength(4)),
    Request(0x06, 0x64, CmdGetOEMNetFnIANASupport,      kPrivUser,          ExactLength(3)),
    // Firmware (08h): the update hand-over and the commands of an update this controller does not run.
    Request(0x08, 0x02, CmdFirmwareUpdate,              kPrivAdministrator, ExactLength(8)),
    Request(0x08, 0x10, CmdFirmwareUpdatePhase1,        kPrivAdministrator, MinLength(0)),
    Request(0x08, 0x11, CmdFirmwareUpdatePhase2,        kPrivAdministrator, MinLength(0)),
    Request(0x08, 0x12, CmdGetFirmwareUpdateStatus,     kPrivAdministrator, MinLength(0)),
    Request(0x08, 0x13, CmdGetFirmwareVersion,          kPrivAdministrator, MinLength(0)),
    Request(0x08, 0x16, CmdSetFWImageStatus,            kPrivAdministrator, MinLength(0)),
    Request(0x08, 0x21, CmdFirmwareUpdatePhase3,        kPrivAdministrator, MinLength(0)),
    Request(0x0A, 0x10, CmdGetFRUInvAreaInfo,           kPrivUser,          ExactLength(1)),
    Request(0x0A, 0x11, CmdReadFRUData,                 kPrivUser,          ExactLength(4)),
    Request(0x0A, 0x12, CmdWriteFRUData,                kPrivOperator,      MinLength(4)),
    // Storage (0Ah): the SDR repository.
    Request(0x0A, 0x20, CmdGetSDRRepoInfo,              kPrivUser,          ExactLength(0)),
    Request(0x0A, 0x21, CmdGetSDRRepoAllocInfo,         kPrivUser,          ExactLength(0)),
    Request(0x0A, 0x22, CmdResvSDRRepo,                 kPrivUser,          ExactLength(0)),
    Request(0x0A, 0x23, CmdGetSDR,                      kPrivUser,          ExactLength(6)),
    Request(0x0A, 0x25, CmdPartAddSDR,                  kPrivOperator,      MinLength(0)),
    Request(0x0A, 0x26, CmdDeleteSDR,                   kPrivOperator,      ExactLength(4)),
    Request(0x0A, 0x27, CmdClrSDR,                      kPrivOperator,      ExactLength(6)),
    Request(0x0A, 0x28, CmdGetSDRRepoTime,              kPrivUser,          ExactLength(0)),
    Request(0x0A, 0x29, CmdSetSDRRepoTime,              kPrivOperator,      ExactLength(4)),
    Request(0x0A, 0x2C, CmdRunInitAgent,                kPrivOperator,      ExactLength(1)),
    Request(0x0A, 0x40, CmdGetSELInfo,                  kPrivUser,          ExactLength(0)),
    Request(0x0A, 0x42, CmdReserveSEL,                  kPrivUser,          ExactLength(0)),
    Request(0x0A, 0x43, CmdGetSELEntry,                 kPrivUser,          ExactLength(6)),
    Request(0x0A, 0x44, CmdAddSELEntry,                 kPrivOperator,      ExactLength(16)),
    Request(0x0A, 0x46, CmdDeleteSELEntry,              kPrivOperator,      ExactLength(4)),
    Request(0x0A, 0x47, CmdClearSEL,                    kPrivOperator,      ExactLength(6)),
    Request(0x0A, 0x48, CmdGetSELTime,                  kPrivUser,          ExactLength(0)),
    Request(0x0A, 0x49, CmdSetSELTime,                  kPrivOperator,      ExactLength(4)),
    Request(0x0C, 0x01, CmdSetLANConfigParam,           kPrivAdministrator, MinLength(2)),
    Request(0x0C, 0x02, CmdGetLANConfigParam,           kPrivOperator,      ExactLength(4)),
    Request(0x0C, 0x03, CmdSuspendBMCARPs,              kPrivOperator,      ExactLength(2)),
    Request(0x0C, 0x10, CmdSetSerModemConfigParam,      kPrivAdministrator, MinLength(2)),
    Request(0x0C, 0x11, CmdGetSerModemConfigParam,      kPrivOperator,      ExactLength(4)),
    Request(0x0C, 0x12, CmdSetSerModemMux,              kPrivOperator,      ExactLength(2)),
    Request(0x0C, 0x18, FakeCmdModenConnectionActive,   kPrivOperator,      ExactLength(0)),
    Request(0x0C, 0x1C, CmdSetSerRoutingMux,            kPrivAdministrator, ExactLength(3)),
    Request(0x0C, 0x21, CmdSetSOLConfiguration,         kPrivAdministrator, MinLength(3)),
    Request(0x0C, 0x22, CmdGetSOLConfiguration,         kPrivUser,          ExactLength(4)),
    Request(0x0C, 0x31, CmdFwdSetForwardedCommands,     kPrivAdministrator, ExactLength(19)),
    Request(0x0C, 0x32, CmdFwdGetForwardedCommands,     kPrivUser,          ExactLength(3)),
    Request(0x0C, 0x33, CmdFwdEnableForwardedCommands,  kPrivAdministrator, ExactLength(5)),
    // DCMI group (2Ch): capabilities and power reading, which also serve the host interface's group.
    Request(0x2C, 0x01, CmdDcmiGetDcmiCapabilityInfo,   kPrivNone,          ExactLength(2)),
    Request(0x2C, 0x02, CmdDcmiGetPowerReading,         kPrivUser,          MinLength(2)),
    Request(0x2E, 0xA0, CmdTerminalSYS,                 kPrivUser,          MinLength(0)),
    // OEM group (2Eh): the OEM command set, whose sub-commands carry their own privileges.
    Request(0x2E, 0xCC, CmdVEKOEMCmdHandler,            kPrivCallback,      MinLength(5)),
    // OEM (30h, 3Ah): the node manager proxy.
    Request(0x30, 0xE2, CmdOEMGetReading,               kPrivAdministrator, ExactLength(4)),
    Request(0x30, 0xE3, CmdOEMMEPowerStateChange,       kPrivAdministrator, ExactLength(1)),
    Request(0x3A, 0xC7, CmdOEMNativeNMInterfaceSwitch,  kPrivAdministrator, MinLength(0)));

// Served by the host's OEM command processor; searched from the top, so the first match wins.
constexpr auto kDefaultOemRows = Rows(
    // Chassis (00h): power restore policy, chassis status, chassis identify.
    HostOem(0x00, 0x06, kPrivUser,          ExactLength(1)),
    HostOem(0x00, 0x01, kPrivUser,          ExactLength(0)),
    HostOem(0x00, 0x04, kPrivUser,          MinLength(0)),
    // App (06h): ACPI power state.
    HostOem(0x06, 0x07, kPrivUser,          ExactLength(0)),
    // Storage (0Ah): FRU inventory access.
    HostOem(0x0A, 0x5A, kPrivUser,          ExactLength(1)),
    HostOem(0x0A, 0x10, kPrivUser,          ExactLength(1)),
    HostOem(0x0A, 0x11, kPrivUser,          ExactLength(4)),
    HostOem(0x0A, 0x12, kPrivUser,          MinLength(0)),
    // OEM group (2Eh): its rows, then the wildcard, which catches every other command of the group.
    HostOem(0x2E, 0x03, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x0C, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x18, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x1A, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x29, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x32, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x41, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x50, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x51, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x80, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x81, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x82, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x90, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x92, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x93, kPrivUser,          MinLength(0)),
    HostOem(0x2E, 0x97, kPrivUser,          MinLength(4)),
    Request(0x2E, 0xA0, CmdTerminalSYS,                kPrivUser,          MinLength(0)),
    Request(0x2E, 0xCC, CmdVEKOEMCmdHandler,           kPrivUser,          MinLength(5)),
    HostOem(0x2E, 0xFF, kPrivUser,          MinLength(0)),
    // OEM (30h).
    HostOem(0x30, 0x50, kPrivUser,          ExactLength(3)),
    HostOem(0x30, 0x51, kPrivUser,          ExactLength(0)),
    HostOem(0x30, 0x52, kPrivUser,          ExactLength(0)),
    HostOem(0x30, 0x60, kPrivUser,          MinLength(3)),
    HostOem(0x30, 0x62, kPrivUser,          MinLength(0)),
    HostOem(0x30, 0x63, kPrivUser,          ExactLength(2)),
    HostOem(0x30, 0x67, kPrivUser,          ExactLength(3)),
    HostOem(0x30, 0x68, kPrivUser,          MinLength(0)),
    HostOem(0x30, 0x6A, kPrivUser,          ExactLength(3)),
    HostOem(0x30, 0x72, kPrivUser,          ExactLength(0)),
    HostOem(0x30, 0x73, kPrivUser,          ExactLength(0)),
    HostOem(0x30, 0x74, kPrivUser,          ExactLength(3)),
    HostOem(0x30, 0x75, kPrivUser,          ExactLength(3)),
    HostOem(0x30, 0xE9, kPrivUser,          ExactLength(3)),
    // OEM (3Ah).
    HostOem(0x3A, 0x00, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x01, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x02, kPrivUser,          ExactLength(1)),
    Request(0x3A, 0x03, CmdSetSessionLessChannelPrivilege, kPrivAdministrator, ExactLength(2)),
    Request(0x3A, 0x04, CmdGetSessionLessChannelPrivilege, kPrivAdministrator, ExactLength(1)),
    HostOem(0x3A, 0x06, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x07, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x08, kPrivUser,          MinLength(2)),
    HostOem(0x3A, 0x09, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x0B, kPrivUser,          ExactLength(4)),
    HostOem(0x3A, 0x0C, kPrivUser,          MinLength(4)),
    HostOem(0x3A, 0x0D, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x10, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x13, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x14, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x15, kPrivUser,          MinLength(3)),
    HostOem(0x3A, 0x17, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x19, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x1A, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x1C, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x1D, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x1E, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x20, kPrivUser,          ExactLength(2)),
    HostOem(0x3A, 0x21, kPrivAdministrator, MinLength(0)),
    HostOem(0x3A, 0x22, kPrivAdministrator, MinLength(1)),
    HostOem(0x3A, 0x30, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x31, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x32, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x33, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x34, kPrivUser,          ExactLength(1)),
    HostOem(0x3A, 0x37, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x38, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x49, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x4A, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x4B, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x4C, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x4D, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x4E, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x4F, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x50, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x51, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x52, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x53, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x55, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x56, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x57, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x58, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x60, kPrivUser,          ExactLength(1)),
    HostOem(0x3A, 0x62, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x63, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x64, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x65, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x66, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x69, kPrivUser,          ExactLength(4)),
    HostOem(0x3A, 0x6A, kPrivUser,          ExactLength(12)),
    HostOem(0x3A, 0x6B, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x6C, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x6D, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x70, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x71, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x72, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x73, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0x74, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x77, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x78, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x79, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x7A, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x7B, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x7C, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x7D, kPrivAdministrator, MinLength(0)),
    HostOem(0x3A, 0x7E, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0x90, kPrivUser,          MinLength(3)),
    HostOem(0x3A, 0x91, kPrivUser,          MinLength(3)),
    HostOem(0x3A, 0x92, kPrivUser,          MinLength(4)),
    HostOem(0x3A, 0x93, kPrivUser,          MinLength(4)),
    Request(0x3A, 0x94, CmdOEMMasterWriteRead,         kPrivUser,          MinLength(3)),
    HostOem(0x3A, 0x95, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x96, kPrivAdministrator, MinLength(1)),
    HostOem(0x3A, 0x97, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x98, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x99, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0x9A, kPrivUser,          MinLength(2)),
    HostOem(0x3A, 0x9B, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0xA3, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xA4, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xA5, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xA8, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xB0, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0xB3, kPrivAdministrator, MinLength(0)),
    HostOem(0x3A, 0xC0, kPrivUser,          ExactLength(2)),
    HostOem(0x3A, 0xC1, kPrivUser,          ExactLength(0)),
    HostOem(0x3A, 0xC2, kPrivUser,          ExactLength(2)),
    HostOem(0x3A, 0xC3, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0xC4, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0xC5, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xC6, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xC8, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xC9, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xCA, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xCD, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0xCF, kPrivAdministrator, MinLength(0)),
    HostOem(0x3A, 0xD0, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xD1, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xE0, kPrivUser,          MinLength(1)),
    HostOem(0x3A, 0xF0, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xF1, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xF2, kPrivAdministrator, MinLength(1)),
    HostOem(0x3A, 0xF3, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xF4, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xFC, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xFD, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xFE, kPrivUser,          MinLength(0)),
    HostOem(0x3A, 0xFF, kPrivUser,          MinLength(0)));

// A master-table row as it stands, or with the privilege and length rule that another table serves it with.
// A key the master table lacks gives the sentinel, which the check below the tables refuses.
constexpr RequestHandleEntry FromMaster(uint8_t netFn, uint8_t cmd) {
  for (const RequestHandleEntry& row : kMasterRows) {
    if (row.key == CommandKey(netFn, cmd)) return row;
  }
  return kSentinel;
}
constexpr RequestHandleEntry FromMaster(uint8_t netFn, uint8_t cmd, uint8_t minPrivilege, uint8_t lengthRule) {
  RequestHandleEntry row = FromMaster(netFn, cmd);
  row.minPrivilege = minPrivilege;
  row.lengthRule = lengthRule;
  return row;
}

// The DCMI group, then the standard commands of DCMI-only mode, which searches this table alone, from the top.
// A row is the master table's unless it names its own privilege and length rule (the master's privilege stands
// beside it) or is written out in full (the master table has no such row).
constexpr auto kDcmiRows = Rows(
    FromMaster(0x2C, 0x01),
    FromMaster(0x2C, 0x02),
    Request(0x2C, 0x03, CmdDcmiGetPowerLimit,           kPrivUser,          ExactLength(3)),
    Request(0x2C, 0x04, CmdDcmiSetPowerLimit,           kPrivOperator,      ExactLength(15)),
    Request(0x2C, 0x05, CmdDcmiActDeactPowerLimit,      kPrivOperator,      ExactLength(4)),
    Request(0x2C, 0x06, CmdDcmiGetAssetTag,             kPrivUser,          ExactLength(3)),
    Request(0x2C, 0x07, CmdDcmiGetDcmiSensorInfo,       kPrivOperator,      ExactLength(5)),
    Request(0x2C, 0x08, CmdDcmiSetAssetTag,             kPrivOperator,      MinLength(4)),
    Request(0x2C, 0x09, CmdDcmiGetManagementControllerIdStr, kPrivUser,     ExactLength(3)),
    Request(0x2C, 0x0A, CmdDcmiSetManagementControllerIdStr, kPrivAdministrator, MinLength(4)),
    Request(0x2C, 0x0B, CmdDcmiSetThermalLimit,         kPrivOperator,      ExactLength(7)),
    Request(0x2C, 0x0C, CmdDcmiGetThermalLimit,         kPrivUser,          ExactLength(3)),
    Request(0x2C, 0x10, CmdDcmiGetTemperatureReadings,  kPrivUser,          ExactLength(5)),
    Request(0x2C, 0x12, CmdDcmiSetDMCIConfigParam,      kPrivAdministrator, MinLength(4)),
    Request(0x2C, 0x13, CmdDcmiGetDMCIConfigParam,      kPrivUser,          ExactLength(3)),
    FromMaster(0x00, 0x00),
    FromMaster(0x00, 0x01),
    FromMaster(0x00, 0x02),
    FromMaster(0x04, 0x27, kPrivOperator,      ExactLength(1)),  // master: user
    FromMaster(0x04, 0x2D),
    FromMaster(0x06, 0x01),
    Request(0x06, 0x07, CmdGetACPIPowerState,           kPrivUser,          ExactLength(0)),
    FromMaster(0x06, 0x33),
    FromMaster(0x06, 0x37, kPrivUser,          ExactLength(0)),  // master: none
    FromMaster(0x06, 0x38),
    FromMaster(0x06, 0x3C),
    FromMaster(0x06, 0x3D),
    FromMaster(0x06, 0x40),
    FromMaster(0x06, 0x41),
    FromMaster(0x06, 0x42),
    FromMaster(0x06, 0x43),
    FromMaster(0x06, 0x44),
    FromMaster(0x06, 0x45),
    FromMaster(0x06, 0x46),
    FromMaster(0x06, 0x47),
    FromMaster(0x06, 0x48, kPrivNone,          MinLength(0)),  // master: callback, exactly 6 bytes
    FromMaster(0x06, 0x49, kPrivNone,          ExactLength(6)),  // master: callback
    FromMaster(0x06, 0x4A),
    FromMaster(0x06, 0x4B),
    FromMaster(0x06, 0x4C),
    FromMaster(0x06, 0x4D),
    FromMaster(0x06, 0x4E),
    FromMaster(0x06, 0x54),
    FromMaster(0x0A, 0x20, kPrivOperator,      ExactLength(0)),  // master: user
    FromMaster(0x0A, 0x22, kPrivOperator,      ExactLength(0)),  // master: user
    FromMaster(0x0A, 0x23),
    FromMaster(0x0A, 0x40),
    FromMaster(0x0A, 0x42),
    FromMaster(0x0A, 0x43),
    FromMaster(0x0A, 0x47),
    FromMaster(0x0C, 0x01),
    FromMaster(0x0C, 0x02),
    FromMaster(0x0C, 0x10),
    FromMaster(0x0C, 0x11),
    FromMaster(0x0C, 0x12),
    FromMaster(0x0C, 0x1C),
    FromMaster(0x0C, 0x21),
    FromMaster(0x0C, 0x22),
    FromMaster(0x2E, 0xCC));

constexpr auto kOemResponseRows = Rows(
    Response(0x07, 0x01, gen_ipmi_response_hdlr),
    Response(0x07, 0x04, gen_ipmi_response_hdlr),
    Response(0x05, 0x2D, gen_ipmi_response_hdlr),
    Response(0x05, 0x00, gen_ipmi_response_hdlr),
    Response(0x05, 0x01, gen_ipmi_response_hdlr),
    Response(0x2F, 0xC0, gen_ipmi_response_hdlr),
    Response(0x2F, 0xC2, gen_ipmi_response_hdlr),
    Response(0x2F, 0xC1, gen_ipmi_response_hdlr),
    Response(0x2F, 0xC8, gen_ipmi_response_hdlr),
    Response(0x2F, 0xC7, gen_ipmi_response_hdlr),
    Response(0x07, 0x02, gen_ipmi_response_hdlr),
    Response(0x2F, 0x40, gen_ipmi_response_hdlr),
    Response(0x2F, 0xC9, gen_ipmi_response_hdlr),
    Response(0x2F, 0xCB, gen_ipmi_response_hdlr),
    Response(0x2F, 0xD2, gen_ipmi_response_hdlr),
    Response(0x2F, 0xD4, gen_ipmi_response_hdlr),
    Response(0x2F, 0xD9, gen_ipmi_response_hdlr),
    Response(0x2F, 0x64, gen_ipmi_response_hdlr),
    Response(0x2F, 0x65, gen_ipmi_response_hdlr),
    Response(0x2F, 0x66, gen_ipmi_response_hdlr),
    Response(0x2F, 0x60, gen_ipmi_response_hdlr),
    Response(0x2F, 0x61, gen_ipmi_response_hdlr),
    Response(0x2F, 0x67, gen_ipmi_response_hdlr),
    Response(0x2F, 0xE0, gen_ipmi_response_hdlr),
    Response(0x2F, 0x81, gen_ipmi_response_hdlr),
    Response(0x2F, 0x82, gen_ipmi_response_hdlr),
    Response(0x2F, 0xE7, gen_ipmi_response_hdlr),
    Response(0x2F, 0xDF, gen_ipmi_response_hdlr),
    Response(0x31, 0x26, gen_ipmi_response_hdlr),
    Response(0x2F, 0x4B, gen_ipmi_response_hdlr),
    Response(0x0B, 0x48, gen_ipmi_response_hdlr),
    Response(0x2F, 0xA8, gen_ipmi_response_hdlr),
    Response(0x2F, 0xE8, gen_ipmi_response_hdlr),
    kSentinel);
constexpr auto kResponseRows = Rows(kSentinel);

constexpr auto kOemTimeOutRows = Rows(
    TimeOut(0x06, 0x01, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x06, 0x04, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x04, 0x2D, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x04, 0x00, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x04, 0x01, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xC0, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xC2, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xC1, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xC8, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xC7, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x06, 0x02, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x40, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xC9, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xCB, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xD2, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xD4, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xD9, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x64, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x65, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x66, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x60, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x61, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x67, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xE0, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x82, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xE7, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xDF, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x30, 0x26, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0x4B, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x0A, 0x48, gen_ipmi_response_timeout_hdlr),
    TimeOut(0x2E, 0xE8, gen_ipmi_response_timeout_hdlr),
    kSentinel);
constexpr auto kTimeOutRows = Rows(kSentinel);
// clang-format on

static_assert(KeysAscend(kMasterRows), "the master table is searched by halving");

template <size_t N>
constexpr bool NoSentinel(const std::array<RequestHandleEntry, N>& rows) {
  for (const RequestHandleEntry& row : rows) {
    if (row.key == kSentinelKey) return false;
  }
  return true;
}
static_assert(NoSentinel(kDcmiRows), "every DCMI row taken from the master table exists there");

}  // namespace

const RequestHandleEntry* const G_asIPMIRequestHandleTable = kMasterRows.data();
const uint16_t G_u16IPMIRequestHandleTableSize = kMasterRows.size();
const RequestHandleEntry* const G_asDefaultOEMIPMIReqeustHandleTable = kDefaultOemRows.data();
const uint16_t G_u16DefaultOEMRequestHandleTableSize = kDefaultOemRows.size();
const RequestHandleEntry* const G_asDCMIReqeustHandleTable = kDcmiRows.data();
const uint16_t G_u16DCMIRequestHandleTableSize = kDcmiRows.size();
const RequestHandleEntry* const G_asOEMIPMIResponseHandleTable = kOemResponseRows.data();
const uint16_t G_u16OEMResponseHandleTableSize = kOemResponseRows.size();
const RequestHandleEntry* const G_asIPMIResponseHandleTable = kResponseRows.data();
const uint16_t G_u16ResponseHandleTableSize = kResponseRows.size();
const RequestHandleEntry* const G_asOEMIPMITimeOutHandleTable = kOemTimeOutRows.data();
const uint16_t G_u16OEMTimeOutHandleTableSize = kOemTimeOutRows.size();
const RequestHandleEntry* const G_asIPMITimeOutHandleTable = kTimeOutRows.data();
const uint16_t G_u16RequestTimeOutHandleTableSize = kTimeOutRows.size();

// The searched tables at start: the master table alone; the OEM and DCMI set-up change them before requests
// are served.
const RequestHandleEntry* G_ActRequestHandleTablePtr = kMasterRows.data();
uint16_t G_u16ActRequestHandleTableSize = kMasterRows.size();
const RequestHandleEntry* G_asOEMIPMIReqeustHandleTable = nullptr;
uint16_t G_u16OEMRequestHandleTableSize = 0;
