// PEF's two persistent records: the seldom-written configuration (control bytes, filters, policies, GUID area,
// alert strings) with its partial writes and their deferred retry, and the often-written pair of last processed
// record IDs, which a failed partial write turns into a whole-record write next time.
#include <array>
#include <cstring>

#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/deferred.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "platform/sel_store.h"
#include "sel/sel.h"

std::atomic<uint16_t> G_u16PEFActionDelayTicks{kPEFActionDelayStartTicks};

namespace {

constexpr uint8_t kPEFClass = 3;
constexpr uint8_t kKeyFilters = 80;
constexpr uint8_t kKeyPolicies = 81;
constexpr uint8_t kKeyStrings = 82;
constexpr uint8_t kKeyActionDelay = 83;
constexpr uint8_t kKeyControl = 1;
constexpr uint8_t kKeyActionControl = 2;
constexpr uint8_t kKeyStartupDelay = 3;
constexpr uint8_t kKeyAlertStartupDelay = 4;
constexpr uint8_t kKeyFilter = 6;
constexpr uint8_t kKeyPolicy = 9;
constexpr uint8_t kKeyGuid = 10;
constexpr uint8_t kKeyString = 12;
constexpr uint8_t kFallbackFilters = 255;
constexpr uint8_t kFallbackPolicies = 8;
constexpr uint8_t kFallbackStrings = 8;
constexpr uint8_t kFallbackStartupDelay = 60;
constexpr uint16_t kTicksPerSecond = 100;
constexpr LxWaitOption kRetryPSLockTicks = 10;

uint8_t G_u8PEFMemID = 0;
uint8_t S_u8SeldomPSID = kPSInvalidId;
uint8_t S_u8OftenPSID = kPSInvalidId;
PEFLayout S_sLayout{};
uint8_t* S_pu8Seldom = nullptr;
std::array<std::atomic<uint8_t>, kPEFFilterTableOffset> S_au8PublishedControl{};

struct PendingWrite {
  std::atomic<bool> pending{false};
  uint16_t offset = 0;
  uint8_t length = 0;
};
PendingWrite S_sPending;
std::atomic<bool> S_bOftenFullWriteNeeded{false};
std::atomic<uint32_t> S_u32RetryEventBit{kPEFNoEventBit};

uint8_t DefaultByte(uint8_t instance, uint8_t parameter, uint8_t fallback) {
  uint8_t value = fallback;
  if (RawGetDefault(instance, kPEFClass, parameter, 1, &value) != 0) return fallback;
  return value;
}

// A field from its key, or zeros when the key is absent.
void DefaultField(uint8_t instance, uint8_t parameter, std::span<uint8_t> field) {
  if (RawGetDefault(instance, kPEFClass, parameter, static_cast<uint8_t>(field.size()), field.data()) != 0) {
    std::memset(field.data(), 0, field.size());
  }
}

void LogFailure(const char* function, const char* text) {
  LogTrace(kLogSyslog, kLogError, kPEFLogSource, function, static_cast<int16_t>(__LINE__), LogFormat("%s", text));
}

std::array<uint8_t, kPEFOftenBytes> PEFOftenConfig() {
  std::array<uint8_t, kPEFOftenBytes> image{};
  ByteWriter(image).U16Le(G_u16PEFLastSoftwareProcessedID).U16Le(G_u16PEFLastBMCProcessedID);
  return image;
}

// Until a whole write succeeds every write is whole: a part written alone would carry the checksum of bytes
// the store does not hold, and the record would not load at the next start.
uint32_t WriteWholeOften() {
  const uint32_t result = PSMgrUpdate(S_u8OftenPSID, PEFOftenConfig().data(), kPEFOftenBytes);
  S_bOftenFullWriteNeeded = result != kPSOk;
  return result;
}

void RaiseRetry(const char* function) {
  const uint32_t bit = S_u32RetryEventBit;
  if (bit == kPEFNoEventBit || bit == static_cast<uint32_t>(kGPEventRegisterFailed) ||
      SetGPTaskEvent(bit, kPEFLowSpeedGroup) != kGPEventSet) {
    LogFailure(function, kTextEventFailure);
  }
}

// The remembered range with the checksum of the record as it is now; the PS lock is held.
PSResult WriteRange(uint16_t offset, uint8_t length) {
  const uint8_t checksum = CalcChecksum(S_sLayout.seldomBytes, S_pu8Seldom);
  return PSMgrPartUpdateEx(S_u8SeldomPSID, offset, length, checksum, S_pu8Seldom + offset);
}

}  // namespace

PEFLayout PEFLayoutFromDefaults() {
  PEFLayout layout{};
  layout.filters = DefaultByte(0, kKeyFilters, kFallbackFilters);
  layout.policies = DefaultByte(0, kKeyPolicies, kFallbackPolicies);
  layout.strings = DefaultByte(0, kKeyStrings, kFallbackStrings);
  layout.policyOffset = static_cast<uint16_t>(kPEFFilterTableOffset + kEventFilterBytes * layout.filters);
  layout.guidOffset = static_cast<uint16_t>(layout.policyOffset + kAlertPolicyBytes * layout.policies);
  layout.stringOffset = static_cast<uint16_t>(layout.guidOffset + kPEFGuidAreaBytes);
  layout.seldomBytes = static_cast<uint16_t>(layout.stringOffset + kAlertStringBytes * layout.strings);
  return layout;
}

