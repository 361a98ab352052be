// Suspend BMC ARPs and Get IP/UDP/RMCP Statistics: the two Transport commands beside the LAN configuration
// parameters, handed to the LAN data-access chain like them.
#include <span>

#include "channel/data_access.h"
#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "network/lan_config_commands.h"
#include "network/lan_config_internal.h"

uint8_t CmdSuspendBMCARPs(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (LanCfgIsIdentityPlatform()) return kCcInvalidCommand;
  if (request->CmdDataLen != 2) return kCcReqDataLenInvalid;
  const uint8_t number = request->CmdData[0], suspend = request->CmdData[1];
  if ((number & 0xF0) != 0 || (suspend & 0xFC) != 0) return kCcInvalidDataField;
  const std::optional<uint8_t> channelId = LanCfgResolveChannel(*request, number);
  if (!channelId) return kCcInvalidDataField;

  LANCfgAccessRequest access{};
  access.channelId = *channelId;
  access.control = suspend & 0x03;
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaSuspendArps, &access, &response, 1);
  // The handler answers a refusal (CCh, or D5h when the watchdog will not suspend) as its result too.
  const bool refusedByHandler = result != kDataAccessNotHandled && result != kDataAccessBusy &&
                                response.completionCode != kCcOk && result == response.completionCode;
  const uint8_t code =
      refusedByHandler ? response.completionCode : LanCfgMapResult(result, response, kCcInvalidDataField);
  if (code != kCcOk) return code;
  respData[0] = response.revision;  // the present ARP control state
  *respLen = 1;
  return kCcOk;
}

uint8_t CmdGetIPStatistics(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kStatisticsBytes = 18;
  *respLen = 0;
  if (request->CmdDataLen != 2) return kCcReqDataLenInvalid;
  const std::optional<uint8_t> channelId = LanCfgResolveChannel(*request, request->CmdData[0] & 0x0F);
  if (!channelId) return kCcInvalidDataField;

  LANCfgAccessRequest access{};
  access.channelId = *channelId;
  access.control = request->CmdData[1] & 0x01;
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaIpStatistics, &access, &response, 1);
  const uint8_t code = LanCfgMapResult(result, response, kCcInvalidDataField);
  if (code != kCcOk) return code;
  // The statistics follow the completion code directly.
  ByteWriter out(respData, kStatisticsBytes);
  out.U8(response.revision).Bytes(response.reserved).Bytes(std::span(response.data).first(kStatisticsBytes - 3));
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
