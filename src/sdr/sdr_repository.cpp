// The SDR repository commands' start, reservation, timestamps and the read-only commands (Get SDR Repository
// Info and Allocation Info, Reserve, Get SDR, the repository time and Run Initialization Agent).

#include "core/byte_io.h"
#include "core/log.h"
#include "core/platform_family.h"
#include "core/system_time.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"
#include "platform/sensor_manager.h"
#include "sdr/sdr_internal.h"
#include "sel/sel.h"

namespace {

constexpr NVRAMDeviceID kSDRDevice = 1;
constexpr uint8_t kSDRVersion = 0x51;
constexpr uint8_t kModalBase = 0x20;
constexpr uint8_t kSupportDeletePartialReserveAlloc = 0x0F;
constexpr uint8_t kSupportOverflow = 0x80;
constexpr uint32_t kOverflowFreeBytes = 9;
constexpr uint16_t kAllocUnitBytes = 16;
constexpr uint8_t kMaxRecordUnits = 4;
constexpr LxWaitOption kSDRSemaphoreWait = 1;
constexpr uint8_t kRunInitAgentStatus = 0x00;
constexpr uint8_t kRunInitAgentStart = 0x01;
constexpr uint32_t kNtpOpModeNoSet = 2;
constexpr const char* kTimerMessage = "Something worng about Timer,including create/get/set Timer\n";

// The add and erase times of a repository whose file header has no room for them, and the persistent record
// that keeps both.
struct SDRTimestamps {
  uint32_t u32Add;
  uint32_t u32Erase;
};
static_assert(sizeof(SDRTimestamps) == 8, "the SDR timestamp record is 8 bytes on every target");

uint32_t G_u32AddTimerStamp = 0;
uint32_t G_u32EraseTimerStamp = 0;
LxSemaphore G_sSDRSemaphore = nullptr;
std::atomic<bool> S_bSemaphoreReady{false};

uint32_t AddTime() {
  uint32_t seconds = 0;
  if (qorv_sdr_is_v2_header() == 0) return G_u32AddTimerStamp;
  return qorv_sdr_get_add_timestamp(&seconds) == 0 ? seconds : 0;
}
uint32_t EraseTime() {
  uint32_t seconds = 0;
  if (qorv_sdr_is_v2_header() == 0) return G_u32EraseTimerStamp;
  return qorv_sdr_get_erase_timestamp(&seconds) == 0 ? seconds : 0;
}

}  // namespace

SDRProperties G_sSDRProperties = {0, 0, 0, 0};
uint8_t G_u8SDRModal = 0;
uint8_t G_u8PSSDRID = kPSInvalidId;

uint8_t RegisterSDRPSID(void) {
  G_u8PSSDRID = RegisterPSTableIndex(sizeof(SDRTimestamps));
  return G_u8PSSDRID;
}

void SDRStoreTimestamp(SDRTimestampKind kind) {
  uint32_t now = 0;
  SysTimerGetTime(&now);
  if (qorv_sdr_is_v2_header() != 0) {
    if (kind == SDRTimestampKind::kAdd)
      qorv_sdr_set_add_timestamp(now);
    else
      qorv_sdr_set_erase_timestamp(now);
    return;
  }
  (kind == SDRTimestampKind::kAdd ? G_u32AddTimerStamp : G_u32EraseTimerStamp) = now;
  const SDRTimestamps record{.u32Add = G_u32AddTimerStamp, .u32Erase = G_u32EraseTimerStamp};
  PSMgrUpdate(G_u8PSSDRID, &record, sizeof record);
}

LxSemaphore* SDRSemaphore() { return S_bSemaphoreReady.load() ? &G_sSDRSemaphore : nullptr; }

