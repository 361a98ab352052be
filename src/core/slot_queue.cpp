// Slot queues over one-word OS queues, and the health check that finds a queue whose receiver has stopped.
#include "core/slot_queue.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/log.h"
#include "core/secrets.h"
#include "core/utils.h"
#include "ipmistack/records.h"
#include "os/guards.h"
#include "platform/log_service.h"

namespace {

constexpr uint8_t kSlotFree = 0;
constexpr uint8_t kSlotBusy = 1;
constexpr uint32_t kCarrierMessageWords = 1;
constexpr uint32_t kCarrierWordBytes = 4;
constexpr uint32_t kTraceChannelRequests = 7;
constexpr size_t kTagChars = 4;
constexpr const char* kQueueDumpSwitch = "/pstorage/IPMIQueueDump";

std::array<std::atomic<SlotQueue*>, kQueueTableSize> QueueTable{};

uint32_t SlotStride(const SlotQueue& q) { return static_cast<uint32_t>(q.messageSize) + 1; }

// The zero-filled part of a queue's memory: every slot, rounded as the allocation is.
uint32_t SlotAreaBytes(uint16_t messageSize, uint8_t slotCount) {
  return RoundDown4(static_cast<uint32_t>(slotCount) * (static_cast<uint32_t>(messageSize) + 1)) + 4;
}

void QueueAddToTable(SlotQueue* q) {
  for (std::atomic<SlotQueue*>& entry : QueueTable) {
    SlotQueue* expected = nullptr;
    if (entry.compare_exchange_strong(expected, q)) return;
  }
  BmcErrorTrace("QueueAddToTable", __LINE__,
                LogFormat("%s Queue created with pointer %p, but unable to register due to all %d slots full\n", q->tag,
                          static_cast<void*>(q), static_cast<int>(kQueueTableSize)));
}

// The request queue's trace never shows a secret: the copy handed on has its data blanked.
void TraceSentMessage(const SlotQueue& q, const void* message) {
  if (!q.traced.load() || q.messageSize != sizeof(IPMIMsg)) return;
  IPMIMsg sent;
  std::memcpy(&sent, message, sizeof sent);
  const IPMIMsg traced = IpmiMsgForTrace(sent);
  trc_log_bin(kTraceChannelRequests, &traced, sizeof traced);
}

// Takes the queue's lock when it has one; the guard is empty for an unlocked queue.
struct OptionalLock {
  OptionalLock(SlotQueue& q, LxWaitOption wait) {
    if (q.locked != 0) guard.emplace(q.lock, wait);
  }
  bool Held() const { return !guard || static_cast<bool>(*guard); }
  LxStatus Status() const { return guard ? guard->Status() : kLxSuccess; }
  std::optional<SemaphoreGuard> guard;
};

struct HealthSnapshot {
  uint16_t sent;
  uint16_t received;
};

void LogStuck(const SlotQueue& q, const HealthSnapshot& now) {
  LOG_TRACE(kLogSyslog, kLogError,
            "%s Queue fail.  Fails(%d), Rcv(%d), PrevRcv(%d), Snd(%d), PrevSnd(%d), Extra(0x%X), Extra2(0x%X)", q.tag,
            q.fails, now.received, q.previousReceived, now.sent, q.previousSent, q.Extra.load(), q.Extra2.load());
}

void DumpAllQueues() {
  FILE* dumpSwitch = std::fopen(kQueueDumpSwitch, "r");
  if (dumpSwitch == nullptr) return;
  std::fclose(dumpSwitch);
  for (size_t i = 0; i < QueueTable.size(); ++i) {
    const SlotQueue* q = QueueTable[i].load();
    if (q == nullptr) continue;
    BMC_ERROR_TRACE(
        "%d - %s Queue dump.  Fails(%d), Rcv(%d), PrevRcv(%d), Snd(%d), PrevSnd(%d), Extra(0x%X), "
        "Extra2(0x%X)",
        static_cast<int>(i), q->tag, q->fails, q->received.load(), q->previousReceived, q->sent.load(), q->previousSent,
        q->Extra.load(), q->Extra2.load());
  }
}

}  // namespace

uint32_t QueueCalcSize(uint16_t messageSize, uint8_t slotCount) {
  return RoundDown4(static_cast<uint32_t>(slotCount) * (static_cast<uint32_t>(messageSize) + 5)) + 4;
}

uint32_t QueueCreate(SlotQueue* q, const char* name, uint16_t messageSize, uint8_t slotCount, void* memory,
                     uint32_t memoryBytes, uint8_t locked) {
  if (q == nullptr || slotCount == 0 || name == nullptr) return kQueueError;
  const uint32_t areaBytes = SlotAreaBytes(messageSize, slotCount);
  if (memory == nullptr || memoryBytes < areaBytes) return kQueueError;

  std::memset(q->tag, 0, sizeof q->tag);
  std::strncpy(q->tag, name, kTagChars);
  q->messageSize = messageSize;
  q->slotCount = slotCount;
  q->sent = 0;
  q->received = 0;
  q->previousSent = 0;
  q->previousReceived = 0;
  q->fails = 0;
  q->slots = static_cast<uint8_t*>(memory);
  std::memset(q->slots, 0, areaBytes);

  if (_lx_QueueCreate(&q->carrier, name, kCarrierMessageWords, q->slots, slotCount * kCarrierWordBytes) != kLxSuccess) {
    return kQueueError;
  }
  q->locked = locked != 0 ? 1 : 0;
  if (q->locked != 0 && _lx_SemaphoreCreate(&q->lock, name, 1) != kLxSuccess) return kQueueError;
  QueueAddToTable(q);
  return kQueueOk;
}

