// The receive-message queue: messages for system software (requests to its LUN 2 from other channels, and
// responses to requests it bridged) wait here until Get Message takes them. Each source channel has a quota
// of items and a receive-enable bit; the SMS flag "receive message available" follows the queue.
#pragma once

#include <cstdint>

#include "ipmistack/dispatch.h"
#include "ipmistack/records.h"

// One item, byte-exact: what Get Message returns after its completion code.
inline constexpr uint32_t kRecvMsgItemBytes = 258;
inline constexpr uint32_t kRecvMsgItemMessageBytes = kRecvMsgItemBytes - 3;
struct RecvMsgQueueItem {
  uint8_t channelNumber;  // IPMI channel number of the source channel
  uint8_t privilege;      // the message's privilege when it came through a session, else 0
  uint8_t length;         // bytes of message used
  uint8_t message[kRecvMsgItemMessageBytes];
};
static_assert(sizeof(RecvMsgQueueItem) == kRecvMsgItemBytes, "a receive-message item is 258 bytes");
inline constexpr uint8_t kRecvMsgQueueSlots = 16;

// Results.
inline constexpr uint32_t kRecvMsgAdded = 0;
inline constexpr uint32_t kRecvMsgQuotaOrFull = 1;  // the channel's quota is used up, or the queue is full
inline constexpr uint32_t kRecvMsgNotAccepted = 3;  // the channel's receive is disabled, or the lock is busy
inline constexpr uint32_t kRecvMsgTaken = 0;
inline constexpr uint32_t kRecvMsgNone = 2;  // empty, or the lock is busy
// The clear and the two questions answer 1 for success or yes.
inline constexpr uint32_t kRecvMsgNotCleared = 0;  // the lock is busy or the flush failed
inline constexpr uint32_t kRecvMsgCleared = 1;
inline constexpr uint32_t kRecvMsgNo = 0;
inline constexpr uint32_t kRecvMsgYes = 1;

uint32_t ReceiveMessageQueueAdd(uint8_t channelId, const RecvMsgQueueItem* item);
uint32_t ReceiveMessageQueueGet(RecvMsgQueueItem* out);
uint32_t ReceiveMessageQueueClear();
uint32_t IsReceiveMessageQueueEmpty();
uint32_t IsChannelEnableInReceiveMessageQueue(uint8_t channelId);
void ChannelEnableInReceiveMessageQueue(uint8_t channelId, uint8_t enable);

// The item for a message, in the framing of its source: an IPMB-1.0 source (ipmbSource) gets the IPMB frame
// without its leading address, any other the whole frame. A response is first turned to wire order, in msg
// itself (its NetFn byte takes the RqLUN, its sequence byte the RsLUN). False when the message does not fit.
bool FillRecvMsgQueueItem(IPMIMsg* msg, bool ipmbSource, uint8_t channelNumber, uint8_t privilege,
                          RecvMsgQueueItem* item);
