// The one test of whether a message's data holds a secret, shared by every trace of the stack.
#include "core/secrets.h"

#include <cstdint>
#include <cstring>

#include "core/utils.h"
#include "ipmistack/command.h"

namespace {

struct SecretCommand {
  uint8_t netFn;  // request NetFn; its response (NetFn + 1) is matched too
  uint8_t cmd;
};

// The data of these commands, in either direction, may hold a password or a key.
constexpr SecretCommand kSecretCommands[] = {
    {0x06, 0x47},  // Set User Password
    {0x06, 0x56},  // Set Channel Security Keys: the answer repeats a key that was read
    {0x06, 0x05},  // Manufacturing Test On
    {0x3A, 0x64},  // OEM commands that carry credentials
    {0x3A, 0x79}, {0x2E, 0x97},
};

// The group-extension command whose answer carries key bytes when its group byte names this group.
constexpr uint8_t kGroupExtKeyCmd = 0x02;
constexpr uint8_t kKeyGroup = 0x52;
constexpr uint8_t kResponseGroupIndex = 1;  // byte 0 of a response is its completion code

}  // namespace

bool IpmiMsgCarriesSecret(const IPMIMsg& msg) {
  const uint8_t netFn = NetFnOf(msg);
  const uint8_t requestNetFn = netFn & 0xFEu;
  for (const SecretCommand& row : kSecretCommands) {
    if (row.netFn == requestNetFn && row.cmd == msg.CmdId) return true;
  }
  const bool isKeyAnswer = netFn == (kNetFnGroupExtension | 1u) && msg.CmdId == kGroupExtKeyCmd;
  return isKeyAnswer && msg.CmdDataLen > kResponseGroupIndex && msg.CmdData[kResponseGroupIndex] == kKeyGroup;
}

IPMIMsg IpmiMsgForTrace(const IPMIMsg& msg) {
  IPMIMsg copy = msg;
  if (IpmiMsgCarriesSecret(copy)) std::memset(copy.CmdData, 0, sizeof copy.CmdData);
  return copy;
}
