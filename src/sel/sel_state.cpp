// The SEL front end's state: the cached header with its flags, the "SEL" semaphore, the start with its load
// thread, the host's hook and the small queries the event receiver, PEF and the commands ask.
#include <pthread.h>

#include <array>

#include "core/log.h"
#include "core/system_objects.h"
#include "ipmistack/storage.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"

SELProperties G_sSELProperties;
LxSemaphore G_sSELSemaphore = nullptr;
std::atomic<uint32_t> G_u32SELLoadDone{0};

namespace {

constexpr uint8_t kSELInitFailed = 0xFA;
constexpr int32_t kSELInitModule = 0x1E0001;
constexpr int32_t kSELInitLine = 651;
constexpr uint16_t kSELPSRecordBytes = 10;
constexpr uint8_t kPendingModeLinear = 1;
constexpr const char* kTextSemaphore = "Something worng about Semaphore,including create/get/set Semaphore\n";
constexpr const char* kTextThread = "Something worng about Thread,including create/stop thread\n";

std::atomic<SELCallbackFunction> S_pSELCallback{nullptr};

// The load may take its time; it holds "SEL" meanwhile, so the front end answers busy rather than stale.
void* SELLoadDBThread(void*) {
  {
    const SemaphoreGuard lock(G_sSELSemaphore, kSELWaitShort);
    if (!lock) {
      LOG_TRACE(kLogBoth, kLogError, "%s", kTextSemaphore);
      return nullptr;
    }
    if (qorv_sel_load_db() == 0) {
      LOG_TRACE(kLogBoth, kLogInfo, "qorv_sel_load_db done\n");
    } else {
      LOG_TRACE(kLogBoth, kLogInfo, "qorv_sel_load_db return failed\n");
    }
  }
  G_u32SELLoadDone.store(1);
  return nullptr;
}

bool SELLoadDB() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, SELLoadDBThread, nullptr) != 0) {
    LOG_TRACE(kLogBoth, kLogError, "%s", kTextThread);
    return false;
  }
  pthread_detach(thread);
  return true;
}

// A SEL switched from circular to linear while full would refuse the first record after the start for good;
// the oldest is dropped so that the last slot is free for the fullness record.
void SELDropOldestForLinear() {
  SELProperties& p = G_sSELProperties;
  if (GetSELMode() != kSELModeCircular || GetSELMode_Pending() != kPendingModeLinear) return;
  if (p.entryCount != p.capacity) return;
  uint16_t index = kSELNoIndex;
  std::array<uint8_t, kSELRecordSize> bytes{};
  if (qorv_sel_get_entry_first(&index, bytes.data()) != 0 || qorv_sel_delete_entry(index) != 0) return;
  --p.entryCount;
  p.freeBytes += kSELRecordSize;
}

void SELApplyPendingMode() {
  const uint8_t current = GetSELMode();
  const uint8_t pending = GetSELMode_Pending();
  LOG_TRACE(kLogBoth, kLogInfo, "%s  SEL mode changed from %u to %u\n", "SELLoadMode", current, pending);
  SetSELMode(pending);
}

// Readers outside the semaphore until the load has ended; from then on they take it.
template <typename Read>
auto ReadHeaderField(Read read, decltype(read()) busy) {
  if (G_u32SELLoadDone.load() == 0) return read();
  const SemaphoreGuard lock(G_sSELSemaphore, kSELWaitShort);
  if (!lock) return busy;
  return read();
}

}  // namespace

void SELCallHook(uint32_t event, void* argument) {
  const SELCallbackFunction hook = S_pSELCallback.load();
  if (hook != nullptr) hook(event, argument, 0);
}

void SELRegisterSELCallBackFunction(SELCallbackFunction hook) { S_pSELCallback.store(hook); }

uint32_t SELGetHeader() {
  SELProperties& p = G_sSELProperties;
  p.entryCount = 0;
  p.sizeBytes = 0;
  p.freeBytes = 0;
  p.lastAddTime = 0xFFFFFFFF;
  p.lastEraseTime = 0xFFFFFFFF;
  uint32_t size = 0;
  uint32_t added = 0xFFFFFFFF;
  uint32_t erased = 0xFFFFFFFF;
  uint16_t count = 0;
  const uint32_t result = qorv_sel_get_header(&size, &added, &erased, &count);
  if (result == kSELStoreNoHeader) {
    p.freeBytes = size;
    return kSELOk;
  }
  if (result != 0) return kSELFailed;
  p.entryCount = count;
  p.sizeBytes = size;
  p.capacity = static_cast<uint16_t>(size / kSELRecordSize);
  p.lastAddTime = added;
  p.lastEraseTime = erased;
  const uint32_t used = static_cast<uint32_t>(count) * kSELRecordSize;
  if (size <= used) {
    p.freeBytes = 0;
    SELSetFlags(kSELFlagFull);
  } else {
    p.freeBytes = size - used;
  }
  return kSELOk;
}

