// The PEF postponement timer and the last processed record IDs: system management software may hold PEF back
// while it handles events itself, tell PEF which records it (or the BMC) has handled, and disable PEF for a
// while with the value FEh.
#include <atomic>

#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "sel/sel.h"

namespace {

constexpr uint8_t kArmRead = 0xFF;
constexpr uint8_t kSelectBMC = 0x01;
constexpr uint8_t kSelectReserved = 0xFE;

struct TimerState {
  bool ok = false;
  uint32_t remaining = 0;
};

TimerState ReadPostponeTimer() {
  char* name = nullptr;
  uint16_t active = 0;
  uint32_t remaining = 0, reschedule = 0;
  LxTimer* next = nullptr;
  const bool ok = _lx_TimerInfoGet(&G_sPEFPostponeTimer, &name, &active, &remaining, &reschedule, &next) == kLxSuccess;
  return {ok, remaining};
}

uint8_t Answer(uint8_t value, uint8_t* respLen, uint8_t* respData) {
  respData[0] = value;
  *respLen = 1;
  return kCcOk;
}

// The timer counts only while the software is behind the SEL; otherwise the next event starts it.
bool SoftwareBehindSEL() { return G_u16PEFLastSoftwareProcessedID != GetLastSELRecordID(); }

// Loads the whole countdown, one-shot, and starts it when the software is behind; FFh on a timer failure.
uint8_t ReloadPostponeTimer(uint8_t countdown) {
  if (_lx_TimerChange(&G_sPEFPostponeTimer, countdown * kPEFPostponeTicksPerSecond, 0) != kLxSuccess) {
    return kCcUnspecified;
  }
  if (SoftwareBehindSEL() && _lx_TimerActivate(&G_sPEFPostponeTimer) != kLxSuccess) return kCcUnspecified;
  return kCcOk;
}

// A refused ID is not taken: PEF goes on with the one it held, and a later whole write of the record cannot
// store the ID the manager was told was not set.
bool StoreProcessedID(std::atomic<uint16_t>& held, uint16_t id, uint8_t offset) {
  const uint16_t before = held.exchange(id);
  if (PEFOftenConfigUpdate(offset) == kPEFRecordOk) return true;
  held = before;
  return false;
}

bool IsArmedCountdown(uint8_t value) { return value != kPEFPostponeNone && value < kPEFPostponeTempDisable; }

uint8_t ArmCountdown(uint8_t value, uint8_t* respLen, uint8_t* respData) {
  if (IsInManufacturingTestMode() != 0 || !G_bPEFEnabled) return kCcNotSupportedInPresentState;
  if (!ReadPostponeTimer().ok) return kCcUnspecified;
  _lx_TimerDeactivate(&G_sPEFPostponeTimer);
  G_u8PEFPostponeCountdown = value;
  const uint8_t reloaded = ReloadPostponeTimer(value);
  if (reloaded != kCcOk) return reloaded;
  return Answer(value, respLen, respData);
}

uint8_t ReadCountdown(uint8_t* respLen, uint8_t* respData) {
  const uint8_t countdown = G_u8PEFPostponeCountdown;
  if (countdown == kPEFPostponeTempDisable || countdown == kPEFPostponeNone)
    return Answer(countdown, respLen, respData);
  const TimerState timer = ReadPostponeTimer();
  if (!timer.ok) return kCcUnspecified;
  return Answer(static_cast<uint8_t>(timer.remaining / kPEFPostponeTicksPerSecond), respLen, respData);
}

}  // namespace

uint8_t PEFCArmPostponeTimerImp(const uint8_t* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t value = request[0];
  switch (value) {
    case kPEFPostponeTempDisable:
      // Stopped first: the deactivate waits for an expiry under way, which would set the countdown to 00h.
      _lx_TimerDeactivate(&G_sPEFPostponeTimer);
      G_u8PEFPostponeCountdown = kPEFPostponeTempDisable;
      return Answer(value, respLen, respData);
    case kArmRead:
      return ReadCountdown(respLen, respData);
    case kPEFPostponeNone:
      PEFCancelPostpone();
      return Answer(value, respLen, respData);
    default:
      return ArmCountdown(value, respLen, respData);
  }
}

uint8_t PEFCSetLastProcessedEventIDImp(const uint8_t* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(request, 3);
  const uint8_t select = in.U8();
  const uint16_t id = in.U16Le();
  if ((select & kSelectReserved) != 0) return kCcInvalidDataField;
  if (IsSELClearInProgress()) return kCcSELEraseInProgress;
  if (id != kSELRecordIDLast && CompareSELRecordID(GetLastSELRecordID(), id) >= kSELCompareFirstMissing) {
    return kCcInvalidDataField;
  }
  if ((select & kSelectBMC) != 0) {
    if (!StoreProcessedID(G_u16PEFLastBMCProcessedID, id, kPEFOftenBMCOffset)) return kCcBusy;
    G_bPEFBMCIDUpdated = true;
  } else {
    if (!StoreProcessedID(G_u16PEFLastSoftwareProcessedID, id, kPEFOftenSoftwareOffset)) return kCcBusy;
    G_bPEFSoftwareIDUpdated = true;
  }
  // Setting either ID restarts a running postponement from its full length.
  _lx_TimerDeactivate(&G_sPEFPostponeTimer);
  const uint8_t countdown = G_u8PEFPostponeCountdown;
  if (IsArmedCountdown(countdown)) {
    const uint8_t reloaded = ReloadPostponeTimer(countdown);
    if (reloaded != kCcOk) return reloaded;
  }
  if ((G_u8PEFFlags & kPEFFlagEventInProgress) != 0 &&
      G_u16PEFLastSoftwareProcessedID == SELRecordID(G_sPEFCurrentRecord)) {
    PEFNotifyEventRcvr();
  }
  return kCcOk;
}

void PEFPostponeExpiry() {
  G_u8PEFPostponeCountdown = kPEFPostponeNone;
  if (G_u8PEFQueueRecordCount != 0) {
    if (PEFRaiseStateMachine()) return;
    G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagEventInProgress);
    G_u8PEFState = kPEFStateFinish;
    PEFQueueDeleteFirstRecord();
  }
  PEFNotifyEventRcvr();
}

void PEFCancelPostpone() {
  // Stopped whether it counts or not: an expiry under way reads as stopped, and the deactivate waits for it, so
  // the expiry runs once here rather than twice at the same time.
  _lx_TimerDeactivate(&G_sPEFPostponeTimer);
  PEFPostponeExpiry();
  G_u8PEFPostponeCountdown = kPEFPostponeNone;
}

uint32_t PEFGetLastProcessedEventIDInternal(uint8_t out[kPEFLastProcessedStatusBytes]) {
  if (out == nullptr) return kPEFStatusFailed;
  const SemaphoreGuard lock(G_sPEFSemaphore, kPEFSemaphoreTicks);
  if (!lock) {
    LogTrace(kLogSyslog, kLogError, kPEFLogSource, "PEFGetLastProcessedEventIDInternal", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextSemaphoreFailure));
    return kPEFStatusFailed;
  }
  ByteWriter(out, kPEFLastProcessedStatusBytes)
      .U32Le(GetSELTimestampMRA())
      .U16Le(GetLastSELRecordID())
      .U16Le(G_u16PEFLastSoftwareProcessedID)
      .U16Le(G_u16PEFLastBMCProcessedID);
  return kPEFStatusRead;
}
