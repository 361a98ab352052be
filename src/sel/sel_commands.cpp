// The SEL commands of NetFn Storage: each checks what belongs to the command and hands the rest to the
// front end's engines, under the "SEL" semaphore with the command's own wait.
#include <array>
#include <atomic>
#include <cstring>
#include <span>

#include "channel/channel_services.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/utils.h"
#include "os/guards.h"
#include "platform/log_service.h"
#include "platform/platform_hal.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"

namespace {

std::atomic<SELOEMBlockOrAllowFunction> S_pOEMBlockOrAllow{nullptr};

constexpr uint8_t kSELVersion = 0x51;
constexpr uint8_t kOperationSupport = 0x0A;  // Delete SEL and Reserve SEL
constexpr uint8_t kOperationOverflow = 0x80;
constexpr uint32_t kSELInfoBytes = 14;
constexpr uint32_t kFreeSpaceReportLimit = 0xFFFF;
constexpr LxWaitOption kGetEntryWait = 1;
constexpr LxWaitOption kDeleteWait = 10;
constexpr uint16_t kLastReservationId = 0xFFFF;
constexpr uint8_t kSystemEventRecordType = 0x02;
constexpr uint32_t kLogCategorySEL = 0x2000;
constexpr uint8_t kRecordIdBytes = 2;
constexpr const char* kTextSemaphore = "Something worng about Semaphore,including create/get/set Semaphore\n";

uint8_t NotWhileUnusable() {
  if (SELFlag(kSELFlagUnavailable)) return kCcUnspecified;
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  return kCcOk;
}

uint8_t Busy(const char* handler) {
  BmcErrorTrace(handler, __LINE__, LogFormat("%s", kTextSemaphore));
  return kCcBusy;
}

void WriteSELInfo(uint8_t* respData) {
  const SELProperties& p = G_sSELProperties;
  uint8_t support = kOperationSupport;
  if (GetSELMode() != kSELModeCircular && SELFlag(kSELFlagFull)) support |= kOperationOverflow;
  const uint32_t freeBytes = p.freeBytes;
  const uint16_t freeSpace =
      static_cast<uint16_t>(freeBytes >= kFreeSpaceReportLimit ? kFreeSpaceReportLimit : freeBytes);
  ByteWriter(respData, kSELInfoBytes)
      .U8(kSELVersion)
      .U16Le(p.entryCount)
      .U16Le(freeSpace)
      .U32Le(p.lastAddTime)
      .U32Le(p.lastEraseTime)
      .U8(support);
}

}  // namespace

void SELRegisterSELQueryOEMSELBlockOrAllowFunction(SELOEMBlockOrAllowFunction hook) { S_pOEMBlockOrAllow.store(hook); }

uint8_t CmdGetSELInfo(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  const SemaphoreGuard lock(G_sSELSemaphore, kLxNoWait);
  if (!lock) return Busy(__func__);
  if (const uint8_t refused = NotWhileUnusable(); refused != kCcOk) return refused;
  SELGetHeader();
  WriteSELInfo(respData);
  *respLen = kSELInfoBytes;
  return kCcOk;
}

uint8_t CmdReserveSEL(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  const SemaphoreGuard lock(G_sSELSemaphore, kLxNoWait);
  if (!lock) return Busy(__func__);
  if (const uint8_t refused = NotWhileUnusable(); refused != kCcOk) return refused;
  SELProperties& p = G_sSELProperties;
  SELClearFlags(kSELFlagReservationValid);
  if (p.nextReservationId == kLastReservationId) p.nextReservationId = 1;
  p.reservationId = p.nextReservationId++;
  p.ownerChannel = ChannelHandleToChannelID(request->SrcChn);
  p.ownerAddress = request->RqA;
  SELSetFlags(kSELFlagReservationValid);
  ByteWriter(respData, kRecordIdBytes).U16Le(p.reservationId);
  *respLen = kRecordIdBytes;
  return kCcOk;
}

uint8_t CmdGetSELEntry(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  ByteReader in(MsgData(*request));
  const std::span<const uint8_t> reservation = in.Bytes(2);
  const std::span<const uint8_t> recordId = in.Bytes(2);
  const uint8_t offset = in.U8();
  const uint8_t bytes = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const SemaphoreGuard lock(G_sSELSemaphore, kGetEntryWait);
  if (!lock) return Busy(__func__);
  return GetSELEntryImp(request, reservation.data(), recordId.data(), offset, bytes, respData, respLen,
                        respData + kRecordIdBytes);
}

uint8_t CmdAddSELEntry(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  std::array<uint8_t, kSELRecordSize> bytes{};
  if (!in.CopyTo(bytes)) return kCcReqDataLenInvalid;
  SELRecord record{};
  std::memcpy(&record, bytes.data(), sizeof record);
  if (record.u8RecordType != kSystemEventRecordType) {
    const SELOEMBlockOrAllowFunction allow = S_pOEMBlockOrAllow.load();
    const bool allowed = allow != nullptr && allow(record.u8RecordType) != 0;
    rz_log(kLogCategorySEL, "%s: %s OEM SEL entry, RecType=0x%X\n", "CmdAddSELEntry", allowed ? "allowing" : "blocking",
           record.u8RecordType);
    if (!allowed) return kCcSELOEMTypeBlocked;
  }
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  const uint8_t source = IsSystemInterface(ChannelHandleToChannelID(request->SrcChn)) != 0 ? kEventSourceSystemInterface
                                                                                           : kEventSourceChannel;
  const uint8_t result = AddSELEntry(source, &record);
  if (result != kCcOk) return result;
  ByteWriter(respData, kRecordIdBytes).U16Le(SELRecordID(record));
  *respLen = kRecordIdBytes;
  return kCcOk;
}

uint8_t CmdDeleteSELEntry(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) return kCcInvalidCommand;
  ByteReader in(MsgData(*request));
  const std::span<const uint8_t> reservation = in.Bytes(2);
  const std::span<const uint8_t> recordId = in.Bytes(2);
  if (!in.Ok()) return kCcReqDataLenInvalid;
  const SemaphoreGuard lock(G_sSELSemaphore, kDeleteWait);
  if (!lock) return Busy(__func__);
  return DeleteSELEntryImp(request, reservation.data(), recordId.data(), respLen, respData);
}

uint8_t CmdClearSEL(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  return ClearSEL(request, respLen, respData);
}
