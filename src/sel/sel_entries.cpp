// Reading and deleting SEL entries, and the reservation that guards partial reads, deletes and clears.
#include <array>
#include <cstring>

#include "channel/framework.h"
#include "dispatch/command_tables.h"
#include "os/guards.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"

namespace {

constexpr uint8_t kReadToEnd = 0xFF;
constexpr uint16_t kNoReservation = 0x0000;

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
void PutLe16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

bool ReservationHolds(const IPMIMsg* request, uint16_t reservationId) {
  return SELFlag(kSELFlagReservationValid) && reservationId == G_sSELProperties.reservationId &&
         (request == nullptr || SELCheckOwner(request) == kSELRequesterIsOwner);
}

// Delete and Clear: in DCMI mode a request without a reservation passes.
bool ReservationCheckPasses(const IPMIMsg* request, uint16_t reservationId) {
  if (G_u32DcmiInitMode != 0 && reservationId == kNoReservation) return true;
  return ReservationHolds(request, reservationId);
}

// Turns bytes-to-read into a count; 0 when the range leaves the record.
uint8_t ReadLength(uint8_t offset, uint8_t bytesToRead) {
  if (bytesToRead == kReadToEnd) return offset >= kSELRecordSize ? 0 : static_cast<uint8_t>(kSELRecordSize - offset);
  if (bytesToRead == 0 || offset + bytesToRead > static_cast<int>(kSELRecordSize)) return 0;
  return bytesToRead;
}

bool IsFullnessRecordBytes(const std::array<uint8_t, kSELRecordSize>& bytes) {
  SELRecord record{};
  std::memcpy(&record, bytes.data(), sizeof record);
  return record.u8SensorType == kSensorTypeEventLoggingDisabled &&
         (record.au8EventData[0] & kOffsetMask) == kSELFullOffset;
}

void TakeOneEntry() {
  SELProperties& p = G_sSELProperties;
  --p.entryCount;
  p.freeBytes += kSELRecordSize;
}

// When a delete opens the full SEL again, a fullness record at its end no longer tells the truth.
uint8_t DropTrailingFullnessRecord() {
  const uint16_t last = SELMgrGetLastIndex();
  if (last == kSELNoIndex) return kCcOk;
  std::array<uint8_t, kSELRecordSize> bytes{};
  uint16_t next = kSELNoIndex;
  if (qorv_sel_get_entry(last, &next, bytes.data()) != 0) {
    ReportSELMalfunction();
    return kCcUnspecified;
  }
  if (!IsFullnessRecordBytes(bytes)) return kCcOk;
  if (qorv_sel_delete_entry(last) != 0) {
    ReportSELMalfunction();
    return kCcUnspecified;
  }
  TakeOneEntry();
  return kCcOk;
}

uint8_t DeleteEntryLocked(const uint8_t* recordIdBytes, uint8_t* respLen, uint8_t* respData) {
  const SELProperties& p = G_sSELProperties;
  if (p.entryCount == 0) return kCcNotPresent;
  uint16_t index = kSELNoIndex;
  if (qorv_sel_RecordID_to_Index(Le16(recordIdBytes), &index) != 0) return kCcUnspecified;
  if (index == kSELNoIndex) return kCcNotPresent;
  uint16_t deletedId = Le16(recordIdBytes);
  qorv_sel_Index_to_RecordID(index, &deletedId);
  if (qorv_sel_delete_entry(index) != 0) {
    ReportSELMalfunction();
    return kCcUnspecified;
  }
  SELClearFlags(kSELFlagFull | kSELFlagLastSlot);
  TakeOneEntry();
  if (static_cast<uint32_t>(p.entryCount) + 1 == p.capacity) {
    const uint8_t dropped = DropTrailingFullnessRecord();
    if (dropped != kCcOk) return dropped;
  }
  *respLen = 2;
  PutLe16(respData, deletedId);
  SELClearFlags(kSELFlagReservationValid);
  return kCcOk;
}

}  // namespace

