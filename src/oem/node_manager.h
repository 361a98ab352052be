// The node manager proxy: the pass-through and native-interface switches, the Management Engine's address
// from the SDR area, and the three OEM commands that read or set them.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/records.h"

uint32_t NMPTCheckEnable();
void NMPTSetEnableImp(uint32_t value);
// The native-interface switch; the bridge reads it through NMNICheckEnable.
extern std::atomic<uint32_t> G_u32NMNIEnable;
uint32_t NMNICheckEnable();
void NMNISetEnableImp(uint32_t value);
// The Management Engine's IPMB slave address, or 1 when the SDR area holds no node manager record.
uint8_t NMPTGetMESlaveAddress();

uint8_t CmdOEMGetReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdOEMMEPowerStateChange(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdOEMNativeNMInterfaceSwitch(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
