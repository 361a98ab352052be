// What the host process supplies to the library: its start-up hook, its task and initialization tables,
// the thread handles of its tasks and its firmware information.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// Called by the entry function with the first free memory; runs the system initialization.
IPMI_API void tx_application_define(uintptr_t firstUnusedMemory);

extern "C" {
extern const TaskCreateEntry G_asTaskCreateTable[];
extern const uint32_t G_u32SysTaskNo;
extern LxThread G_txThreads[];
extern const SysInitFunctionEntry G_aSysPreInitFunctionTable[];
extern const SysInitFunctionEntry G_aSysPostInitFunctionTable[];
extern const uint8_t G_psFWInfo[62];  // firmware information block
extern const uint8_t* const G_psTOC;  // table of contents; bytes 18-21 hold the address of the device ID
// The factory data the factory MAC table is searched in: 16-byte aligned, a multiple of 16 bytes long.
extern const uint8_t* const G_pu8FactoryDataArea;
extern const uint32_t G_u32FactoryDataAreaBytes;
// 1 while the host redirects its console to the serial port itself: the UART drivers then neither receive
// nor transmit. Read on the drivers' timers, so the host writes it only before the start.
extern uint32_t G_bConsoleRedirEnable;
}
