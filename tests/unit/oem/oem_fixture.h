// The OEM command set started for a test program over a memory NVRAM holding the PEF and firewall records,
// both modules started over it, and the low-speed event group created but served by no task: a queued reset
// runs only when a test calls the worker.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ipmistack/command.h"
#include "ipmistack/records.h"
#include "support/handler_call.h"

inline constexpr uint8_t kKcsHandle = 0x70;  // the host KCS channel, no session

using Answer = HandlerAnswer;

// NetFn 2Eh command CCh with the enterprise number given (ours by default), the sub-command and its data.
Answer AskOem(uint16_t subCommand, std::initializer_list<uint8_t> data, uint8_t privilege = kPrivAdministrator,
              std::initializer_list<uint8_t> iana = {0xD9, 0x7E, 0x00});
// Any handler with the request data given.
Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data, uint8_t handle = kKcsHandle);
// The answer data that follows the 5-byte prefix (which must be the request's own).
std::vector<uint8_t> AfterPrefix(const Answer& answer, uint16_t subCommand);
