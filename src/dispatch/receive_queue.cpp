// The receive-message queue and its per-channel receive bytes. The counts and quotas change only under
// "RecvMsgQueueCtrl", which nobody waits for: a contended add is refused and the bridge answers it. The
// receive-enable bit is flipped atomically beside the quota, so an enable is never lost to a busy lock.
#include "dispatch/receive_queue.h"

#include <algorithm>
#include <atomic>
#include <span>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "core/slot_queue.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "os/guards.h"
#include "platform/config_framework.h"

namespace {

constexpr uint8_t kReceiveEnabled = 0x80;
constexpr uint8_t kQuotaBits = 0x7F;
constexpr uint8_t kSystemInterfaceChannelNumber = 0x0F;
constexpr uint8_t kIpmbChannelNumber = 0x00;
constexpr const char* kIpmbReceiveStateKey = "ipmb_channel_receive_state";
constexpr uint8_t kIpmbChecksumSeed = 0x20;  // counted in the second checksum of an IPMB-1.0 item

constexpr int32_t kInitFile = 0x220002;
constexpr int32_t kInitLineMemory = 538;
constexpr int32_t kInitLineQueue = 548;
constexpr int32_t kInitLineLock = 557;

struct ReceiveMessageQueue {
  SlotQueue queue;
  LxSemaphore lock;  // "RecvMsgQueueCtrl": the count and the quota bits
  std::atomic<uint8_t> receive[kChannelCount];
  std::atomic<uint8_t> count;  // changed under the lock, read without it
};

ReceiveMessageQueue G_sReceiveMessageQueue{};
uint8_t G_u8RxMsgQMemID = 0;

uint8_t RowQuota(uint8_t channelId) {
  return IsChannelExist(channelId) != 0 ? G_asChannelInfoTable[channelId].receiveQuota & kQuotaBits : 0;
}

void SetReceiveBit(uint8_t channelId, bool enable) {
  if (channelId >= kChannelCount) return;
  std::atomic<uint8_t>& receive = G_sReceiveMessageQueue.receive[channelId];
  if (enable) {
    receive.fetch_or(kReceiveEnabled);
  } else {
    receive.fetch_and(static_cast<uint8_t>(~kReceiveEnabled));
  }
}

// Quotas back to their rows, each receive bit kept. The caller holds the lock.
void RefillQuotasLocked() {
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    std::atomic<uint8_t>& receive = G_sReceiveMessageQueue.receive[id];
    receive.fetch_and(kReceiveEnabled);
    receive.fetch_or(RowQuota(id));
  }
}

}  // namespace

uint32_t CalcReceiveMessageQueueSize(uint8_t memoryId) {
  G_u8RxMsgQMemID = memoryId;
  return QueueCalcSize(kRecvMsgItemBytes, kRecvMsgQueueSlots);
}

uint8_t CreateReceiveMessageQueue() {
  const uint32_t bytes = QueueCalcSize(kRecvMsgItemBytes, kRecvMsgQueueSlots);
  void* memory = MemAlloc(G_u8RxMsgQMemID, bytes);
  if (memory == nullptr) {
    SystemInitErrorReport(kInitFile, kInitLineMemory, 0, kInitErrorMemory);
    return kInitRowFailed;
  }
  uint8_t ipmbReceive = 0;
  if (yvo_config_get_bool(kIpmbReceiveStateKey, &ipmbReceive) == 0) ipmbReceive = 0;

  ReceiveMessageQueue& q = G_sReceiveMessageQueue;
  // Only Get Message drains this queue, and only when system software asks: mail left unread for a while
  // (the host is off) is normal, not a stalled receiver.
  q.queue.unmonitored = true;
  if (QueueCreate(&q.queue, "RecvMsgQueue", kRecvMsgItemBytes, kRecvMsgQueueSlots, memory, bytes, 1) != kQueueOk) {
    SystemInitErrorReport(kInitFile, kInitLineQueue, 0, kInitErrorQueue);
    return kInitRowFailed;
  }
  if (_lx_SemaphoreCreate(&q.lock, "RecvMsgQueueCtrl", 1) != kLxSuccess) {
    SystemInitErrorReport(kInitFile, kInitLineLock, 0, kInitErrorSemaphore);
    return kInitRowFailed;
  }
  q.count = 0;
  for (uint8_t id = 0; id < kChannelCount; ++id) q.receive[id] = RowQuota(id);
  SetReceiveBit(ChannelNumToChannelID(kSystemInterfaceChannelNumber), true);
  if (ipmbReceive != 0) SetReceiveBit(ChannelNumToChannelID(kIpmbChannelNumber), true);
  return kInitRowOk;
}

