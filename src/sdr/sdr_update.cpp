// The SDR repository commands that change the repository: Partial Add SDR, Delete SDR and Clear SDR
// Repository, each one configuration-mode bracket of the store.
#include <cstring>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "sdr/sdr_internal.h"

namespace {

constexpr uint8_t kPartAddHeaderBytes = 6;  // reservation, record ID, offset, progress
constexpr uint8_t kPartAddMinRequest = 7;
constexpr uint8_t kProgressMore = 0x00;
constexpr uint8_t kProgressLast = 0x01;
constexpr uint8_t kCcIncompleteRecord = 0x80;  // the data runs past the record's length byte
// A record is at most 64 bytes: Get SDR's read buffer and the agent's longest body both stop there.
constexpr uint32_t kPartAddMaxRecordBytes = kSDRReadBufferBytes;
constexpr uint8_t kMaxLengthByte = kPartAddMaxRecordBytes - kSDRRecordHeaderBytes;
constexpr uint8_t kLengthBytePosition = 4;
constexpr uint8_t kClearStart = 0xAA;
constexpr uint8_t kClearStatus = 0x00;
constexpr uint8_t kEraseCompleted = 0x01;
constexpr uint8_t kSelfTestSdrEmpty = 0x08;
constexpr uint32_t kCommit = 1;
constexpr uint32_t kDiscard = 0;
constexpr int kStoreOk = 0;

uint8_t G_u8PartAddBuf[66];
uint8_t G_u8PartAddDataLength = 0;
uint8_t G_u8PartAddMoreDataFlag = 0;
uint16_t S_u16PartAddSDRCurrentRecID = 0;

uint8_t ResetWith(uint8_t code) {
  ResetRecData();
  return code;
}

// Leaves configuration mode keeping the change. A store that cannot write throws the change away, so the
// caller reports nothing of it as done: no time stamp, no answer of success.
bool Commit(SDRConfigHandle handle) { return qorv_sdr_exit_config_mode(handle, kCommit) == kStoreOk; }

struct PartAddRequest {
  uint16_t reservation;
  uint16_t recordId;
  uint8_t offset;
  uint8_t progress;
  std::span<const uint8_t> data;
};

// The reservation of a part: a wrong ID also ends the add in progress.
uint8_t CheckPartAddReservation(const IPMIMsg* request, const PartAddRequest& part) {
  if (part.reservation == 0) return G_u32DcmiInitMode != 0 ? kCcOk : ResetWith(kCcReservationCanceled);
  if (G_sSDRProperties.u16Valid == 0 || SDRCheckOwner(request) != kSDRRequesterIsOwner) return kCcReservationCanceled;
  if (part.reservation != G_sSDRProperties.u16ReservationId) return ResetWith(kCcReservationCanceled);
  return kCcOk;
}

uint8_t PartByte(std::span<const uint8_t> part, size_t position) { return position < part.size() ? part[position] : 0; }

uint8_t CollectedLengthByte() { return G_u8PartAddBuf[kLengthBytePosition]; }
uint16_t CollectedRecordId() { return static_cast<uint16_t>(G_u8PartAddBuf[0] | G_u8PartAddBuf[1] << 8); }

uint8_t AnswerRecordId(uint16_t recordId, uint8_t* respLen, uint8_t* respData) {
  ByteWriter(respData, kIpmiMaxDataLen).U16Le(recordId);
  *respLen = 2;
  return kCcOk;
}

uint8_t PartAddMore(uint16_t recordId, std::span<const uint8_t> firstPart, bool first, uint8_t* respLen,
                    uint8_t* respData) {
  S_u16PartAddSDRCurrentRecID = recordId;
  if (qorv_sdr_exist_recordid(recordId) != 0) return ResetWith(kCcInvalidDataField);
  if (first && !(PartByte(firstPart, 0) == (recordId & 0xFF) || PartByte(firstPart, 1) == (recordId >> 8))) {
    return ResetWith(kCcInvalidDataField);
  }
  G_u8PartAddMoreDataFlag = 1;
  if (G_u8PartAddDataLength > kSDRRecordHeaderBytes && G_u8PartAddDataLength - 4u > CollectedLengthByte()) {
    return ResetWith(kCcIncompleteRecord);
  }
  return AnswerRecordId(recordId, respLen, respData);
}

uint8_t PartAddLast(uint16_t recordId, uint8_t* respLen, uint8_t* respData) {
  if (S_u16PartAddSDRCurrentRecID == 0) {
    if (recordId != CollectedRecordId()) return ResetWith(kCcInvalidDataField);
    S_u16PartAddSDRCurrentRecID = recordId;
  } else if (!(G_u8PartAddBuf[0] == (S_u16PartAddSDRCurrentRecID & 0xFF) ||
               G_u8PartAddBuf[1] == (S_u16PartAddSDRCurrentRecID >> 8))) {
    return ResetWith(kCcInvalidDataField);
  }
  if (G_u8PartAddDataLength <= 4) return ResetWith(kCcReqDataLenInvalid);
  if (G_u8PartAddDataLength - kSDRRecordHeaderBytes != CollectedLengthByte()) return ResetWith(kCcIncompleteRecord);
  if (qorv_sdr_exist_recordid(recordId) != 0) return ResetWith(kCcInvalidDataField);

  SDRConfigHandle handle = 0;
  if (qorv_sdr_enter_config_mode(&handle) != 0) {
    qorv_sdr_exit_config_mode(handle, kDiscard);
    return kCcBusy;
  }
  const uint16_t length = static_cast<uint16_t>(CollectedLengthByte() + kSDRRecordHeaderBytes);
  const int added = qorv_sdr_add(handle, length, G_u8PartAddBuf);
  if (added != 0) {
    ResetRecData();
    qorv_sdr_exit_config_mode(handle, kDiscard);
    return added == kSDRStoreNoSpace ? kCcOutOfSpace : kCcInvalidDataField;
  }
  ResetRecData();
  if (!Commit(handle)) return kCcUnspecified;
  SDRStoreTimestamp(SDRTimestampKind::kAdd);
  if (G_u32DcmiInitMode != kDcmiModeOff) DCMITemperatureSensorTableAddRecord(G_u8PartAddBuf);
  return AnswerRecordId(recordId, respLen, respData);
}

}  // namespace

