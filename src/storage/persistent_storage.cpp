// Persistent storage: every module's record lives back to back behind an 8-byte header in NVRAM device 3.
// Start-up registers the records, then finds the area formatted or formats it; afterwards whole records
// are loaded and updated with a checksum, and ranges inside a record are read and written as they are.
#include "storage/persistent_storage.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "core/system_time.h"
#include "core/utils.h"
#include "ipmistack/hal.h"
#include "os/guards.h"

namespace {

constexpr const char* kLogSource = "../../src/cdf/psam/PSMgr.c";
constexpr LxWaitOption kReadWaitTicks = 4;
constexpr LxWaitOption kWriteWaitTicks = 1;
constexpr uint8_t kRecordValid = 1;
constexpr uint8_t kRecordEmpty = 0;
constexpr uint8_t kEmptyChecksum = 0xAA;
constexpr uint32_t kHeaderReadAttempts = 2;

LxSemaphore G_txPSLockerSemaphore = nullptr;
LxSemaphore G_txPSTableLockerSemaphore = nullptr;

// Layout: fixed by registration at start, emptied only by PSMgrReset under the PS lock.
std::array<uint16_t, kPSMaxRecords> au16PSAreaStartAddr{};
std::array<uint16_t, kPSMaxRecords> au16PSAreaSize{};
std::array<uint8_t, kPSMaxRecords> au8PSRefreshesTime{};
std::atomic<uint8_t> G_u8PSEntryNum{0};
uint16_t G_u16PSFreeSpace = 0;
uint8_t S_u8RegisteringFlag = 0;  // the flag of the row whose registration runs now

// The RAM copy of the header, mark and reserved bytes as read. The configuration-update time is refreshed
// from any task and saved at the stop, so it is only touched atomically.
PSHeader G_sPSHeader{};
std::atomic_ref<uint32_t> ConfigUpdateTime() { return std::atomic_ref<uint32_t>(G_sPSHeader.u32ConfigUpdateTime); }
std::atomic<PSState> S_eState{PSState::kNotStarted};
PSRegistrationStatus S_sRegistration{};

bool IsServing() { return S_eState.load() == PSState::kServing; }

bool ValidId(uint8_t id) { return id != kPSInvalidId && id < G_u8PSEntryNum.load(); }

// A range inside record id; false for a bad ID too.
bool ValidRange(uint8_t id, uint16_t offset, uint16_t length) {
  if (!ValidId(id)) return false;
  const uint16_t size = au16PSAreaSize[id];
  return length <= size && offset <= size - length;
}

uint16_t DataStart(uint8_t id) { return static_cast<uint16_t>(au16PSAreaStartAddr[id] + kPSRecordHeaderBytes); }

bool WriteRecordHeader(uint8_t id, PSRecordHeader header) {
  std::array<uint8_t, kPSRecordHeaderBytes> bytes{};
  ByteWriter(bytes).U8(header.u8Valid).U8(header.u8Checksum);
  return RawNVRAMWrite(kNVRAMPersistentStorage, kPSRecordHeaderBytes, au16PSAreaStartAddr[id], bytes.data()) ==
         kNVRAMOk;
}

bool ReadRecordHeader(uint8_t id, PSRecordHeader* header) {
  std::array<uint8_t, kPSRecordHeaderBytes> bytes{};
  if (RawNVRAMRead(kNVRAMPersistentStorage, kPSRecordHeaderBytes, au16PSAreaStartAddr[id], bytes.data()) != kNVRAMOk) {
    return false;
  }
  ByteReader in(bytes);
  header->u8Valid = in.U8();
  header->u8Checksum = in.U8();
  return true;
}

void RefreshConfigTimeFor(uint8_t id) {
  if (au8PSRefreshesTime[id] != 0) SetUpdateConfigTime();
}

std::array<uint8_t, kPSHeaderBytes> HeaderBytes() {
  std::array<uint8_t, kPSHeaderBytes> bytes{};
  ByteWriter(bytes).U8(G_sPSHeader.u8FormatMark).Bytes(G_sPSHeader.au8Reserved).U32Le(ConfigUpdateTime().load());
  return bytes;
}

// One read of the header into the RAM copy; kOk only when it was read and carries the format mark.
enum class HeaderRead { kFormatted, kNotFormatted, kFailed };
HeaderRead ReadHeader() {
  std::array<uint8_t, kPSHeaderBytes> bytes{};
  if (RawNVRAMRead(kNVRAMPersistentStorage, kPSHeaderBytes, 0, bytes.data()) != kNVRAMOk) return HeaderRead::kFailed;
  ByteReader in(bytes);
  G_sPSHeader.u8FormatMark = in.U8();
  in.CopyTo(G_sPSHeader.au8Reserved);
  ConfigUpdateTime().store(in.U32Le());
  return G_sPSHeader.u8FormatMark == kPSFormatMark ? HeaderRead::kFormatted : HeaderRead::kNotFormatted;
}

// A new area: the mark, a zero time, then every registered record marked empty.
PSState Format() {
  G_sPSHeader.u8FormatMark = kPSFormatMark;
  std::fill(std::begin(G_sPSHeader.au8Reserved), std::end(G_sPSHeader.au8Reserved), 0);
  ConfigUpdateTime().store(0);
  const auto header = HeaderBytes();
  if (RawNVRAMWrite(kNVRAMPersistentStorage, kPSHeaderBytes, 0, header.data()) != kNVRAMOk) {
    return PSState::kFormatFailed;
  }
  for (uint8_t id = 0; id < G_u8PSEntryNum.load(); ++id) {
    if (!WriteRecordHeader(id, {kRecordEmpty, 0})) break;
  }
  return PSState::kServing;
}

// Formats only after a header that was read and is not marked: an area that cannot be read is left as it
// is, since wiping it would lose every setting to what may be a passing fault.
PSState FindOrFormat() {
  HeaderRead read = HeaderRead::kFailed;
  for (uint32_t attempt = 0; attempt < kHeaderReadAttempts; ++attempt) {
    read = ReadHeader();
    if (read == HeaderRead::kFormatted) return PSState::kServing;
  }
  if (read == HeaderRead::kFailed) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "PSInitialize", static_cast<int16_t>(__LINE__),
             LogFormat("Unspecified Error Code\n"));
    return PSState::kUnreadable;
  }
  return Format();
}

