// General-purpose events, driver callbacks and I2C deferred calls: work handed from a thread that may not do
// it (the timer thread, a driver, a command handler) to a task that may.
#include "core/deferred.h"

#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "os/guards.h"
#include "platform/hardware_drivers.h"

LxEventFlags G_txGPHiEvent;
LxEventFlags G_txGPLoEvent;
LxSemaphore G_txGPHiEventSemaphore;
LxSemaphore G_txGPLoEventSemaphore;

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr uint32_t kModeByte = 0xFFu;

struct GPEventGroup {
  LxEventFlags& flags;
  LxSemaphore& semaphore;
  std::array<GPEventEntry, kGPEventEntries>& entries;
};

// Guarded by the group's semaphore.
std::array<GPEventEntry, kGPEventEntries> S_asGPHiEventTable{};
std::array<GPEventEntry, kGPEventEntries> S_asGPLoEventTable{};

GPEventGroup GroupOf(uint32_t group) {
  if (group == kGPEventGroupHiSpeed) return {G_txGPHiEvent, G_txGPHiEventSemaphore, S_asGPHiEventTable};
  return {G_txGPLoEvent, G_txGPLoEventSemaphore, S_asGPLoEventTable};
}

// Calls the callback of every raised bit, with the group's semaphore held so no entry changes meanwhile.
void CallRaisedEntries(GPEventGroup& g, uint32_t bits) {
  for (uint32_t index = 0; index < kGPEventEntries; ++index) {
    const uint32_t bit = 1u << index;
    if ((bits & bit) == 0) continue;
    GPEventEntry& entry = g.entries[index];
    const uint32_t mode = entry.mode & kModeByte;
    if (mode == kGPEventOneShot) {
      entry.mode = kGPEventFree;
    } else if (mode != kGPEventPersistent) {
      continue;
    }
    if (entry.callback != nullptr) entry.callback(bit, &entry, mode);
  }
}

// Driver callbacks: rows written at registration during start-up, read by "CBFunc".
struct CBFunRow {
  uint32_t bit;
  CBFunCallback callback;
};
std::mutex S_CBFunLock;
std::array<CBFunRow, kCBFunMaxCallbacks> S_asCBFunTable{};
uint32_t S_u32CBFunCount = 0;
bool S_bCBFunCreated = false;
LxEventFlags S_CBFunEvent;
uint16_t S_u16CBFunEventId = 0;

// Creates "CBFUN_EVENT" and hands it to the driver library, once. Caller holds S_CBFunLock.
bool CBFunEnsureGroupLocked() {
  if (S_bCBFunCreated) return true;
  if (_lx_EventFlagsCreate(&S_CBFunEvent, "CBFUN_EVENT") != kLxSuccess) {
    LOG_TRACE(kLogSyslog, kLogError, "CBFunEventHandlerTask create event failed...\n");
    return false;
  }
  if (vrelEventHandlerRegister(&S_CBFunEvent, &S_u16CBFunEventId) != 0) {
    LOG_TRACE(kLogSyslog, kLogError, "vrelEventHandlerRegister error!\n");
    return false;
  }
  S_bCBFunCreated = true;
  return true;
}

constexpr uint32_t kPI2CMessageWords = (sizeof(PI2CMsg) + 3) / 4;
static_assert(std::has_single_bit(kPI2CMessageWords) && kPI2CMessageWords <= 16,
              "an I2C call record must travel as 1, 2, 4, 8 or 16 words");
static_assert(sizeof(void*) != 4 || kPI2CMessageWords == 4, "an I2C call record is 4 words on the target");

// The block of a call record, with room for its copy-back length.
uint16_t PI2CCopyBackLength(const uint8_t* block) {
  uint16_t length = 0;
  std::memcpy(&length, block + kPI2CBlockCopyLengthOffset, sizeof length);
  return length;
}

}  // namespace

