// FRU inventory commands of the Storage NetFn (0Ah, 10h-12h) over the board's FRU devices (NVRAM type 2).
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

uint8_t CmdGetFRUInvAreaInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdReadFRUData(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdWriteFRUData(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
