// The node manager proxy: the pass-through and native-interface switches, the Management Engine's address
// from the SDR area, and the three OEM commands that read or set them.
#pragma once

#include <atomic>
#include <cstdint>

#include "dispatch/bridge_queries.h"
#include "ipmistack/records.h"

uint32_t NMPTCheckEnable();
void NMPTSetEnableImp(uint32_t value);
// The native-interface switch; the bridge reads it through NMNICheckEnable.
extern std::atomic<uint32_t> G_u32NMNIEnable;
void NMNISetEnableImp(uint32_t value);

uint8_t CmdOEMGetReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdOEMMEPowerStateChange(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdOEMNativeNMInterfaceSwitch(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