void RegisterRows(const PSRegisterEntry* table) {
  uint8_t row = 0;
  for (; row < kPSMaxRecords && table[row].function != nullptr; ++row) {
    const uint8_t before = G_u8PSEntryNum.load();
    S_u8RegisteringFlag = table[row].refreshesConfigTime;
    table[row].function();
    if (G_u8PSEntryNum.load() == before) S_sRegistration.failedRows |= static_cast<uint16_t>(1u << row);
  }
  S_u8RegisteringFlag = 0;
  S_sRegistration.rows = row;
}

// Each start lays the area out afresh.
void ResetLayout() {
  G_u8PSEntryNum.store(0);
  G_u16PSFreeSpace = 0;
  au16PSAreaStartAddr = {};
  au16PSAreaSize = {};
  au8PSRefreshesTime = {};
  S_sRegistration = {};
}

bool CreateLocks() {
  if (G_txPSLockerSemaphore == nullptr &&
      _lx_SemaphoreCreate(&G_txPSLockerSemaphore, "txPSLockerSemaphore", 1) != kLxSuccess) {
    return false;
  }
  return G_txPSTableLockerSemaphore != nullptr ||
         _lx_SemaphoreCreate(&G_txPSTableLockerSemaphore, "txPSTableLockerSemaphore", 1) == kLxSuccess;
}

}  // namespace

uint32_t PSInitializeWith(const PSRegisterEntry* table) {
  ResetLayout();
  uint8_t info[kNVRAMInfoBytes] = {};
  if (RawNVRAMGetInfo(kNVRAMPersistentStorage, info) != kNVRAMOk) {
    S_eState.store(PSState::kNoDevice);
    return 0;
  }
  RawNVRAMInit(kNVRAMPersistentStorage, 0, nullptr);
  const uint16_t size = static_cast<uint16_t>(info[0] | info[1] << 8);
  G_u16PSFreeSpace = size > kPSHeaderBytes ? static_cast<uint16_t>(size - kPSHeaderBytes) : 0;

  if (!CreateLocks()) {
    S_eState.store(PSState::kNoDevice);
    return 0;
  }
  RegisterRows(table);
  S_eState.store(FindOrFormat());
  return 0;
}

