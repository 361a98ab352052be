// Taking what a channel queued, and answering it as the dispatcher would.
#include "support/queued_messages.h"

#include <algorithm>

#include "channel/framework.h"
#include "core/system_objects.h"

std::optional<IPMIMsg> TakeFrom(SlotQueue& queue) {
  IPMIMsg msg{};
  if (QueueReceive(&queue, &msg, kLxNoWait) != kQueueOk) return std::nullopt;
  return msg;
}

std::optional<IPMIMsg> TakeQueuedRequest() { return TakeFrom(G_sIPMIMessageQueue); }
std::optional<IPMIMsg> TakeQueuedResponse() { return TakeFrom(G_sRespMessageQueue); }

void AnswerQueuedRequest(const IPMIMsg& request, const std::vector<uint8_t>& ccAndData) {
  IPMIMsg response = request;
  response.NetFnLUN = static_cast<uint8_t>(request.NetFnLUN + 0x04);
  response.CmdDataLen = static_cast<uint8_t>(ccAndData.size());
  std::copy(ccAndData.begin(), ccAndData.end(), response.CmdData);
  ChannelSendMsg(request.SrcChn, &response);
}
