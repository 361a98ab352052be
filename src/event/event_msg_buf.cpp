// The event message buffer: ten records the SEL did not take, oldest first, each with a seen-by-PEF flag.
// The SMS "event message buffer full" flag follows the transitions to and from ten records; it is raised
// and cleared after "EMB" is given back.
#include "event/event_msg_buf.h"

#include <array>

#include "channel/log_texts.h"
#include "core/log.h"
#include "core/services.h"
#include "core/system_time.h"
#include "ipmistack/command.h"
#include "os/guards.h"

std::atomic<uint8_t> G_u8EMBRecordCount{0};

namespace {

constexpr const char* kLogSource = "../../src/cdf/emgr/EventMsgBuf.c";
constexpr LxWaitOption kEMBWaitTicks = 2;

LxSemaphore S_sEMBSemaphore = nullptr;
std::array<SELRecord, kEMBSlots> S_asEMBSlots{};
std::array<bool, kEMBSlots> S_abEMBSeen{};
uint8_t S_u8EMBReadIndex = 0;
std::atomic<bool> S_bEMBEnabled{false};

void LogLockFailure(const char* function) {
  LogTrace(kLogSyslog, kLogError, kLogSource, function, static_cast<int16_t>(__LINE__),
           LogFormat("%s", kTextSemaphoreFailure));
}

uint8_t SlotOf(uint8_t position) { return static_cast<uint8_t>((S_u8EMBReadIndex + position) % kEMBSlots); }

// The position (0 = oldest) of the oldest record PEF has not been offered, or kEMBSlots; "EMB" held.
uint8_t FirstUnseenPosition() {
  const uint8_t count = G_u8EMBRecordCount.load();
  for (uint8_t position = 0; position < count; ++position) {
    if (!S_abEMBSeen[SlotOf(position)]) return position;
  }
  return kEMBSlots;
}

}  // namespace

uint32_t EMBInit() {
  S_u8EMBReadIndex = 0;
  G_u8EMBRecordCount = 0;
  S_abEMBSeen.fill(false);
  S_bEMBEnabled = false;
  return _lx_SemaphoreCreate(&S_sEMBSemaphore, "EMB", 1);
}

uint8_t AddEventMsgBuf(SELRecord* record, uint32_t seen) {
  {
    const SemaphoreGuard look(S_sEMBSemaphore, kEMBWaitTicks);
    if (!look) {
      LogLockFailure("EMBNext");
      return kCcBusy;
    }
  }
  SetSELRecordID(*record, kSELRecordIDLast);
  uint32_t now = 0;
  if (SysTimerGetTime(&now) != kSysTimeOk) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "AddEventMsgBuf", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextTimerFailure));
    now = 0;
  }
  bool becameFull = false;
  {
    const SemaphoreGuard lock(S_sEMBSemaphore, kEMBWaitTicks);
    if (!lock) {
      LogLockFailure("AddEventMsgBuf");
      return kCcBusy;
    }
    const uint8_t count = G_u8EMBRecordCount.load();
    if (!S_bEMBEnabled || count >= kEMBSlots) return kCcOutOfSpace;
    SetSELTimestamp(*record, now);
    const uint8_t slot = SlotOf(count);
    S_asEMBSlots[slot] = *record;
    S_abEMBSeen[slot] = seen != 0;
    G_u8EMBRecordCount = static_cast<uint8_t>(count + 1);
    becameFull = count + 1 == kEMBSlots;
  }
  if (becameFull) SetSMSMessageFlag(kSMSFlagEventBufferFull);
  return kCcOk;
}

uint32_t EMBRead(SELRecord* out) {
  const SemaphoreGuard lock(S_sEMBSemaphore, kEMBWaitTicks);
  if (!lock) {
    LogLockFailure("EMBRead");
    return kEMBLockBusy;
  }
  if (G_u8EMBRecordCount == 0) return kEMBEmpty;
  *out = S_asEMBSlots[S_u8EMBReadIndex];
  return kEMBOk;
}

uint32_t EMBDeleteFirstRecord() {
  bool wasFull = false;
  {
    const SemaphoreGuard lock(S_sEMBSemaphore, kEMBWaitTicks);
    if (!lock) {
      LogLockFailure("EMBDeleteFirstRecord");
      return kEMBLockBusy;
    }
    const uint8_t count = G_u8EMBRecordCount.load();
    if (count == 0) return kEMBEmpty;
    S_abEMBSeen[S_u8EMBReadIndex] = false;
    G_u8EMBRecordCount = static_cast<uint8_t>(count - 1);
    S_u8EMBReadIndex = static_cast<uint8_t>((S_u8EMBReadIndex + 1) % kEMBSlots);
    wasFull = count == kEMBSlots;
  }
  if (wasFull) ClearSMSMessageFlag(kSMSFlagEventBufferFull);
  return kEMBOk;
}

namespace {
uint32_t SetEnabled(bool enabled, const char* function) {
  const SemaphoreGuard lock(S_sEMBSemaphore, kEMBWaitTicks);
  if (!lock) {
    LogLockFailure(function);
    return kEMBLockBusy;
  }
  S_bEMBEnabled = enabled;
  return kEMBOk;
}
}  // namespace

uint32_t EnableEventMsgBuf() { return SetEnabled(true, "EnableEventMsgBuf"); }
uint32_t DisableEventMsgBuf() { return SetEnabled(false, "DisableEventMsgBuf"); }
uint32_t IsDisabledEventMsgBuf() { return S_bEMBEnabled ? 0 : 1; }

uint32_t EventMsgBufClear() {
  bool wasFull = false;
  {
    const SemaphoreGuard lock(S_sEMBSemaphore, kEMBWaitTicks);
    if (!lock) {
      LogLockFailure("EventMsgBufClear");
      return kEMBLockBusy;
    }
    wasFull = G_u8EMBRecordCount == kEMBSlots;
    S_u8EMBReadIndex = 0;
    G_u8EMBRecordCount = 0;
    S_abEMBSeen.fill(false);
  }
  if (wasFull) ClearSMSMessageFlag(kSMSFlagEventBufferFull);
  return kEMBOk;
}

uint32_t EMBSearchEventToPEF(SELRecord* out) {
  const SemaphoreGuard lock(S_sEMBSemaphore, kEMBWaitTicks);
  if (!lock) {
    LogLockFailure("EMBSearchEventToPEF");
    return kEMBLockBusy;
  }
  const uint8_t position = FirstUnseenPosition();
  if (position == kEMBSlots) return kEMBEmpty;
  *out = S_asEMBSlots[SlotOf(position)];
  return kEMBOk;
}

uint32_t EMBMarkEventSentToPEF() {
  const SemaphoreGuard lock(S_sEMBSemaphore, kEMBWaitTicks);
  if (!lock) {
    LogLockFailure("EMBMarkEventSentToPEF");
    return kEMBLockBusy;
  }
  const uint8_t position = FirstUnseenPosition();
  if (position == kEMBSlots) return kEMBEmpty;
  S_abEMBSeen[SlotOf(position)] = true;
  return kEMBOk;
}
