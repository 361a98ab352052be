// Inactivity and setup timers of the session slots, their expiry (timer thread: flag and post only), the
// time-outs run by the session-event task, and the idle-reclaim thread of each table.
#include <pthread.h>

#include <cstring>

#include "os/guards.h"
#include "session/session_events.h"
#include "session/session_service_internal.h"
#include "session/session_table.h"

namespace {

constexpr uint32_t kMsPerTick = 10;
constexpr uint32_t kReclaimPassTicks = 10 * kLxTicksPerSecond;
constexpr uint32_t kMsPerSecond = 1000;

SessionSlot* ActiveSlot(uint8_t channelId, uint8_t slot) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slot >= kActiveSlots) return nullptr;
  return &table->slots[slot];
}

// Marks the slot expired and hands the closing to the session-event task.
void Expire(SessionSlot& slot) {
  slot.expired.store(1);
  SetSessTaskEvent(slot.sessionEvent);
}

struct FoundSlot {
  SessionTable* table;
  SessionSlot* slot;
};

// The slot of either kind (first slot index first..last) whose session event has this number.
FoundSlot FindByEvent(uint32_t eventNumber, uint8_t first, uint8_t last) {
  for (uint8_t id = 0; id < kMaxSessionChannels; ++id) {
    SessionTable* table = SessionTableOf(id);
    if (table == nullptr) continue;
    for (uint8_t k = first; k < last; ++k) {
      if (table->slots[k].sessionEvent == eventNumber) return {table, &table->slots[k]};
    }
  }
  return {nullptr, nullptr};
}

void* IPMIReclaimIdleSessionThread(void* argument) {
  auto* table = static_cast<SessionTable*>(argument);
  for (;;) {
    _lx_ThreadSleep(kReclaimPassTicks);
    const SemaphoreGuard lock(table->semaphore, kSemaphoreTicks);
    if (!lock) continue;
    ReclaimIdleSessions(*table, IPMISessionCtrlMonotonicSeconds());
  }
  return nullptr;
}

}  // namespace

uint32_t IPMISessionCtrlStopInactTimer(uint8_t channelId, uint8_t slot) {
  SessionSlot* target = ActiveSlot(channelId, slot);
  if (target == nullptr) return kSessionNoTable;
  return _lx_TimerDeactivate(&target->timer) == kLxSuccess ? kSessionOk : kSessionFailed;
}

uint32_t IPMISessionCtrlModifyInactTimer(uint8_t channelId, uint8_t slot, uint32_t ms) {
  SessionSlot* target = ActiveSlot(channelId, slot);
  if (target == nullptr) return kSessionNoTable;
  const uint32_t ticks = ms / kMsPerTick == 0 ? 1 : ms / kMsPerTick;
  return _lx_TimerChange(&target->timer, ticks, 0) == kLxSuccess ? kSessionOk : kSessionFailed;
}

uint32_t IPMISessionCtrlStartInactTimer(uint8_t channelId, uint8_t slot) {
  SessionSlot* target = ActiveSlot(channelId, slot);
  if (target == nullptr) return kSessionNoTable;
  // A slot whose timer has fired waits for its close; traffic must not revive it.
  if (target->expired.load() != 0) return kSessionOk;
  if (_lx_TimerActivate(&target->timer) != kLxSuccess) return kSessionFailed;
  target->lastActivity = IPMISessionCtrlMonotonicSeconds();
  return kSessionOk;
}

uint32_t IPMISessionCtrlResetInactTimer(uint8_t channelId, uint8_t slot, uint32_t ms) {
  if (ms == 0 || ActiveSlot(channelId, slot) == nullptr) return kSessionNoTable;
  IPMISessionCtrlStopInactTimer(channelId, slot);
  if (IPMISessionCtrlModifyInactTimer(channelId, slot, ms) != kSessionOk) return kSessionFailed;
  return IPMISessionCtrlStartInactTimer(channelId, slot);
}

void IPMISessionCtrlOnSessionTimerExpiry(uintptr_t input) {
  SessionSlot* slot = ActiveSlot(static_cast<uint8_t>(input >> 8), static_cast<uint8_t>(input & 0xFF));
  if (slot != nullptr) Expire(*slot);
}

void IPMISessionCtrlOnTempSessionsTimerExpiry(uintptr_t input) {
  SessionTable* table = SessionTableOf(static_cast<uint8_t>(input >> 8));
  const uint8_t k = static_cast<uint8_t>(input & 0xFF);
  if (table != nullptr && k < kSetupSlots) Expire(SetupSlot(*table, k));
}

void IPMISessionCtrlOnSessionTimeout(uint32_t eventNumber) {
  const FoundSlot found = FindByEvent(eventNumber, 0, kActiveSlots);
  if (found.slot == nullptr) return;
  if (_lx_SemaphoreGet(&found.table->semaphore, kLxWaitForever) != kLxSuccess) {
    SetSessTaskEvent(eventNumber);
    return;
  }
  // Only a fired timer closes: an event left over from a session already closed (and its slot reused) must
  // not end the new one.
  if (found.slot->expired.load() != 0) {
    IPMISessionCtrlCloseSession(found.table->channelId, found.slot->slotIndex, kCloseInactivity);
  }
  _lx_SemaphorePut(&found.table->semaphore);
}

void IPMISessionCtrlOnTempSessionTimeout(uint32_t eventNumber) {
  const FoundSlot found = FindByEvent(eventNumber, kSetupSlotBase, kSetupSlotBase + kSetupSlots);
  if (found.slot == nullptr) return;
  if (_lx_SemaphoreGet(&found.table->semaphore, kLxWaitForever) != kLxSuccess) {
    SetSessTaskEvent(eventNumber);
    return;
  }
  if (found.slot->expired.load() != 0) {
    IPMISessionCtrlCloseTempSession(found.table->channelId, found.slot->slotIndex, kCloseInactivity);
  }
  _lx_SemaphorePut(&found.table->semaphore);
}

void ReclaimIdleSessions(SessionTable& table, uint32_t nowSeconds) {
  const uint32_t limitSeconds = G_u32SessionIdleReclaimTime / kMsPerSecond;
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    const SessionSlot& slot = table.slots[k];
    if (slot.state != kSlotStateActive) continue;
    if (nowSeconds - slot.lastActivity > limitSeconds)
      IPMISessionCtrlCloseSession(table.channelId, k, kCloseIdleReclaim);
  }
}

bool StartIdleReclaim(SessionTable& table) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, IPMIReclaimIdleSessionThread, &table) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}
