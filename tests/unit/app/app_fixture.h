// The App commands' test program: the OS layer, the board's defaults and a persistent storage of one record,
// the system information's, over a memory NVRAM; and a call of a handler as the dispatcher makes it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ipmistack/command.h"
#include "ipmistack/records.h"
#include "support/handler_call.h"

using Answer = HandlerAnswer;

// Calls the handler with a request from channel 7 carrying the data bytes.
Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data = {});
Answer Call(CmdHandler handler, const std::vector<uint8_t>& data);

// Where the system information record's data starts in the NVRAM.
uint16_t SysInfoRecordOffset();
// Runs the module's start again over what the NVRAM now holds, as after a restart.
void RestartSysInfo();
