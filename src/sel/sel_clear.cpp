// Clearing the SEL: the command's engine only marks the erase and raises the notification; the erase itself
// runs on the low-speed GP event task and ends by logging that the log area was cleared.
#include <algorithm>
#include <iterator>
#include <span>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "event/sel_record.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"

std::atomic<int32_t> G_i32SELClearEventBit{kGPEventRegisterFailed};

namespace {

constexpr uint8_t kClearAction = 0xAA;
constexpr uint8_t kGetErasureStatus = 0x00;
constexpr uint8_t kErasureInProgress = 0x00;
constexpr uint8_t kErasureCompleted = 0x01;
constexpr uint8_t kSensorNumberLogCleared = 0xFE;
constexpr uint8_t kLogAreaCleared = 0x02;
constexpr uint8_t kSensorSpecificType = 0x6F;
constexpr uint8_t kClearSignature[] = {'C', 'L', 'R'};

bool ReservationAllowsClear(const IPMIMsg* request, uint16_t reservationId) {
  if (G_u32DcmiInitMode != 0 && reservationId == 0) return true;
  return SELFlag(kSELFlagReservationValid) && reservationId == G_sSELProperties.reservationId &&
         SELCheckOwner(request) == kSELRequesterIsOwner;
}

void LogAreaCleared() {
  SELRecord record{};
  record.u8RecordType = kSELRecordTypeSystemEvent;
  record.au8GeneratorID[0] = GetControllerAddress();
  record.au8GeneratorID[1] = 0x00;
  record.u8EvMRev = kEvMRevision;
  record.u8SensorType = kSensorTypeEventLoggingDisabled;
  record.u8SensorNum = kSensorNumberLogCleared;
  record.u8EventAttr = kSensorSpecificType;
  record.au8EventData[0] = kLogAreaCleared;
  record.au8EventData[1] = 0xFF;
  record.au8EventData[2] = 0xFF;
  if (AddSELEntry(kEventSourceBMC, &record) != kCcOk)
    BmcErrorTrace("GenSEL_ClearLog", __LINE__, LogFormat("Add ClearLog fail\n"));
}

// "SEL" held. False when the erase did not complete; the marks are cleared either way.
bool EraseLocked() {
  SELClearFlags(kSELFlagFull | kSELFlagLastSlot);
  if (qorv_sel_clear() != 0) {
    LOG_TRACE(kLogBoth, kLogError, "qorv_sel_clear return failed\n");
    SELClearFlags(kSELFlagEraseInProgress | kSELFlagReservationValid);
    return false;
  }
  if (SELGetHeader() != kSELOk) {
    ReportSELMalfunction();
    SELClearFlags(kSELFlagEraseInProgress | kSELFlagReservationValid);
    return false;
  }
  // The records PEF has processed are gone: it starts again with the first one logged after the clear.
  PEFClearSEL();
  SELCallHook(kSELHookCleared, nullptr);
  SELClearFlags(kSELFlagEraseInProgress | kSELFlagReservationValid);
  return true;
}

}  // namespace

uint32_t SELRaiseClearNotification() {
  const int32_t bit = G_i32SELClearEventBit.load();
  if (bit == kGPEventRegisterFailed) return kSELFailed;
  return SetGPTaskEvent(static_cast<uint32_t>(bit), kSELEventGroupLoSpeed) == kGPEventSet ? kSELOk : kSELFailed;
}

void SELNotifyProc(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  {
    const SemaphoreGuard lock(G_sSELSemaphore, kSELWaitClear);
    if (!lock) {
      SELRaiseClearNotification();
      return;
    }
    if (!EraseLocked()) return;
  }
  EventRcvrInitLastRecID();
  LogAreaCleared();
}

uint8_t ClearSEL(const IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (SELFlag(kSELFlagUnavailable)) return kCcUnspecified;
  ByteReader in(MsgData(*request));
  const uint16_t reservation = in.U16Le();
  const std::span<const uint8_t> signature = in.Bytes(sizeof kClearSignature);
  const uint8_t action = in.U8();
  if (!in.Ok() || !std::equal(signature.begin(), signature.end(), std::begin(kClearSignature)))
    return kCcInvalidDataField;
  if (!ReservationAllowsClear(request, reservation)) return kCcReservationCanceled;
  *respLen = 1;
  respData[0] = SELFlag(kSELFlagEraseInProgress) ? kErasureInProgress : kErasureCompleted;
  if (action == kGetErasureStatus) return kCcOk;
  if (action != kClearAction) {
    *respLen = 0;
    return kCcInvalidDataField;
  }
  // One clear at a time: only the request that sets the mark raises the notification.
  if ((G_sSELProperties.flags.fetch_or(kSELFlagEraseInProgress) & kSELFlagEraseInProgress) == 0)
    SELRaiseClearNotification();
  SetSELInitialFullnessOccurred(false);
  respData[0] = kErasureInProgress;
  return kCcOk;
}
