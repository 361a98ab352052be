// What a host calls and supplies of DCMI: the start function that decides the DCMI mode, the hook for the
// asset tag and the management controller identifier, the thermal-limit check the sensor side calls with
// every reading, and the node-failure sensor for the host's sensor table.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "platform/device_table.h"

// Start function, run once after the SDR store, the configuration framework and the network manager are up:
// kInitRowOk, or kInitRowFailed when the DCMI-only mode could not patch the network manager's IP source.
IPMI_API uint32_t DcmiInit(void);

// The hook: fn(type, in, out) with the records below. Results: 1 failed (the command answers its error
// code), 2 not handled (the built-in code runs), anything else handled with out filled.
using DcmiCmdHookFunction = uint32_t (*)(uint32_t type, const void* in, void* out);
inline constexpr uint32_t kDcmiHookKindCommand = 1;  // DCMIRegisterHookFunction kinds; others are ignored
inline constexpr uint32_t kDcmiHookGetAssetTag = 1;
inline constexpr uint32_t kDcmiHookSetAssetTag = 2;
inline constexpr uint32_t kDcmiHookGetMcIdString = 3;
inline constexpr uint32_t kDcmiHookSetMcIdString = 4;
inline constexpr uint32_t kDcmiHookFailed = 1;
inline constexpr uint32_t kDcmiHookNotHandled = 2;
IPMI_API void DCMIRegisterHookFunction(uint32_t kind, DcmiCmdHookFunction fn);

inline constexpr uint8_t kDcmiAssetTagChunkBytes = 16;
inline constexpr uint8_t kDcmiMcIdStringBytes = 64;

// Get requests of both strings (types 1 and 3).
struct DcmiStringGetIn {
  uint8_t offset;
  uint8_t count;
};
// Set requests of both strings (types 2 and 4): the count data bytes lie behind data.
struct DcmiStringSetIn {
  uint8_t offset;
  uint8_t count;
  const uint8_t* data;
};
// The answer of a set (types 2 and 4).
struct DcmiStringSetOut {
  uint8_t completionCode;
  uint8_t totalLength;
};
// The answer of Get Asset Tag (type 1).
struct DcmiAssetTagGetOut {
  uint8_t completionCode;
  uint8_t totalLength;
  uint8_t returned;
  uint8_t data[kDcmiAssetTagChunkBytes];
};
// The answer of get identifier (type 3).
struct DcmiMcIdStringGetOut {
  uint8_t completionCode;
  uint8_t totalLength;
  uint8_t data[kDcmiMcIdStringBytes];
};

// Called by the sensor side with each new raw reading of a sensor; checks the inlet thermal limits. 0 always.
IPMI_API uint32_t DCMIThermalLimitCheckfunc(uint8_t sensorNumber, uint8_t lun, uint8_t reading);

// The node-failure sensor of the host's sensor table; its operations do nothing.
IPMI_API const OnChipSensorAPI G_sONCHIP_NodeFailure_IOSAPI;

// The asset tag file, and a host name prefix offered to the firmware.
IPMI_API const char G_azDefaultAssetTagFile[];
IPMI_API const char G_szDcmiHostnamePrefix[];
