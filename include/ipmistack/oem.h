// What a host calls of the OEM device and firmware-update side: start functions of the LEDs, the fans and the
// firmware update, the firmware-update hooks (nothing to do on this controller) and the OEM handlers its own
// tables may carry.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// Start rows; each returns kInitRowOk.
IPMI_API uint8_t LEDInit(void);
IPMI_API uint8_t FanInit(void);
IPMI_API uint8_t OEMFirmwareUpdateInit(void);

// Firmware-update hooks.
IPMI_API void EventFWUpdateStatusChange(uint32_t status);
IPMI_API void FWUpdateProgressUpdate(uint32_t percent);
IPMI_API void GPTAcquireScratchpad(void);
IPMI_API void FWUpdateWatchdogTO(void);
IPMI_API uint32_t AttachScratchpad(void);
IPMI_API uint32_t DetachScratchpad(void);

// Handlers offered to the host's tables.
IPMI_API uint8_t CmdDeviceLEDOnOff(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
IPMI_API uint8_t CmdDeviceLEDFlash(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
IPMI_API uint8_t CmdSetFanSpeed(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
IPMI_API uint8_t CmdOEMGetEventAuxInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