uint8_t SELCheckOwner(const IPMIMsg* request) {
  const uint8_t channel = ChannelHandleToChannelID(request->SrcChn);
  const SELProperties& p = G_sSELProperties;
  if (channel != p.ownerChannel && (GetChannelMediumType(channel) == kMediumSystemInterface ||
                                    GetChannelMediumType(p.ownerChannel) == kMediumSystemInterface))
    return kSELRequesterNotOwner;
  return request->RqA == p.ownerAddress ? kSELRequesterIsOwner : kSELRequesterNotOwner;
}

uint8_t GetSELEntryImp(const IPMIMsg* request, const uint8_t* reservationId, const uint8_t* recordId, uint8_t offset,
                       uint8_t bytesToRead, uint8_t* nextRecordId, uint8_t* length, uint8_t* data) {
  if (length != nullptr) *length = 0;
  if (SELFlag(kSELFlagUnavailable)) return kCcUnspecified;
  if (G_sSELProperties.entryCount == 0) return kCcNotPresent;
  const uint8_t bytes = ReadLength(offset, bytesToRead);
  if (bytes == 0) return kCcInvalidDataField;
  const uint16_t reservation = Le16(reservationId);
  const bool whole = offset == 0 && bytes == kSELRecordSize;
  if (!whole && !ReservationHolds(request, reservation)) return kCcReservationCanceled;
  if (whole && reservation != kNoReservation &&
      !(SELFlag(kSELFlagReservationValid) && reservation == G_sSELProperties.reservationId))
    return kCcReservationCanceled;
  if (nextRecordId != nullptr) PutLe16(nextRecordId, kSELNoRecordID);
  uint16_t index = kSELNoIndex;
  if (qorv_sel_RecordID_to_Index(Le16(recordId), &index) != 0 || index == kSELNoIndex) return kCcNotPresent;
  std::array<uint8_t, kSELRecordSize> record{};
  uint16_t nextIndex = kSELNoIndex;
  if (qorv_sel_get_entry(index, &nextIndex, record.data()) != 0) return kCcNotPresent;
  std::memcpy(data, record.data() + offset, bytes);
  if (length != nullptr) *length = static_cast<uint8_t>(bytes + 2);
  uint16_t nextId = kSELNoRecordID;
  if (nextRecordId != nullptr && nextIndex != kSELNoIndex && qorv_sel_Index_to_RecordID(nextIndex, &nextId) == 0)
    PutLe16(nextRecordId, nextId);
  return kCcOk;
}

uint8_t GetSELEntry(uint16_t recordId, SELRecord* record) {
  if (record == nullptr) return kCcUnspecified;
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  const SemaphoreGuard lock(G_sSELSemaphore, kSELWaitWholeRead);
  if (!lock) return kCcBusy;
  const uint8_t reservation[2] = {0, 0};
  uint8_t id[2];
  PutLe16(id, recordId);
  std::array<uint8_t, kSELRecordSize> bytes{};
  const uint8_t result = GetSELEntryImp(nullptr, reservation, id, 0, kSELRecordSize, nullptr, nullptr, bytes.data());
  if (result == kCcOk) std::memcpy(record, bytes.data(), sizeof *record);
  return result;
}

uint8_t DeleteSELEntryImp(const IPMIMsg* request, const uint8_t* reservationId, const uint8_t* recordId,
                          uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (SELFlag(kSELFlagUnavailable)) return kCcUnspecified;
  if (!ReservationCheckPasses(request, Le16(reservationId))) return kCcReservationCanceled;
  // Tested and set in one step: a Clear SEL may start its erase at any moment, without "SEL".
  if ((G_sSELProperties.flags.fetch_or(kSELFlagEraseInProgress) & kSELFlagEraseInProgress) != 0)
    return kCcSELEraseInProgress;
  const uint8_t result = DeleteEntryLocked(recordId, respLen, respData);
  SELClearFlags(kSELFlagEraseInProgress);
  return result;
}
