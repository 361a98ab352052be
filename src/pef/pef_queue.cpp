// PEF's queue: up to 32 records waiting for the state machine, oldest first, under "PEFQueue".
#include "pef/pef_queue.h"

#include <array>

#include "channel/log_texts.h"
#include "core/log.h"
#include "core/system_time.h"
#include "os/guards.h"

std::atomic<uint8_t> G_u8PEFQueueRecordCount{0};

namespace {

constexpr const char* kLogSource = "../../src/cdf/emgr/PEFQueue.c";
constexpr LxWaitOption kPEFQueueWaitTicks = 10;

LxSemaphore S_sPEFQueueSemaphore = nullptr;
std::array<SELRecord, kPEFQueueSlots> S_asPEFQueue{};
uint8_t S_u8PEFQueueReadIndex = 0;

void LogFailure(const char* function, const char* text) {
  LogTrace(kLogSyslog, kLogError, kLogSource, function, static_cast<int16_t>(__LINE__), LogFormat("%s", text));
}

// Origins other than the SEL carry no SEL record ID; a record stored nowhere takes the present time.
void StampForOrigin(uint32_t origin, SELRecord& record) {
  if (origin != kPEFOriginEventBuffer && origin != kPEFOriginNowhere) return;
  SetSELRecordID(record, kSELRecordIDNone);
  if (origin != kPEFOriginNowhere) return;
  uint32_t now = 0;
  if (SysTimerGetTime(&now) != kSysTimeOk) {
    LogFailure("AddPEFQueue", kTextTimerFailure);
    now = 0;
  }
  SetSELTimestamp(record, now);
}

}  // namespace

uint32_t PEFQueueInit() {
  S_u8PEFQueueReadIndex = 0;
  G_u8PEFQueueRecordCount = 0;
  return _lx_SemaphoreCreate(&S_sPEFQueueSemaphore, "PEFQueue", 1);
}

uint32_t AddPEFQueue(uint32_t origin, SELRecord* record) {
  const SemaphoreGuard lock(S_sPEFQueueSemaphore, kPEFQueueWaitTicks);
  if (!lock) {
    LogFailure("AddPEFQueue", kTextSemaphoreFailure);
    return kPEFQueueLockBusy;
  }
  const uint8_t count = G_u8PEFQueueRecordCount.load();
  if (count >= kPEFQueueSlots) {
    LogFailure("AddPEFQueue", kTextQueueFailure);
    return kPEFQueueFullOrEmpty;
  }
  StampForOrigin(origin, *record);
  S_asPEFQueue[(S_u8PEFQueueReadIndex + count) % kPEFQueueSlots] = *record;
  G_u8PEFQueueRecordCount = static_cast<uint8_t>(count + 1);
  return kPEFQueueOk;
}

uint32_t PEFQueueRead(SELRecord* out) {
  const SemaphoreGuard lock(S_sPEFQueueSemaphore, kPEFQueueWaitTicks);
  if (!lock) {
    LogFailure("PEFQueueRead", kTextSemaphoreFailure);
    return kPEFQueueLockBusy;
  }
  if (G_u8PEFQueueRecordCount == 0) return kPEFQueueFullOrEmpty;
  *out = S_asPEFQueue[S_u8PEFQueueReadIndex];
  return kPEFQueueOk;
}

uint32_t PEFQueueDeleteFirstRecord() {
  const SemaphoreGuard lock(S_sPEFQueueSemaphore, kPEFQueueWaitTicks);
  if (!lock) {
    LogFailure("PEFQueueDeleteFirstRecord", kTextSemaphoreFailure);
    return kPEFQueueLockBusy;
  }
  const uint8_t count = G_u8PEFQueueRecordCount.load();
  if (count == 0) return kPEFQueueFullOrEmpty;
  S_u8PEFQueueReadIndex = static_cast<uint8_t>((S_u8PEFQueueReadIndex + 1) % kPEFQueueSlots);
  G_u8PEFQueueRecordCount = static_cast<uint8_t>(count - 1);
  return kPEFQueueOk;
}

uint32_t PEFQueueClear() {
  const SemaphoreGuard lock(S_sPEFQueueSemaphore, kPEFQueueWaitTicks);
  if (!lock) {
    LogFailure("PEFQueueClear", kTextSemaphoreFailure);
    return kPEFQueueLockBusy;
  }
  S_u8PEFQueueReadIndex = 0;
  G_u8PEFQueueRecordCount = 0;
  return kPEFQueueOk;
}