uint8_t SDRCMDSInit(void) {
  if (yvo_function_register("ipmi_function_getsdrinfo", GetSDRInfoViaYVO) < 0) return kInitRowFailed;
  G_sSDRProperties = {0, 0, 0, 0};
  ResetRecData();
  uint8_t info[kNVRAMInfoBytes] = {};
  // Without the SDR device the commands still answer (from an empty repository), so the lock exists either way.
  if (RawNVRAMGetInfo(kSDRDevice, info) != kNVRAMBadDevice) {
    RawNVRAMInit(kSDRDevice, 0, nullptr);
    G_u8SDRModal = info[2] < 8 ? static_cast<uint8_t>(kModalBase << info[2]) : 0;
    if (qorv_sdr_is_v2_header() == 0) {
      SDRTimestamps record{};
      if (PSMgrLoad(G_u8PSSDRID, &record) != kPSOk) {
        record = {0, 0};
        PSMgrUpdate(G_u8PSSDRID, &record, sizeof record);
      }
      G_u32AddTimerStamp = record.u32Add;
      G_u32EraseTimerStamp = record.u32Erase;
    }
  }
  SDRCtrlInfoClear();
  if (!S_bSemaphoreReady.load()) {
    if (_lx_SemaphoreCreate(&G_sSDRSemaphore, "SDR", 1) != kLxSuccess) return kInitRowFailed;
    S_bSemaphoreReady.store(true);
  }
  return kInitRowOk;
}

uint32_t SDRGetCtrlInfo(uint8_t selector, uint8_t* out) {
  LxSemaphore* semaphore = SDRSemaphore();
  if (semaphore == nullptr) return kCcTimeout;
  const SemaphoreGuard lock(*semaphore, kSDRSemaphoreWait);
  if (!lock) return kCcTimeout;
  if (selector == 0) {
    *out = GetInitAgentStatus();
    return kSDROk;
  }
  return selector <= 4 ? kSDROk : kSDRFailed;
}

uint8_t SDRCheckOwner(const IPMIMsg* request) {
  const uint8_t channel = ChannelHandleToChannelID(request->SrcChn);
  const uint8_t owner = G_sSDRProperties.u8OwnerChannel;
  if (channel != owner) {
    if (IsSystemInterface(channel) != 0 || IsSystemInterface(owner) != 0) return kSDRRequesterNotOwner;
  } else if (IsSystemInterface(channel) != 0) {
    return kSDRRequesterIsOwner;
  }
  return request->RqA == G_sSDRProperties.u8OwnerRqA ? kSDRRequesterIsOwner : kSDRRequesterNotOwner;
}

uint8_t SDRCheckReservation(const IPMIMsg* request, uint16_t reservationId) {
  if (reservationId == 0) return G_u32DcmiInitMode != 0 ? kCcOk : kCcReservationCanceled;
  if (G_sSDRProperties.u16Valid == 0 || reservationId != G_sSDRProperties.u16ReservationId ||
      SDRCheckOwner(request) != kSDRRequesterIsOwner) {
    return kCcReservationCanceled;
  }
  return kCcOk;
}

uint8_t CmdGetSDRRepoInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 0) return kCcReqDataLenInvalid;
  if (GetInitAgentStatus() == kInitAgentRunning) return kCcInitInProgress;
  const uint32_t freeSpace = qorv_sdr_free_space();
  const uint8_t support =
      G_u8SDRModal | kSupportDeletePartialReserveAlloc | (freeSpace <= kOverflowFreeBytes ? kSupportOverflow : 0);
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kSDRVersion).U16Le(qorv_sdr_rec_count()).U16Le(static_cast<uint16_t>(freeSpace));
  out.U32Le(AddTime()).U32Le(EraseTime()).U8(support);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdGetSDRRepoAllocInfo(IPMIMsg*, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (GetInitAgentStatus() == kInitAgentRunning) return kCcInitInProgress;
  const uint32_t total = qorv_sdr_total_space();
  const uint32_t freeUnits = qorv_sdr_free_space() / kAllocUnitBytes;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U16Le(static_cast<uint16_t>(total / kAllocUnitBytes)).U16Le(kAllocUnitBytes);
  out.U16Le(static_cast<uint16_t>(freeUnits)).U16Le(static_cast<uint16_t>(freeUnits)).U8(kMaxRecordUnits);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdResvSDRRepo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 0) return kCcReqDataLenInvalid;
  // 0000h means "no reservation" to every reservation check, so the counter never hands it out.
  uint16_t id = static_cast<uint16_t>(G_sSDRProperties.u16ReservationId + 1);
  if (id == 0) id = 1;
  G_sSDRProperties = {id, 1, ChannelHandleToChannelID(request->SrcChn), request->RqA};
  ResetRecData();
  ByteWriter(respData, kIpmiMaxDataLen).U16Le(id);
  *respLen = 2;
  return kCcOk;
}

