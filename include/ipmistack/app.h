// What a host calls of the global App commands and the system information: the ACPI power state handlers it
// may put in its own tables, and the system information's start, reset, memory-size and persistent rows.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// Set ACPI Power State (request: system state byte, device state byte) has no row of the library's own.
IPMI_API uint8_t CmdSetACPIPowerState(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
IPMI_API uint8_t CmdGetACPIPowerState(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// Loads parameters 1-3 from their record and registers the power callback; kInitRowOk, or kInitRowFailed
// when its memory cannot be had.
IPMI_API uint8_t GlobalSysInfoInit(void);
// Empties parameters 1-4, in the record too; 0.
IPMI_API uint8_t ResetSysInfoToDefault(void);
// The memory-size row: 208 bytes.
IPMI_API uint32_t CalcGlobalSysInfoMemSize(uint8_t memoryId);
// The persistent-storage row: 156 bytes; the PS ID.
IPMI_API uint8_t RegisterSystemInfoPSID(void);