uint32_t QueueSend(SlotQueue* q, const void* message, uint32_t noWait, uint32_t where) {
  if (q == nullptr || message == nullptr || q->slots == nullptr) return kQueueError;
  const LxWaitOption wait = noWait != 0 ? kLxNoWait : kQueueSendLockWaitTicks;
  const OptionalLock lock(*q, wait);
  if (!lock.Held()) return lock.Status() == kLxNoInstance ? kQueueLockTimeout : kQueueError;

  const uint32_t stride = SlotStride(*q);
  uint32_t offset = 0;
  uint8_t slot = 0;
  while (slot < q->slotCount && q->slots[offset] != kSlotFree) {
    ++slot;
    offset += stride;
  }
  if (slot == q->slotCount) return kQueueNoSlot;

  q->slots[offset] = kSlotBusy;
  std::memcpy(q->slots + offset + 1, message, q->messageSize);
  const uint32_t priority = where == kQueueToBack ? kLxQueuePriorityNormal : kLxQueuePriorityFront;
  if (LP_QueueSend(&q->carrier, &offset, wait, priority) != kLxSuccess) {
    q->slots[offset] = kSlotFree;
    return kQueueError;
  }
  q->sent.fetch_add(1);
  TraceSentMessage(*q, message);
  return kQueueOk;
}

uint32_t QueueReceive(SlotQueue* q, void* destination, LxWaitOption wait) {
  if (q == nullptr || destination == nullptr || q->slots == nullptr) return kQueueError;
  uint32_t offset = 0;
  const LxStatus status = _lx_QueueReceive(&q->carrier, &offset, wait);
  if (status != kLxSuccess) {
    LOG_TRACE(kLogSyslog, kLogError, "Something wrong about Queue,including create/get/set Queue, RtCode=0x%02x\n",
              status);
    return kQueueError;
  }
  q->received.fetch_add(1);
  // An offset that names no slot start cannot have come from QueueSend; refuse it rather than write there.
  const uint32_t stride = SlotStride(*q);
  if (offset % stride != 0 || offset / stride >= q->slotCount) {
    LOG_TRACE(kLogSyslog, kLogError, "Unspecified Error Code\n");
    return kQueueError;
  }

  const OptionalLock lock(*q, wait);
  if (!lock.Held()) {
    q->slots[offset] = kSlotFree;  // its message is lost
    return kQueueError;
  }
  if (q->slots[offset] != kSlotBusy) {
    LOG_TRACE(kLogSyslog, kLogError, "Unspecified Error Code\n");
    q->slots[offset] = kSlotFree;
    return kQueueError;
  }
  std::memcpy(destination, q->slots + offset + 1, q->messageSize);
  q->slots[offset] = kSlotFree;
  if (q->traced.load()) trc_pop_hex(kTraceChannelRequests);
  return kQueueOk;
}

uint32_t QueueFlush(SlotQueue* q) {
  if (q == nullptr || q->slots == nullptr) return kQueueError;
  const OptionalLock lock(*q, kLxWaitForever);
  if (!lock.Held()) return kQueueError;
  if (_lx_QueueFlush(&q->carrier) != kLxSuccess) return kQueueError;
  std::memset(q->slots, 0, static_cast<size_t>(q->slotCount) * SlotStride(*q));
  // What was dropped will never be received: without this the health check would see messages waiting.
  q->received.store(q->sent.load());
  return kQueueOk;
}

bool QueueCheckHealth(SlotQueue& q) {
  const HealthSnapshot now{.sent = q.sent.load(), .received = q.received.load()};
  const bool waitingUntaken = now.sent > now.received && now.received == q.previousReceived;
  bool unhealthy = false;
  if (waitingUntaken && !q.unmonitored.load()) {
    ++q.fails;
    LogStuck(q, now);
    if (q.fails > kQueueFailsBeforeUnhealthy) {
      unhealthy = true;
      BMC_ERROR_TRACE(
          "%s Queue unhealthy.  Fails(%d), Rcv(%d), PrevRcv(%d), Snd(%d), PrevSnd(%d), Extra(0x%X), "
          "Extra2(0x%X)",
          q.tag, q.fails, now.received, q.previousReceived, now.sent, q.previousSent, q.Extra.load(), q.Extra2.load());
      DumpAllQueues();
    }
  } else {
    // Empty, moving, wrapped (sent < received), or not ours to judge.
    q.fails = 0;
  }
  q.previousSent = now.sent;
  q.previousReceived = now.received;
  return unhealthy;
}

uint8_t QueuesCheckHealth() {
  uint8_t unhealthy = 0;
  for (std::atomic<SlotQueue*>& entry : QueueTable) {
    SlotQueue* q = entry.load();
    if (q != nullptr && QueueCheckHealth(*q)) ++unhealthy;
  }
  return unhealthy;
}
