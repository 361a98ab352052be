// The OEM device and firmware-update commands of the command tables: the Firmware NetFn, the session-less
// channel privilege and the I2C master write-read; the LED flash state the timers keep.
#pragma once

#include <cstdint>

#include "ipmistack/oem.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

// LED n (1-3) is discrete output n - 1; output 3 is only initialised.
inline constexpr uint8_t kOEMLEDCount = 3;
inline constexpr uint8_t kOEMDiscreteOutputs = 4;
extern uint8_t G_u8VEK1LEDFlashStat;
extern uint8_t G_u8VEK2LEDFlashStat;
extern uint8_t G_u8VEK3LEDFlashStat;
extern LxTimer G_FlashVEK1Timer;
extern LxTimer G_FlashVEK2Timer;
extern LxTimer G_FlashVEK3Timer;
void DeviceVEK1LEDFlashTimer(uintptr_t input);
void DeviceVEK2LEDFlashTimer(uintptr_t input);
void DeviceVEK3LEDFlashTimer(uintptr_t input);

// The text a firmware-update request must carry before the controller stops for the update.
inline constexpr uint8_t kFirmwareUpdateGuard[8] = {'F', 'W', 'U', 'P', 'D', 'A', 'T', 'E'};

uint8_t CmdFirmwareUpdate(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdFirmwareUpdatePhase1(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdFirmwareUpdatePhase2(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdFirmwareUpdatePhase3(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetFirmwareUpdateStatus(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetFirmwareVersion(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetFWImageStatus(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

uint8_t CmdSetSessionLessChannelPrivilege(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSessionLessChannelPrivilege(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// The largest read that fits a response behind the completion code.
inline constexpr uint8_t kOEMMasterWriteReadMaxRead = 244;
uint8_t CmdOEMMasterWriteRead(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