uint8_t CmdGetSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 6) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(*request));
  const uint16_t reservation = in.U16Le();
  const uint16_t recordId = in.U16Le();
  const uint8_t offset = in.U8();
  const uint8_t wanted = in.U8();
  if (qorv_sdr_rec_count() == 0) return kCcNotPresent;
  if (reservation != 0) {
    if (SDRCheckReservation(request, reservation) != kCcOk) return kCcReservationCanceled;
  } else if (offset != 0 && G_u32DcmiInitMode == 0) {
    return kCcReservationCanceled;
  }
  if (wanted == 0) return kCcCannotReturnBytes;
  if (recordId != kSDRRecordIDFirst && recordId != kSDRRecordIDLast && qorv_sdr_exist_recordid(recordId) == 0) {
    return kCcNotPresent;
  }
  LxSemaphore* semaphore = SDRSemaphore();
  if (semaphore == nullptr) return kCcBusy;
  const SemaphoreGuard lock(*semaphore, kSDRSemaphoreWait);
  if (!lock) return kCcBusy;

  uint8_t record[kSDRReadBufferBytes] = {};
  uint16_t next = kSDRRecordIDLast;
  uint16_t length = 0;
  const bool read = qorv_sdr_get_entry(0, recordId, sizeof record, &next, &length, record) == 0;
  if (wanted != kSDRReadToEnd && wanted > length) return kCcInvalidDataField;
  if (!read) return kCcNotPresent;
  // The store reports the stored length; only what fits the read buffer can be answered.
  const uint32_t available = length < sizeof record ? length : sizeof record;
  if (available <= offset) return kCcInvalidDataField;
  uint32_t count = available - offset;
  if (wanted != kSDRReadToEnd && wanted < count) count = wanted;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U16Le(next).Bytes({record + offset, count});
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdGetSDRRepoTime(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 0) return kCcReqDataLenInvalid;
  uint32_t now = 0;
  if (SysTimerGetTime(&now) != kSysTimeOk) {
    LOG_TRACE(kLogStdout, kLogError, "%s", kTimerMessage);
    return kCcUnspecified;
  }
  ByteWriter(respData, kIpmiMaxDataLen).U32Le(now);
  *respLen = 4;
  return kCcOk;
}

uint8_t CmdSetSDRRepoTime(IPMIMsg* request, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  if (request->CmdDataLen != 4) return kCcReqDataLenInvalid;
  const uint32_t seconds = ByteReader(MsgData(*request)).U32Le();
  if (PlatformFamilyIs(PlatformFamily::kKelvane)) {
    if (hal_is_iana(kHalPlatformIdentitySelector) == 0) return kCcInvalidCommand;
    uint32_t mode = 0;
    if (yvo_config_get_int("tm_ntp_int_opmode", &mode) != 0 && mode == kNtpOpModeNoSet) return kCcOk;
  }
  if (SysTimerSet(seconds) != kSysTimeOk) {
    LOG_TRACE(kLogStdout, kLogError, "%s", kTimerMessage);
    return kCcInvalidDataField;
  }
  if (generate_swe_datetime(request) != kSWESent) {
    LOG_TRACE(kLogStdout, kLogError, "Generate SWE_79_SW_MSGID_DATE_TIME_CONFIGURED fail!!\n");
  }
  return kCcOk;
}

uint8_t CmdRunInitAgent(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 1) return kCcReqDataLenInvalid;
  const uint8_t action = ByteReader(MsgData(*request)).U8();
  if (action != kRunInitAgentStatus && action != kRunInitAgentStart) return kCcInvalidDataField;
  if (action == kRunInitAgentStart && GetInitAgentStatus() != kInitAgentRunning) {
    G_sSDRCtrlInfo.u8Status.store(kInitAgentRunning);
    _lx_EventFlagsSet(GetSensorScanEventFlag(), G_u32InitAgentEventID.load(), kLxOr);
  }
  respData[0] = GetInitAgentStatus();
  *respLen = 1;
  return kCcOk;
}
