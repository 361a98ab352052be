// Asking and changing what the firewall lets through: the request filter of the dispatcher, the enable
// queries of command handlers, and the reads and writes of the firewall commands.
#include <cstring>

#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/utils.h"
#include "firewall/firewall.h"
#include "firewall/firewall_bits.h"
#include "firewall/firewall_record.h"
#include "ipmistack/command.h"

namespace {

constexpr uint8_t kSubFnLowCount = 32;
// Session commands the session layer answers before any firewall setting applies.
constexpr uint8_t kAlwaysEnabledAppCmds[] = {0x39, 0x3A, 0x3B};

void AnswerBlocked(const IPMIMsg& request) {
  IPMIMsg answer = request;
  answer.NetFnLUN = static_cast<uint8_t>(request.NetFnLUN | kResponseNetFnBit);
  answer.CmdDataLen = 1;
  answer.CmdData[0] = kCcInsufficientPrivilege;
  if (ChannelSendMsg(request.SrcChn, &answer) != kChannelOk) {
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSendFailure);
  }
}

bool EnabledLocked(uint8_t channelId, uint16_t key) {
  const FirewallService* const service = S_sFirewall.services[channelId];
  if (service == nullptr) return true;
  const int32_t index = FwConfigurableCmdIndex(key);
  return index < 0 || FwMapBit(*service, static_cast<uint16_t>(index));
}

bool SubFnEnabledLocked(uint8_t channelId, uint16_t key, uint8_t subFn) {
  // No command has configurable sub-functions above 31.
  if (subFn >= kSubFnLowCount) return true;
  const int32_t row = FwConfigurableSubFnRow(key);
  if (row < 0) return true;
  const FirewallService* const service = S_sFirewall.services[channelId];
  if (service == nullptr) return true;
  return ((FwMask(*service, static_cast<uint16_t>(row)) >> subFn) & 1) != 0;
}

}  // namespace

uint32_t FirewallMessageFilter(IPMIMsg* msg) {
  const uint8_t netFn = NetFnOf(*msg);
  const uint8_t lun = RsLunOf(*msg);
  if ((netFn & 1) != 0 || lun != 0) return kFirewallPass;
  if (FirewallGetCmdEnable(ChannelHandleToChannelID(msg->SrcChn), CommandKey(netFn, msg->CmdId)) == kFirewallEnabled) {
    return kFirewallPass;
  }
  AnswerBlocked(*msg);
  return kFirewallBlocked;
}

uint32_t FirewallGetCmdEnable(uint8_t channelId, uint16_t key) {
  if (channelId >= kFwChannelEntries) return kFirewallDisabled;
  const std::lock_guard lock(S_sFirewall.lock);
  return EnabledLocked(channelId, key) ? kFirewallEnabled : kFirewallDisabled;
}

uint32_t FirewallGetSubFnEnable(uint8_t channelId, uint16_t key, uint8_t subFn) {
  if (subFn >= kFirewallSubFnLimit || channelId >= kFwChannelEntries) return kFirewallDisabled;
  const std::lock_guard lock(S_sFirewall.lock);
  return SubFnEnabledLocked(channelId, key, subFn) ? kFirewallEnabled : kFirewallDisabled;
}

uint32_t FirewallGetCmdEnables(uint8_t channelId, uint8_t netFn, uint8_t half, uint8_t* out) {
  if (channelId >= kFwChannelEntries || half > kFirewallHalfHigh) return kFirewallAccessFailed;
  std::memset(out, 0xFF, kFirewallMaskBytes);
  {
    const std::lock_guard lock(S_sFirewall.lock);
    for (uint16_t key : G_asOEMFirewallCfgCmdTable) {
      if (CommandKeyNetFn(key) != netFn || HalfOf(CommandKeyCmd(key)) != half) continue;
      SetBit(out, CommandKeyCmd(key), EnabledLocked(channelId, key));
    }
  }
  if (netFn == kNetFnApp && half == kFirewallHalfLow) {
    for (uint8_t cmd : kAlwaysEnabledAppCmds) SetBit(out, cmd, true);
  }
  return kFirewallAccessOk;
}

uint32_t FirewallSetCmdEnables(uint8_t channelId, uint8_t netFn, uint8_t half, const uint8_t* bits) {
  if (channelId >= kFwChannelEntries || half > kFirewallHalfHigh) return kFirewallAccessFailed;
  const std::lock_guard lock(S_sFirewall.lock);
  FirewallService* const service = S_sFirewall.services[channelId];
  if (service == nullptr) return kFirewallAccessFailed;
  const auto before = service->map;
  const std::span<const uint16_t> keys = G_asOEMFirewallCfgCmdTable;
  for (size_t index = 0; index < keys.size(); ++index) {
    if (CommandKeyNetFn(keys[index]) != netFn || HalfOf(CommandKeyCmd(keys[index])) != half) continue;
    FwSetMapBit(*service, static_cast<uint16_t>(index), GetBit(bits, CommandKeyCmd(keys[index])));
  }
  if (FwWriteHeaderIfRebuilt() && FwWriteMap(channelId)) return kFirewallAccessOk;
  // What was not stored is not in force either.
  service->map = before;
  return kFirewallAccessFailed;
}

uint32_t FirewallGetSubFnEnables(uint8_t channelId, uint8_t netFn, uint8_t cmd, uint8_t wide, uint8_t* out) {
  if (channelId >= kFwChannelEntries) return kFirewallAccessFailed;
  const uint16_t key = CommandKey(netFn, cmd);
  const uint8_t count = wide != 0 ? kFirewallSubFnLimit : kSubFnLowCount;
  std::memset(out, 0, count / 8);
  // One reading under one lock: the answer is a mask that was in force, never a mix of two.
  const std::lock_guard lock(S_sFirewall.lock);
  for (uint8_t subFn = 0; subFn < count; ++subFn) SetBit(out, subFn, SubFnEnabledLocked(channelId, key, subFn));
  return kFirewallAccessOk;
}

uint32_t FirewallSetSubFnEnables(uint8_t channelId, uint8_t netFn, uint8_t cmd, uint8_t /*wide*/, const uint8_t* bits) {
  if (channelId >= kFwChannelEntries) return kFirewallAccessFailed;
  const std::lock_guard lock(S_sFirewall.lock);
  FirewallService* const service = S_sFirewall.services[channelId];
  if (service == nullptr) return kFirewallAccessFailed;
  // Sub-functions 32-63 have no configurable table rows, so only the low mask can change.
  const int32_t row = FwConfigurableSubFnRow(CommandKey(netFn, cmd));
  if (row < 0) return kFirewallAccessOk;
  const auto index = static_cast<uint16_t>(row);
  const uint32_t before = FwMask(*service, index);
  FwSetMask(*service, index, ByteReader(bits, kFwMaskBytes).U32Le());
  if (FwWriteHeaderIfRebuilt() && FwWriteSubFnRecord(channelId, index)) return kFirewallAccessOk;
  FwSetMask(*service, index, before);
  return kFirewallAccessFailed;
}