uint8_t CreateGPEventAndSemaphore() {
  if (_lx_EventFlagsCreate(&G_txGPHiEvent, "GPHiSpeedEvent") != kLxSuccess) {
    SystemInitErrorReport(kInitFileGPEvents, 487, 0, kInitErrorEventFlags);
    return kInitRowFailed;
  }
  if (_lx_EventFlagsCreate(&G_txGPLoEvent, "GPLoSpeedEvent") != kLxSuccess) {
    SystemInitErrorReport(kInitFileGPEvents, 495, 0, kInitErrorEventFlags);
    return kInitRowFailed;
  }
  S_asGPHiEventTable.fill({});
  S_asGPLoEventTable.fill({});
  if (_lx_SemaphoreCreate(&G_txGPHiEventSemaphore, "GPHiEvent", 1) != kLxSuccess) {
    SystemInitErrorReport(kInitFileGPEvents, 512, 0, kInitErrorSemaphore);
    return kInitRowFailed;
  }
  if (_lx_SemaphoreCreate(&G_txGPLoEventSemaphore, "GPLoEvent", 1) != kLxSuccess) {
    SystemInitErrorReport(kInitFileGPEvents, 520, 0, kInitErrorSemaphore);
    return kInitRowFailed;
  }
  return kInitRowOk;
}

int32_t RegisterGPEvent(const GPEventEntry* entry, uint32_t group) {
  if (entry == nullptr) return kGPEventRegisterFailed;
  GPEventGroup g = GroupOf(group);
  const SemaphoreGuard lock(g.semaphore, kLxWaitForever);
  if (!lock) return kGPEventRegisterFailed;
  for (uint32_t index = 0; index < kGPEventEntries; ++index) {
    if ((g.entries[index].mode & kModeByte) != kGPEventFree) continue;
    g.entries[index] = *entry;
    return static_cast<int32_t>(1u << index);
  }
  return kGPEventRegisterFailed;
}

uint32_t SetGPTaskEvent(uint32_t bits, uint32_t group) {
  GPEventGroup g = GroupOf(group);
  return _lx_EventFlagsSet(&g.flags, bits, kLxOr) == kLxSuccess ? kGPEventSet : kGPEventSetFailed;
}

int32_t CancelGPEvent(uint32_t bit, uint32_t group) {
  const uint8_t index = GetBitIndex32(bit);
  if (index == kNoBitSet) return kGPEventNoBit;
  GPEventGroup g = GroupOf(group);
  const LxStatus taken = _lx_SemaphoreGet(&g.semaphore, kLxWaitForever);
  if (taken != kLxSuccess) return static_cast<int32_t>(taken);
  GPEventEntry& entry = g.entries[index];
  if ((entry.mode & kModeByte) != kGPEventFree) entry = {};
  return static_cast<int32_t>(_lx_SemaphorePut(&g.semaphore));
}

bool GPEventServeOnce(uint32_t group, LxWaitOption wait) {
  GPEventGroup g = GroupOf(group);
  uint32_t bits = 0;
  if (_lx_EventFlagsGet(&g.flags, kAllBits, kLxOrClear, &bits, wait) != kLxSuccess) return false;
  // Bits taken while the semaphore cannot be had are dropped: their events are lost, not retried.
  const SemaphoreGuard lock(g.semaphore, kLxWaitForever);
  if (!lock) return false;
  CallRaisedEntries(g, bits);
  return true;
}

void GPHiSpeedEventHandlerTask(uintptr_t /*input*/) {
  for (;;) GPEventServeOnce(kGPEventGroupHiSpeed, kLxWaitForever);
}

void GPLoSpeedEventHandlerTask(uintptr_t /*input*/) {
  for (;;) GPEventServeOnce(1, kLxWaitForever);
}