const PEFLayout& PEFGetLayout() { return S_sLayout; }

std::span<uint8_t> PEFSeldomConfig() {
  if (S_pu8Seldom == nullptr) return {};
  return {S_pu8Seldom, S_sLayout.seldomBytes};
}

uint8_t PEFControl() { return S_au8PublishedControl[kPEFControlOffset]; }
uint8_t PEFActionControl() { return S_au8PublishedControl[kPEFActionControlOffset]; }
uint8_t PEFStartupDelaySeconds(size_t offset) {
  return offset < kPEFFilterTableOffset ? S_au8PublishedControl[offset].load() : 0;
}

EventFilterEntry PEFGetFilterEntry(uint8_t n) {
  if (S_pu8Seldom == nullptr || n >= S_sLayout.filters) return {};
  return {S_pu8Seldom + kPEFFilterTableOffset + kEventFilterBytes * n, kEventFilterBytes};
}

// The power-change callback, the timers and the SEL's sensors read the control bytes without "PEF"; they read
// this copy. The run-time switch of PEFSetEnable lives apart from the record too, so that the record in RAM stays
// the one whose checksum the next partial write stores.
void PEFControlChanged() {
  if (S_pu8Seldom == nullptr) return;
  for (size_t i = 0; i < kPEFFilterTableOffset; ++i) S_au8PublishedControl[i] = S_pu8Seldom[i];
  G_bPEFEnabled = (S_pu8Seldom[kPEFControlOffset] & kPEFControlEnable) != 0;
}

uint32_t CalcPEFMemSize(uint8_t memoryId) {
  G_u8PEFMemID = memoryId;
  S_sLayout = PEFLayoutFromDefaults();
  const uint32_t f = S_sLayout.filters;
  const uint32_t l = S_sLayout.seldomBytes;
  constexpr uint32_t kOEMFieldShare = 144;
  constexpr uint32_t kLANAlertShare = 2900;
  return f + (f & 3) + kOEMFieldShare + kLANAlertShare + l + (l & 3);
}

uint8_t RegisterPEFSeldomPSID() {
  if (S_sLayout.seldomBytes == 0) S_sLayout = PEFLayoutFromDefaults();
  S_u8SeldomPSID = RegisterPSTableIndex(S_sLayout.seldomBytes);
  return S_u8SeldomPSID;
}

uint8_t RegisterPEFOftenPSID() {
  S_u8OftenPSID = RegisterPSTableIndex(kPEFOftenBytes);
  return S_u8OftenPSID;
}

// Read at every start as well as by a reset to default, so that the key's delay survives restarts.
void PEFLoadActionDelay() {
  uint8_t seconds = 0;
  if (RawGetDefault(0, kPEFClass, kKeyActionDelay, 1, &seconds) == 0) {
    G_u16PEFActionDelayTicks = static_cast<uint16_t>(seconds * kTicksPerSecond);
  }
}

uint32_t ResetPEFSettingToDefault() {
  if (S_pu8Seldom == nullptr) return kPEFRecordFailed;
  PEFLoadActionDelay();
  const std::span<uint8_t> record = PEFSeldomConfig();
  record[kPEFControlOffset] = DefaultByte(0, kKeyControl, 0x00);
  record[kPEFActionControlOffset] = DefaultByte(0, kKeyActionControl, 0x00);
  record[kPEFStartupDelayOffset] = DefaultByte(0, kKeyStartupDelay, kFallbackStartupDelay);
  record[kPEFAlertStartupDelayOffset] = DefaultByte(0, kKeyAlertStartupDelay, kFallbackStartupDelay);
  for (uint8_t n = 0; n < S_sLayout.filters; ++n) {
    DefaultField(n, kKeyFilter, record.subspan(kPEFFilterTableOffset + kEventFilterBytes * n, kEventFilterBytes));
  }
  for (uint8_t n = 0; n < S_sLayout.policies; ++n) {
    DefaultField(n, kKeyPolicy, record.subspan(S_sLayout.policyOffset + kAlertPolicyBytes * n, kAlertPolicyBytes));
  }
  DefaultField(0, kKeyGuid, record.subspan(S_sLayout.guidOffset, kPEFGuidAreaBytes));
  for (uint8_t n = 0; n < S_sLayout.strings; ++n) {
    DefaultField(n, kKeyString, record.subspan(S_sLayout.stringOffset + kAlertStringBytes * n, kAlertStringBytes));
  }
  PEFControlChanged();
  if (PSMgrUpdate(S_u8SeldomPSID, S_pu8Seldom, 1) != kPSOk) {
    LogFailure("ResetPEFSettingToDefault", kTextUnspecifiedError);
    return kPEFRecordFailed;
  }
  return kPEFRecordOk;
}

