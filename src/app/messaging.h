// The App commands through which system software manages the BMC's message and event buffers, and the I2C
// master access of Master Write-Read.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

uint8_t CmdSetBMCGlobalEnable(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetBMCGlobalEnable(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdClearMsgFlags(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetMsgFlags(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdEnableMsgChannelRecv(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetMsg(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdReadEventMsgBuf(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdMasterWR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// The most bytes Master Write-Read may ask to read: what fits in a response after its completion code.
inline constexpr uint8_t kMasterWRMaxReadCount = 244;
