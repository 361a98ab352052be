// The host's extension of the "SYS" command set: the OEM word that selects it and its hooks.
#include <cstring>

#include "core/byte_io.h"
#include "ipmistack/terminal.h"
#include "serial/terminal.h"

namespace {
constexpr uint32_t kRegistered = 0;
constexpr uint32_t kNoWord = 1;
constexpr uint32_t kHooksMissing = 2;
}  // namespace

uint32_t G_bRegistOEMSYSInfo = 0;
uint8_t G_auSYSOEMID[kTermSysOemWordBytes] = {};
TermSysShortcutHook G_pTermSYSOEMShortCutHandlerHookFun = nullptr;
TermSysDecodeHook G_pTermSYSOEMRouteDecodeHookFun = nullptr;
TermSysEncodeHook G_pTermSYSOEMRouteEncodeHookFun = nullptr;
TermSysRouteHook G_pTermSYSOEMRouteHandlerHookFun = nullptr;

uint32_t SerTRegisterOEMSYSCmdHookFunctions(const uint8_t* word, const TermSYSOEMHooks* hooks) {
  G_bRegistOEMSYSInfo = 0;
  if (word == nullptr) return kNoWord;
  if (hooks == nullptr) return kHooksMissing;
  std::memcpy(G_auSYSOEMID, word, kTermSysOemWordBytes);
  if (hooks->shortcut != nullptr) {
    G_pTermSYSOEMShortCutHandlerHookFun = hooks->shortcut;
  } else if (hooks->decode != nullptr && hooks->encode != nullptr && hooks->route != nullptr) {
    G_pTermSYSOEMShortCutHandlerHookFun = nullptr;
    G_pTermSYSOEMRouteDecodeHookFun = hooks->decode;
    G_pTermSYSOEMRouteEncodeHookFun = hooks->encode;
    G_pTermSYSOEMRouteHandlerHookFun = hooks->route;
  } else {
    return kHooksMissing;
  }
  G_bRegistOEMSYSInfo = 1;
  return kRegistered;
}

uint8_t SerTEncodeOEMCmd(const SerTOutputContext* context, const IPMIMsg* response, char* text) {
  if (G_pTermSYSOEMRouteEncodeHookFun == nullptr) return 0;
  ByteReader in(response->CmdData, response->CmdDataLen);
  const uint8_t completionCode = in.U8();
  const std::span<const uint8_t> fromSubCode = in.Rest();
  if (!in.Ok()) return 0;  // no completion code: nothing to print
  return G_pTermSYSOEMRouteEncodeHookFun(context->channelId, completionCode, fromSubCode.data(), text);
}
