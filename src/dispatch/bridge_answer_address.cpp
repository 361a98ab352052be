// Where an answer to a bridged request is addressed, and under which sequence, on its way back to the Send Message
// requester. Kept apart from the bridge's routing so that tracking can use it wherever the bridge is linked.
#include "channel/channel_info.h"
#include "channel/channel_services.h"
#include "channel/framework.h"
#include "dispatch/bridge.h"

uint8_t BridgedAnswerRqA(uint8_t sourceHandle, uint8_t sendMessageRqA, uint8_t kept) {
  return GetChannelMediumType(ChannelHandleToChannelID(sourceHandle)) == kMediumIpmb ? sendMessageRqA : kept;
}

uint8_t BridgedAnswerSeq(uint8_t sourceHandle, uint8_t sendMessageSeq, uint8_t embeddedSeq) {
  return IsSystemInterface(ChannelHandleToChannelID(sourceHandle)) != 0 ? sendMessageSeq : embeddedSeq;
}