uint32_t PEFConfigUpdateAndUnlockPS(uint16_t offset, uint8_t length) {
  if (S_sPending.pending || S_pu8Seldom == nullptr || offset + length > S_sLayout.seldomBytes) {
    PSUnlock();
    return kPEFRecordFailed;
  }
  if (WriteRange(offset, length) != kPSOk) {
    S_sPending.offset = offset;
    S_sPending.length = length;
    S_sPending.pending = true;
    RaiseRetry("PEFConfigUpdateAndUnlockPS");
  }
  PSUnlock();
  return kPEFRecordOk;
}

bool PEFConfigUpdatePending() { return S_sPending.pending; }

void PEFRetryPSPartialUpdate(uint32_t, GPEventEntry*, uint32_t) {
  const SemaphoreGuard pef(G_sPEFSemaphore, kPEFSemaphoreTicks);
  if (!pef) {
    RaiseRetry("PEFRetryPSPartialUpdate");
    return;
  }
  if (!S_sPending.pending) return;
  if (PSLock(kRetryPSLockTicks) != kPSOk) {
    RaiseRetry("PEFRetryPSPartialUpdate");
    return;
  }
  if (WriteRange(S_sPending.offset, S_sPending.length) == kPSOk) {
    S_sPending.pending = false;
  } else {
    RaiseRetry("PEFRetryPSPartialUpdate");
  }
  PSUnlock();
}

uint32_t PEFOftenConfigUpdate(uint8_t offset) {
  if (S_bOftenFullWriteNeeded) return WriteWholeOften() == kPSOk ? kPEFRecordOk : kPEFRecordFailed;
  const std::array<uint8_t, kPEFOftenBytes> image = PEFOftenConfig();
  const uint8_t checksum = CalcChecksum(kPEFOftenBytes, image.data());
  if (PSMgrPartUpdate(S_u8OftenPSID, offset, 2, checksum, image.data() + offset) != kPSOk) {
    S_bOftenFullWriteNeeded = true;
    return kPEFRecordFailed;
  }
  return kPEFRecordOk;
}

uint32_t PEFClearSEL() {
  G_u16PEFLastSoftwareProcessedID = kSELRecordIDLast;
  G_u16PEFLastBMCProcessedID = kSELRecordIDLast;
  const uint32_t result = WriteWholeOften();
  if ((G_u8PEFFlags & kPEFFlagEventInProgress) != 0) G_bPEFSELClearPending = true;
  return result;
}

namespace {

bool LoadSeldom() {
  if (S_pu8Seldom == nullptr) {
    S_pu8Seldom = static_cast<uint8_t*>(MemAlloc(G_u8PEFMemID, S_sLayout.seldomBytes));
    if (S_pu8Seldom == nullptr) return false;
  }
  if (PSMgrLoad(S_u8SeldomPSID, S_pu8Seldom) == kPSOk) {
    PEFControlChanged();
    return true;
  }
  return ResetPEFSettingToDefault() == kPEFRecordOk;
}

// B never points past the SEL's end: a SEL emptied or cleared by other means would leave new records that
// take old IDs skipped as processed.
bool LoadOften() {
  G_u16PEFLastSoftwareProcessedID = kSELRecordIDLast;
  G_u16PEFLastBMCProcessedID = kSELRecordIDLast;
  std::array<uint8_t, kPEFOftenBytes> image{};
  image.fill(0xFF);
  bool loaded = true;
  if (PSMgrLoad(S_u8OftenPSID, image.data()) == kPSOk) {
    ByteReader in(image);
    G_u16PEFLastSoftwareProcessedID = in.U16Le();
    G_u16PEFLastBMCProcessedID = in.U16Le();
  } else {
    G_u16PEFLastBMCProcessedID = GetLastSELRecordID();
    loaded &= WriteWholeOften() == kPSOk;
  }
  const uint16_t last = GetLastSELRecordID();
  // FFFFh also stands for a SEL too busy to answer; only the store itself can tell that it is empty, and a B
  // dropped for a busy SEL would have old records acted on again.
  const bool empty = last == kSELRecordIDLast && SELMgrGetLastIndex() == kSELStoreNoIndex;
  const uint16_t b = G_u16PEFLastBMCProcessedID;
  if ((b != kSELRecordIDLast && last != kSELRecordIDLast && CompareSELRecordID(b, last) == kSELCompareSecondOlder) ||
      empty) {
    G_u16PEFLastBMCProcessedID = last;
    loaded &= WriteWholeOften() == kPSOk;
  }
  return loaded;
}

}  // namespace

uint32_t PEFLoadRecords() {
  if (S_sLayout.seldomBytes == 0) S_sLayout = PEFLayoutFromDefaults();
  const bool seldom = LoadSeldom();
  const bool often = LoadOften();
  return seldom && often ? kPEFRecordOk : kPEFRecordFailed;
}

void PEFSetRetryEventBit(uint32_t bit) { S_u32RetryEventBit = bit; }
uint8_t PEFMemoryID() { return G_u8PEFMemID; }
