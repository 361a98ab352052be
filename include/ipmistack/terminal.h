// What a host registers to extend the terminal-mode "SYS" command set: an OEM word and either a shortcut
// handler, which takes the whole line, or the decode, encode and route hooks of an OEM request.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

using TermSysShortcutHook = void (*)(uint8_t channelId, const char* text, uint8_t length);
using TermSysDecodeHook = uint32_t (*)(uint8_t channelId, const char* text, uint8_t length, uint8_t* subCode,
                                       uint8_t* arguments, uint8_t* count);
using TermSysEncodeHook = uint8_t (*)(uint8_t channelId, uint8_t completionCode, const uint8_t* response, char* text);
// Server side, sub-codes from 80h: (channel ID, sub-code, arguments, count, answer length, answer) -> code.
using TermSysRouteHook = uint8_t (*)(uint8_t channelId, uint8_t subCode, const uint8_t* arguments, uint8_t count,
                                     uint8_t* answerLength, uint8_t* answer);
struct TermSYSOEMHooks {
  TermSysShortcutHook shortcut;
  TermSysDecodeHook decode;
  TermSysEncodeHook encode;
  TermSysRouteHook route;
};
inline constexpr uint8_t kTermSysOemWordBytes = 6;

// 0 registered, 1 no OEM word, 2 hooks missing. A later registration replaces the earlier one.
IPMI_API uint32_t SerTRegisterOEMSYSCmdHookFunctions(const uint8_t* word, const TermSYSOEMHooks* hooks);