void ResetRecData() {
  G_u8PartAddDataLength = 0;
  G_u8PartAddMoreDataFlag = 0;
  S_u16PartAddSDRCurrentRecID = 0;
}

uint8_t CmdPartAddSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen < kPartAddMinRequest) return ResetWith(kCcReqDataLenInvalid);
  ByteReader in(MsgData(*request));
  PartAddRequest part = {in.U16Le(), in.U16Le(), in.U8(), in.U8(), {}};
  part.data = in.Rest();
  const uint8_t reservation = CheckPartAddReservation(request, part);
  if (reservation != kCcOk) return reservation;

  const bool inProgress = G_u8PartAddMoreDataFlag != 0;
  if (part.recordId == 0) {
    part.recordId = qorv_sdr_unused_recordid();
    if (part.recordId == kSDRNoRecordID) return kCcOutOfSpace;
    request->CmdData[2] = static_cast<uint8_t>(part.recordId);
    request->CmdData[3] = static_cast<uint8_t>(part.recordId >> 8);
    if (!inProgress) {
      request->CmdData[kPartAddHeaderBytes] = static_cast<uint8_t>(part.recordId);
      request->CmdData[kPartAddHeaderBytes + 1] = static_cast<uint8_t>(part.recordId >> 8);
    }
  }
  if (inProgress && part.recordId != S_u16PartAddSDRCurrentRecID) {
    LOG_TRACE(kLogStdout, kLogDebug, "u16InRecID != S_u16PartAddSDRCurrentRecID!!\n");
    return ResetWith(kCcInvalidDataField);
  }
  if (part.offset != G_u8PartAddDataLength) return ResetWith(kCcInvalidDataField);
  if (G_u8PartAddDataLength > kSDRRecordHeaderBytes && CollectedLengthByte() > kMaxLengthByte) {
    return ResetWith(kCcInvalidDataField);
  }
  // A part that would carry the record past its largest size is refused before anything is copied.
  if (G_u8PartAddDataLength + part.data.size() > kPartAddMaxRecordBytes) return ResetWith(kCcInvalidDataField);
  std::memcpy(G_u8PartAddBuf + G_u8PartAddDataLength, part.data.data(), part.data.size());
  G_u8PartAddDataLength = static_cast<uint8_t>(G_u8PartAddDataLength + part.data.size());

  if (part.progress == kProgressMore) return PartAddMore(part.recordId, part.data, !inProgress, respLen, respData);
  if (part.progress == kProgressLast) return PartAddLast(part.recordId, respLen, respData);
  return kCcInvalidDataField;
}

uint8_t CmdDeleteSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  LOG_TRACE(kLogStdout, kLogDebug, "Enter %s\n", "CmdDeleteSDR");
  if (request->CmdDataLen != 4) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(*request));
  const uint16_t reservation = in.U16Le();
  const uint16_t recordId = in.U16Le();
  if (SDRCheckReservation(request, reservation) != kCcOk) return kCcReservationCanceled;

  SDRConfigHandle handle = 0;
  if (qorv_sdr_enter_config_mode(&handle) != 0) return kCcBusy;
  if (qorv_sdr_delete(handle, recordId) != 0) {
    LOG_TRACE(kLogStdout, kLogError, "delete action failed %s\n", "CmdDeleteSDR");
    qorv_sdr_exit_config_mode(handle, kDiscard);
    return kCcNotPresent;
  }
  if (!Commit(handle)) return kCcUnspecified;
  SDRStoreTimestamp(SDRTimestampKind::kErase);
  AnswerRecordId(recordId, respLen, respData);
  if (reservation != 0) G_sSDRProperties.u16Valid = 0;
  if (qorv_sdr_rec_count() == 0) SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestSdrEmpty);
  if (G_u32DcmiInitMode != kDcmiModeOff) DCMITemperatureSensorTableDeleteRecord(recordId);
  return kCcOk;
}

uint8_t CmdClrSDR(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 6) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(*request));
  const uint16_t reservation = in.U16Le();
  const uint8_t c = in.U8(), l = in.U8(), r = in.U8();
  const uint8_t action = in.U8();
  if (SDRCheckReservation(request, reservation) != kCcOk) return kCcReservationCanceled;
  if (c != 'C' || l != 'L' || r != 'R') return kCcInvalidDataField;
  if (action == kClearStatus) {
    respData[0] = kEraseCompleted;
    *respLen = 1;
    return kCcOk;
  }
  if (action != kClearStart) return kCcInvalidDataField;

  SDRConfigHandle handle = 0;
  if (qorv_sdr_enter_config_mode(&handle) != 0) return kCcBusy;
  if (qorv_sdr_clear_all(handle) != 0) {
    qorv_sdr_exit_config_mode(handle, kDiscard);
    return kCcTimeout;
  }
  if (!Commit(handle)) return kCcUnspecified;
  if (G_u32DcmiInitMode != kDcmiModeOff) DCMITemperatureSensorTableRemoveAll();
  if (reservation != 0) G_sSDRProperties.u16Valid = 0;
  respData[0] = kEraseCompleted;
  *respLen = 1;
  SDRStoreTimestamp(SDRTimestampKind::kErase);
  SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestSdrEmpty);
  ResetRecData();
  return kCcOk;
}
