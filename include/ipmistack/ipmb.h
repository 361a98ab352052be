// The IPMB channel as its host sees it: the device operations its device-table rows point to, the
// memory-size row, the start function, the listen task, and the flag through which the host speeds up the
// bus poll while a power-supply firmware update runs.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "platform/device_table.h"

// The IPMB class's device operations over the I2C driver of the host (HardwareDrivers).
IPMI_API const IPMBDeviceIOAPI G_sONCHIP_IPMB_IOAPI;
// The bus state, outside the operation table: 0 ready, 2 busy, 1 otherwise.
IPMI_API uint32_t IPMBStatusGet(uint16_t param1, uint16_t param2, uint32_t param3, uintptr_t value);
IPMI_API uint32_t IPMBEnable(uint16_t param1, uint16_t param2, uint32_t param3);
IPMI_API uint32_t IPMBDisable(uint16_t param1, uint16_t param2, uint32_t param3);

// 1 while a power-supply firmware update runs (written by the host): the bus is then polled every tick.
IPMI_API uint8_t G_u8PsuUpdateFlag;

IPMI_API uint32_t CalacIPMBBufOutputSMMemSize(uint8_t memoryId);
// A row of the host's initialization table (hence its result type); always 0.
IPMI_API uint8_t IPMBChannelInit(void);
IPMI_API void IPMBListenTask(uintptr_t input) __attribute__((noreturn));
