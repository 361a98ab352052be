// DCMI inside the library: the mode (declared with the command tables, which it chooses), the channel lists,
// the handlers of the DCMI command table, the temperature tables with the inlet thermal limit, and the two
// host-interface commands that share the numbers of DCMI commands (group extension 52h).
#pragma once

#include <cstdint>
#include <span>

#include "dispatch/command_tables.h"
#include "ipmistack/dcmi.h"
#include "ipmistack/records.h"

inline constexpr uint8_t kDcmiGroupExtension = 0xDC;
inline constexpr uint8_t kHostInterfaceGroupExtension = 0x52;
inline constexpr uint8_t kNetFnDcmi = 0x2C;

// The mode file, and the platforms that have DCMI added without it.
inline constexpr const char* kDcmiModeFile = "/flash/data0/BMC_Data/dcmi";
struct DcmiDefaultRow {
  const char* platform;
  uint32_t mode;
};
extern const DcmiDefaultRow DCMI_default_table[];

// Channel numbers by medium: a count, then up to 16 numbers.
struct DcmiChannelNumInfo {
  uint8_t count;
  uint8_t numbers[16];
};
static_assert(sizeof(DcmiChannelNumInfo) == 17);
extern DcmiChannelNumInfo G_LANChannelNumInfo;
extern DcmiChannelNumInfo G_SerialChannelNumInfo;

// Asset tag file: exactly 64 bytes, the text ended by a zero byte.
inline constexpr uint8_t kAssetTagFileBytes = 64;
inline constexpr uint8_t kDcmiMaxStringLength = 63;

extern DcmiCmdHookFunction DcmiCmdHookFuncEntry;

// A piece of a DCMI string (asset tag, controller identifier) that a Get or Set names: up to 16 bytes at an
// offset, within the 63 the string may hold.
struct DcmiStringPiece {
  uint8_t offset = 0;
  uint8_t count = 0;
  std::span<const uint8_t> bytes;  // a Set's new bytes
};
// A Get's piece: CCh for another group, C9h for a piece outside the string.
uint8_t ReadStringGetPiece(const IPMIMsg& request, DcmiStringPiece& piece);
// A Set's piece: as a Get's, and C7h when the data is not the count of bytes it gives.
uint8_t ReadStringSetPiece(const IPMIMsg& request, DcmiStringPiece& piece);
// A Set's answer: the group and the string's length now.
uint8_t AnswerStringSet(uint8_t length, uint8_t* respLen, uint8_t* respData);

// Reads the mode file (then YOR_PLATFORM) and stores the mode; makes the DCMI table active in mode 1.
uint32_t DcmiDecideMode();

// Commands of this module.
uint8_t CmdDcmiGetDcmiCapabilityInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiGetAssetTag(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiSetAssetTag(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiGetDcmiSensorInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiSetDMCIConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiGetDMCIConfigParam(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiGetManagementControllerIdStr(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiSetManagementControllerIdStr(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiSetThermalLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiGetThermalLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiGetTemperatureReadings(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// Host-interface commands (group extension 52h), reached through Get DCMI Capabilities (01h) and Get Power
// Reading (02h), in every DCMI mode. The credentials are given to a system interface only.
uint8_t CmdGetCertFingerprint(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGenerateBootstrapAccount(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// The temperature tables, kept in step with the SDR repository.
inline constexpr uint8_t kTempTableDone = 0;
inline constexpr uint8_t kTempTableNotDone = 1;
inline constexpr uint8_t kTempTableAddFailed = 0xFF;
// kTempTableNotDone for a null record or another sensor type; kTempTableDone added, present, or no table for the
// entity; kTempTableAddFailed when the record could not be added.
uint8_t DCMITemperatureSensorTableAddRecord(const uint8_t* sdr);
// kTempTableDone removed; kTempTableNotDone not found or a lock failed.
uint8_t DCMITemperatureSensorTableDeleteRecord(uint16_t recordId);
// kTempTableDone; kTempTableNotDone when a table lock failed (the tables before it are already empty).
uint8_t DCMITemperatureSensorTableRemoveAll();

// What a lookup of an inlet instance copies out under the table's lock.
struct InletInstanceView {
  uint16_t recordId;
  uint8_t sensorNumber;
  uint8_t lun;
  uint8_t entityId;
  uint8_t entityInstance;
  uint8_t maximumReading;
  uint8_t minimumReading;
  uint8_t exceptionActions;
  uint8_t thermalLimit;
  uint16_t exceptionTime;
};
// True and the view when the inlet table has such an instance (the first in table order).
bool GetInletTemperatureInstBySensorNum(uint8_t sensorNumber, uint8_t lun, InletInstanceView* view);
// The same by entity; a command tells a missing instance (CBh) from a table it could not lock (C0h).
enum class InletLookup : uint8_t { kFound, kMissing, kLockFailed };
InletLookup GetInletTemperatureInst(uint8_t entityId, uint8_t entityInstance, InletInstanceView* view);

// Exception actions of an inlet instance.
inline constexpr uint8_t kThermalActionPowerOff = 0x40;  // hard power off and SEL event
inline constexpr uint8_t kThermalActionLogOnly = 0x20;   // SEL event only

// Start-up pieces of DcmiInit: the tables from the SDR repository, the exception thread, the stored limits.
void TemperatureSensorTableInit();
// Results of the exception thread's start and of the thermal exception event.
inline constexpr uint32_t kDcmiOk = 0;
inline constexpr uint32_t kDcmiFailed = 1;
// kDcmiFailed when the thread could not be created (DcmiInit goes on without it).
uint32_t DCMIThermalLimitStartExceptionTask();
void DCMILoadThermalInformation();
// Logs the thermal exception event: kDcmiFailed when the event receiver refused it.
uint32_t DCMILogEventToSEL(uint8_t sensorNumber, uint8_t lun, uint8_t reading, uint8_t limit);
// One pass of the exception thread over a raised exception value (sensor | LUN << 8 | reading << 16).
void DCMIThermalLimitTakeAction(uint32_t exception);