uint32_t RegisterCBFun(CBFunCallback fn, uint32_t* bit, uint16_t* eventId) {
  if (bit != nullptr) *bit = 0;
  if (eventId != nullptr) *eventId = 0;
  const std::lock_guard guard(S_CBFunLock);
  if (!CBFunEnsureGroupLocked()) return kCBFunNotRegistered;
  if (S_u32CBFunCount >= kCBFunMaxCallbacks) {
    LOG_TRACE(kLogSyslog, kLogDebug, "S_u8EventCount > CBFUNC_TASK_EVNT_CNT\n");
    return kCBFunNotRegistered;
  }
  const uint32_t rowBit = 1u << S_u32CBFunCount;
  S_asCBFunTable[S_u32CBFunCount] = {rowBit, fn};
  ++S_u32CBFunCount;
  if (bit != nullptr) *bit = rowBit;
  if (eventId != nullptr) *eventId = S_u16CBFunEventId;
  return kCBFunRegistered;
}

bool CBFunServeOnce(LxWaitOption wait) {
  LxEventFlags* group = nullptr;
  {
    const std::lock_guard guard(S_CBFunLock);
    if (!CBFunEnsureGroupLocked()) return false;
    group = &S_CBFunEvent;
  }
  uint32_t bits = 0;
  if (_lx_EventFlagsGet(group, kAllBits, kLxOrClear, &bits, wait) != kLxSuccess) return false;
  std::array<CBFunRow, kCBFunMaxCallbacks> rows;
  uint32_t count = 0;
  {
    const std::lock_guard guard(S_CBFunLock);
    rows = S_asCBFunTable;
    count = S_u32CBFunCount;
  }
  for (uint32_t n = 0; n < count && bits != 0; ++n) {
    if ((bits & rows[n].bit) == 0) continue;
    if (rows[n].callback != nullptr) rows[n].callback();
    bits &= ~rows[n].bit;
  }
  return true;
}

void CBFunEventHandlerTask(uintptr_t /*input*/) {
  {
    // Without its group the task has nothing to wait on: it ends.
    const std::lock_guard guard(S_CBFunLock);
    if (!CBFunEnsureGroupLocked()) return;
  }
  for (;;) CBFunServeOnce(kLxWaitForever);
}

bool PI2CServeOnce(LxWaitOption wait) {
  uint32_t words[kPI2CMessageWords] = {};
  if (_lx_QueueReceive(&G_PI2CCh0MsgQ, words, wait) != kLxSuccess) return false;
  PI2CMsg msg;
  std::memcpy(&msg, words, sizeof msg);
  if (msg.function != nullptr) msg.function(msg.a, msg.b, msg.c, msg.block);
  if ((msg.flags & kPI2CFlagCopyBack) != 0 && msg.block != nullptr && msg.destination != nullptr) {
    // A length past the block would copy what is not the call's data.
    const uint16_t length = PI2CCopyBackLength(msg.block);
    const size_t copied = length < kPI2CBlockBytes ? length : kPI2CBlockBytes;
    if (copied != 0) std::memcpy(msg.destination, msg.block, copied);
  }
  if ((msg.flags & kPI2CFlagReleaseBlock) != 0 && msg.block != nullptr) _lx_BlockRelease(msg.block);
  return true;
}

void PI2CTask(uintptr_t /*input*/) {
  for (;;) {
    PI2CServeOnce(kLxWaitForever);
    _lx_ThreadRelinquish();
  }
}

uint32_t IsPI2CQueueEmpty() {
  char* name = nullptr;
  uint32_t enqueued = 0;
  uint32_t available = 0;
  LxThread* firstSuspended = nullptr;
  uint32_t suspended = 0;
  LxQueue* next = nullptr;
  // The OS layer reports nothing here (the outputs stay as they are), so this answers 0.
  _lx_QueueInfoGet(&G_PI2CCh0MsgQ, &name, &enqueued, &available, &firstSuspended, &suspended, &next);
  return enqueued != 0 || suspended != 0 ? 1 : 0;
}