void PSGetRegistrationStatus(PSRegistrationStatus* status) {
  *status = S_sRegistration;
  status->state = S_eState.load();
  status->registered = G_u8PSEntryNum.load();
  status->freeSpace = G_u16PSFreeSpace;
}

uint8_t RegisterPSTableIndex(uint16_t size) {
  const SemaphoreGuard lock(G_txPSTableLockerSemaphore, kLxWaitForever);
  if (!lock) return kPSInvalidId;
  const uint8_t count = G_u8PSEntryNum.load();
  if (static_cast<uint32_t>(size) + kPSRecordHeaderBytes > G_u16PSFreeSpace || count >= kPSMaxRecords) {
    return kPSInvalidId;
  }
  au16PSAreaStartAddr[count] =
      count == 0
          ? kPSHeaderBytes
          : static_cast<uint16_t>(au16PSAreaStartAddr[count - 1] + au16PSAreaSize[count - 1] + kPSRecordHeaderBytes);
  au16PSAreaSize[count] = size;
  au8PSRefreshesTime[count] = S_u8RegisteringFlag;
  G_u16PSFreeSpace = static_cast<uint16_t>(G_u16PSFreeSpace - size - kPSRecordHeaderBytes);
  G_u8PSEntryNum.store(count + 1);
  return count;
}

uint8_t CalcChecksum(uint16_t length, const void* data) {
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), length);
  if (std::ranges::all_of(bytes, [](uint8_t b) { return b == 0; })) return kEmptyChecksum;
  return ZeroSumChecksum(bytes);
}

PSResult PSMgrLoad(uint8_t id, void* data) {
  const SemaphoreGuard lock(G_txPSLockerSemaphore, kReadWaitTicks);
  if (!lock) return kPSBusy;
  if (!ValidId(id)) return kPSBadId;
  if (!IsServing()) return kPSNVRAMError;
  PSRecordHeader header{};
  if (!ReadRecordHeader(id, &header)) return kPSNVRAMError;
  if (header.u8Valid == kRecordEmpty) return kPSRecordInvalid;
  if (RawNVRAMRead(kNVRAMPersistentStorage, au16PSAreaSize[id], DataStart(id), data) != kNVRAMOk) {
    return kPSNVRAMError;
  }
  return CalcChecksum(au16PSAreaSize[id], data) == header.u8Checksum ? kPSOk : kPSChecksumMismatch;
}

PSResult PSMgrUpdate(uint8_t id, const void* data, uint32_t /*ignored*/) {
  const SemaphoreGuard lock(G_txPSLockerSemaphore, kWriteWaitTicks);
  if (!lock) return kPSBusy;
  if (!ValidId(id)) return kPSBadId;
  if (!IsServing()) return kPSNVRAMError;
  if (RawNVRAMWrite(kNVRAMPersistentStorage, au16PSAreaSize[id], DataStart(id), data) != kNVRAMOk) {
    return kPSNVRAMError;
  }
  if (!WriteRecordHeader(id, {kRecordValid, CalcChecksum(au16PSAreaSize[id], data)})) return kPSNVRAMError;
  RefreshConfigTimeFor(id);
  return kPSOk;
}

// Ranged accesses leave the record header alone: such records carry their own inner checks.
PSResult PSMgrRead(uint8_t id, uint16_t offset, uint16_t length, void* data) {
  const SemaphoreGuard lock(G_txPSLockerSemaphore, kReadWaitTicks);
  if (!lock) return kPSBusy;
  if (!ValidRange(id, offset, length)) return kPSBadId;
  if (!IsServing()) return kPSNVRAMError;
  const uint16_t at = static_cast<uint16_t>(DataStart(id) + offset);
  return RawNVRAMRead(kNVRAMPersistentStorage, length, at, data) == kNVRAMOk ? kPSOk : kPSNVRAMError;
}