uint32_t ReceiveMessageQueueAdd(uint8_t channelId, const RecvMsgQueueItem* item) {
  ReceiveMessageQueue& q = G_sReceiveMessageQueue;
  const SemaphoreGuard lock(q.lock, kLxNoWait);
  if (!lock || channelId >= kChannelCount) return kRecvMsgNotAccepted;
  std::atomic<uint8_t>& receive = q.receive[channelId];
  if ((receive.load() & kReceiveEnabled) == 0) return kRecvMsgNotAccepted;
  if ((receive.load() & kQuotaBits) == 0) return kRecvMsgQuotaOrFull;
  if (QueueSend(&q.queue, item, 1, kQueueToBack) != kQueueOk) return kRecvMsgQuotaOrFull;
  SetSMSMessageFlag(kSMSFlagReceiveMessage);
  ++q.count;
  receive.fetch_sub(1);
  return kRecvMsgAdded;
}

uint32_t ReceiveMessageQueueGet(RecvMsgQueueItem* out) {
  ReceiveMessageQueue& q = G_sReceiveMessageQueue;
  const SemaphoreGuard lock(q.lock, kLxNoWait);
  // An empty queue is told by the count, without asking the queue (which would log its emptiness).
  if (!lock || q.count == 0) return kRecvMsgNone;
  if (QueueReceive(&q.queue, out, kLxNoWait) != kQueueOk) return kRecvMsgNone;
  const uint8_t source = ChannelNumToChannelID(out->channelNumber);
  if (source < kChannelCount && (q.receive[source].load() & kQuotaBits) < RowQuota(source)) {
    q.receive[source].fetch_add(1);
  }
  if (q.count == 1) ClearSMSMessageFlag(kSMSFlagReceiveMessage);
  --q.count;
  return kRecvMsgTaken;
}

uint32_t ReceiveMessageQueueClear() {
  ReceiveMessageQueue& q = G_sReceiveMessageQueue;
  const SemaphoreGuard lock(q.lock, kLxNoWait);
  if (!lock) return kRecvMsgNotCleared;
  if (QueueFlush(&q.queue) != kQueueOk) return kRecvMsgNotCleared;
  q.count = 0;
  RefillQuotasLocked();
  ClearSMSMessageFlag(kSMSFlagReceiveMessage);
  return kRecvMsgCleared;
}

uint32_t IsReceiveMessageQueueEmpty() { return G_sReceiveMessageQueue.count.load() == 0 ? kRecvMsgYes : kRecvMsgNo; }

uint32_t IsChannelEnableInReceiveMessageQueue(uint8_t channelId) {
  if (channelId >= kChannelCount) return kRecvMsgNo;
  return (G_sReceiveMessageQueue.receive[channelId].load() & kReceiveEnabled) != 0 ? kRecvMsgYes : kRecvMsgNo;
}

void ChannelEnableInReceiveMessageQueue(uint8_t channelId, uint8_t enable) { SetReceiveBit(channelId, enable != 0); }

bool FillRecvMsgQueueItem(IPMIMsg* msg, bool ipmbSource, uint8_t channelNumber, uint8_t privilege,
                          RecvMsgQueueItem* item) {
  const bool response = IsResponseMsg(*msg);
  if (response) {
    const uint8_t rsLun = RsLunOf(*msg);
    msg->NetFnLUN = static_cast<uint8_t>((msg->NetFnLUN & ~kLunMask) | RqLunOf(*msg));
    msg->RqSeqLUN = static_cast<uint8_t>((msg->RqSeqLUN & ~kLunMask) | rsLun);
  }
  // A request travels to its responder, a response back to its requester.
  const uint8_t firstAddress = response ? msg->RqA : msg->RsA;
  const uint8_t secondAddress = response ? msg->RsA : msg->RqA;
  const std::span<const uint8_t> data = MsgData(*msg);

  *item = {};
  item->channelNumber = channelNumber;
  item->privilege = privilege;
  ByteWriter out(item->message, sizeof item->message);
  if (!ipmbSource) out.U8(firstAddress);
  const uint8_t header[] = {firstAddress, msg->NetFnLUN};
  out.U8(msg->NetFnLUN).U8(ZeroSumChecksum(ipmbSource ? std::span(header).subspan(1) : std::span(header), 0));
  const size_t bodyStart = out.Size();
  out.U8(secondAddress).U8(msg->RqSeqLUN).U8(msg->CmdId).Bytes(data);
  if (!out.Ok()) return false;
  const std::span<const uint8_t> body = out.Written().subspan(bodyStart);
  out.U8(ZeroSumChecksum(body, ipmbSource ? kIpmbChecksumSeed : 0));
  if (!out.Ok()) return false;
  item->length = static_cast<uint8_t>(out.Size());
  return true;
}
