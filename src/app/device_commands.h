// The global App commands of the controller as a device: its identity, self-test result, GUID, manufacturing
// test mode and the host's ACPI power state (whose handlers the host may also use, ipmistack/app.h).
#pragma once

#include <cstdint>

#include "ipmistack/app.h"
#include "ipmistack/records.h"

uint8_t CmdGetDeviceID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSelfTestResults(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetDeviceGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdManufacturingTestOn(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// The manufacturing access code is a setting of the host's default-value table (class 7, this parameter),
// 8 bytes without a terminator. Without it Manufacturing Test On admits nobody.
inline constexpr uint8_t kManufacturingCodeDefaultClass = 7;
inline constexpr uint8_t kManufacturingCodeDefaultParameter = 40;
inline constexpr uint8_t kManufacturingCodeBytes = 8;
