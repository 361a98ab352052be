// The hooks through which the platform's SMM support sees, refuses or filters requests on the SMM channel.
// The host registers them during start; the receive path reads them from the event task.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "channel/framework.h"
#include "channel/kcs/kcs.h"
#include "core/utils.h"

namespace {

std::atomic<KcsSmmRcvCallback> S_pSmmRcvCallback{nullptr};
std::atomic<uint32_t> S_u32SmmRcvArgument{0};
std::atomic<KcsSmmPermCallback> S_pSmmPermCallback{nullptr};
std::atomic<uint32_t> S_u32SmmPermArgument{0};
std::atomic<KcsSmmWhitelistCallback> S_pSmmWhitelistCallback{nullptr};

struct SmmQuietCommand {
  uint8_t netFn;
  uint8_t cmd;
};
// Traffic of the SMM support's own protocol, which its receive callback does not need to see.
constexpr SmmQuietCommand kSmmQuietCommands[] = {
    {0x0A, 0x44},  // Add SEL Entry
    {0x34, 0x02},
    {0x34, 0x53},
    {0x06, 0x42},
};

}  // namespace

void Kcs_SMM_RcvRegisterCallbackFunction(uint32_t argument, KcsSmmRcvCallback callback) {
  S_u32SmmRcvArgument.store(argument);
  S_pSmmRcvCallback.store(callback);
}

void Kcs_SMM_PermRegisterCallbackFunction(KcsSmmPermCallback callback, uint32_t argument) {
  S_u32SmmPermArgument.store(argument);
  S_pSmmPermCallback.store(callback);
}

void Kcs_SMM_WhitelistRegisterCallbackFunction(KcsSmmWhitelistCallback callback) {
  S_pSmmWhitelistCallback.store(callback);
}

void Kcs_SMM_RcvCallback(uint8_t channelId, uint8_t netFn, uint8_t cmd) {
  for (const SmmQuietCommand& quiet : kSmmQuietCommands) {
    if (quiet.netFn == netFn && quiet.cmd == cmd) return;
  }
  const KcsSmmRcvCallback callback = S_pSmmRcvCallback.load();
  if (ChannelIDToChannelNum(channelId) == kKcsSmmChannelNumber && callback != nullptr) {
    callback(S_u32SmmRcvArgument.load());
  }
}

bool KcsSmmRefuses() {
  const KcsSmmPermCallback callback = S_pSmmPermCallback.load();
  return callback != nullptr && callback(S_u32SmmPermArgument.load()) != 0;
}

bool KcsSmmWhitelistRefuses(const IPMIMsg& msg) {
  const KcsSmmWhitelistCallback callback = S_pSmmWhitelistCallback.load();
  if (callback == nullptr) return false;
  KcsWhitelistRequest summary{};
  summary.netFn = NetFnOf(msg);
  summary.cmd = msg.CmdId;
  summary.dataLen = msg.CmdDataLen;
  std::memcpy(summary.data, msg.CmdData, std::min<size_t>(msg.CmdDataLen, sizeof summary.data));
  return callback(&summary) != 0;
}