PSResult PSMgrWrite(uint8_t id, uint16_t offset, uint16_t length, const void* data) {
  const SemaphoreGuard lock(G_txPSLockerSemaphore, kWriteWaitTicks);
  if (!lock) return kPSBusy;
  if (!ValidRange(id, offset, length)) return kPSBadId;
  if (!IsServing()) return kPSNVRAMError;
  const uint16_t at = static_cast<uint16_t>(DataStart(id) + offset);
  if (RawNVRAMWrite(kNVRAMPersistentStorage, length, at, data) != kNVRAMOk) return kPSNVRAMError;
  RefreshConfigTimeFor(id);
  return kPSOk;
}

PSResult PSMgrPartUpdateEx(uint8_t id, uint16_t offset, uint16_t length, uint8_t checksum, const void* data) {
  if (!ValidRange(id, offset, length)) return kPSBadId;
  if (!IsServing()) return kPSNVRAMError;
  const uint16_t at = static_cast<uint16_t>(DataStart(id) + offset);
  if (RawNVRAMWrite(kNVRAMPersistentStorage, length, at, data) != kNVRAMOk) return kPSNVRAMError;
  if (!WriteRecordHeader(id, {kRecordValid, checksum})) return kPSNVRAMError;
  RefreshConfigTimeFor(id);
  return kPSOk;
}

PSResult PSMgrPartUpdate(uint8_t id, uint16_t offset, uint16_t length, uint8_t checksum, const void* data) {
  const SemaphoreGuard lock(G_txPSLockerSemaphore, kWriteWaitTicks);
  if (!lock) return kPSBusy;
  return PSMgrPartUpdateEx(id, offset, length, checksum, data);
}

uint32_t PSLock(LxWaitOption wait) {
  return _lx_SemaphoreGet(&G_txPSLockerSemaphore, wait) == kLxSuccess ? kPSOk : kPSBusy;
}

uint32_t PSUnlock(void) { return _lx_SemaphorePut(&G_txPSLockerSemaphore) == kLxSuccess ? kPSOk : kPSFailed; }

// Marks every record empty; once all are, every ID is refused until the process starts again.
uint32_t PSMgrReset(void) {
  const SemaphoreGuard lock(G_txPSLockerSemaphore, kLxWaitForever);
  if (!lock) return kPSFailed;
  if (!IsServing()) return kPSFailed;
  bool allWritten = true;
  for (uint8_t id = 0; id < G_u8PSEntryNum.load(); ++id) {
    allWritten = WriteRecordHeader(id, {kRecordEmpty, 0}) && allWritten;
  }
  if (!allWritten) return kPSFailed;
  G_u8PSEntryNum.store(0);
  return kPSOk;
}

void SetUpdateConfigTime(void) {
  uint32_t now = 0;
  if (SysTimerGetTime(&now) != kSysTimeOk) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "SetUpdateConfigTime", static_cast<int16_t>(__LINE__),
             LogFormat("Something worng about Timer,including create/get/set Timer\n"));
    now = 0;
  }
  ConfigUpdateTime().store(now);
}

uint32_t GetConfigUpdateTime(void) { return ConfigUpdateTime().load(); }

// Skipped while the NVRAM is known to fail, and when the area was never found or formatted: a header
// written then would claim an area whose records were never laid out.
uint32_t SaveUpdateConfigTime(void) {
  uint8_t code = 0;
  uint8_t detail = 0;
  GetStdSelfTestError(&code, &detail);
  if ((detail & kSelfTestInternalUseArea) != 0 || !IsServing()) return 0;
  const auto header = HeaderBytes();
  if (RawNVRAMWrite(kNVRAMPersistentStorage, kPSHeaderBytes, 0, header.data()) != kNVRAMOk) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "SaveUpdateConfigTime", static_cast<int16_t>(__LINE__),
             LogFormat("Unspecified Error Code\n"));
  }
  return 0;
}
