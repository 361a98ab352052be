// The App commands that describe the controller as a device: its identity, its self-test result and its GUID.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

uint8_t CmdGetDeviceID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSelfTestResults(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetDeviceGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