uint8_t SELInit(void) {
  SELProperties& p = G_sSELProperties;
  G_u32SELLoadDone.store(0);
  p.flags.store(0);
  p.reservationId = 0;
  p.ownerChannel = 0;
  p.ownerAddress = 0;
  p.nextReservationId = 1;
  // A second start keeps the semaphore a load thread may still hold, and the clear notification's event.
  if (G_sSELSemaphore == nullptr && _lx_SemaphoreCreate(&G_sSELSemaphore, "SEL", 1) != kLxSuccess) {
    SystemInitErrorReport(kSELInitModule, kSELInitLine, 0, kInitErrorSemaphore);
    return kSELInitFailed;
  }
  {
    const SemaphoreGuard lock(G_sSELSemaphore, kSELWaitShort);
    if (!lock) {
      LOG_TRACE(kLogBoth, kLogError, "%s", kTextSemaphore);
      return kSELInitFailed;
    }
    SELGetHeader();
    SELDropOldestForLinear();
    SELApplyPendingMode();
  }
  SELLoadDB();
  static constexpr GPEventEntry kClearEntry{kGPEventPersistent, SELNotifyProc};
  if (G_i32SELClearEventBit.load() == kGPEventRegisterFailed)
    G_i32SELClearEventBit.store(RegisterGPEvent(&kClearEntry, kSELEventGroupLoSpeed));
  return kInitRowOk;
}

uint8_t RegisterSELPSID(void) { return RegisterPSTableIndex(kSELPSRecordBytes); }

void ReportSELMalfunction(void) {}
void ReportPSMalfunction(void) {}

bool IsSELClearInProgress() { return SELFlag(kSELFlagEraseInProgress); }
bool IsDisabledSELLogging() { return SELFlag(kSELFlagLoggingDisabled); }
bool IsSELOverflow() { return SELFlag(kSELFlagFull); }
bool IsSELFull() { return SELMgrIsFull() != 0; }
uint16_t GetSELMaxEntryCount() { return G_sSELProperties.capacity; }

namespace {
uint32_t SwitchLogging(bool disable) {
  const SemaphoreGuard lock(G_sSELSemaphore, kSELWaitShort);
  if (!lock) {
    LOG_TRACE(kLogBoth, kLogError, "%s", kTextSemaphore);
    return kSELSemaphoreBusy;
  }
  if (disable) {
    SELSetFlags(kSELFlagLoggingDisabled);
  } else {
    SELClearFlags(kSELFlagLoggingDisabled);
  }
  return kSELOk;
}
}  // namespace

uint32_t EnableSELLogging() { return SwitchLogging(false); }
uint32_t DisableSELLogging() { return SwitchLogging(true); }

// The newest record's real ID, which after a delete or a circular wrap is not the entry count.
uint16_t GetLastSELRecordID() {
  return ReadHeaderField(
      [] {
        const uint16_t index = SELMgrGetLastIndex();
        uint16_t id = kSELNoRecordID;
        if (index == kSELNoIndex || qorv_sel_Index_to_RecordID(index, &id) != 0) return kSELNoRecordID;
        return id;
      },
      kSELNoRecordID);
}

uint32_t GetSELTimestampMRA() {
  return ReadHeaderField([] { return G_sSELProperties.lastAddTime.load(); }, uint32_t{0});
}

uint16_t GetNextSELRecordID(uint16_t recordId) { return SELMgrGetNextRecordID(recordId); }

namespace {
// 0000h and FFFFh only stand for the oldest and newest record when a requester reads an entry; no stored record
// carries them. Records from the event message buffer or from nowhere reach PEF with ID 0000h, and must not be
// ordered as if they were the oldest SEL record.
uint16_t StoredIndexOf(uint16_t recordId) {
  if (recordId == kSELRecordIDNone || recordId == kSELRecordIDLast) return kSELNoIndex;
  return SELMgrGetRecIDIndex(recordId);
}
}  // namespace

uint8_t CompareSELRecordID(uint16_t recordIdA, uint16_t recordIdB) {
  const uint16_t a = StoredIndexOf(recordIdA);
  const uint16_t b = StoredIndexOf(recordIdB);
  if (a == kSELNoIndex && b == kSELNoIndex) return kSELCompareNeither;
  if (a == kSELNoIndex) return kSELCompareFirstMissing;
  if (b == kSELNoIndex) return kSELCompareSecondMissing;
  if (a == b) return kSELCompareSame;
  const uint16_t older = SELMgrGetEarlier(a, b);
  if (older == a) return kSELCompareFirstOlder;
  if (older == b) return kSELCompareSecondOlder;
  return kSELCompareNeither;
}

// Without a header the capacity is 0, and the SEL counts as empty rather than dividing by it.
uint8_t GetSELRate() {
  const SELProperties& p = G_sSELProperties;
  if (p.capacity == 0) return 0;
  return static_cast<uint8_t>(100u * p.entryCount / p.capacity);
}

bool IsSELFullnessEventRecord(const SELRecord& record) {
  return record.u8SensorType == kSensorTypeEventLoggingDisabled && record.au8EventData[0] == kSELFullOffset;
}

bool HasSELInitialFullnessOccurred() {
  uint8_t occurred = 0;
  yvo_config_get_bool(kKeyInitialFullness, &occurred);
  return occurred != 0;
}

void SetSELInitialFullnessOccurred(bool occurred) { yvo_config_set_bool(kKeyInitialFullness, occurred ? 1 : 0, 1); }

bool IsEnabledSELFullnessLogging() {
  if (GetSELMode() != kSELModeCircular) return false;
  uint8_t enabled = 0;
  if (yvo_config_get_bool(kKeyFullnessLogging, &enabled) == 0) {
    LOG_TRACE(kLogBoth, kLogWarning, "Failed to get %s\n", kKeyFullnessLogging);
    return false;
  }
  return enabled != 0;
}
