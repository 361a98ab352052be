// The power-limit record: its accepted ranges and defaults from the default-value table, its persistent
// copy behind a checksum byte, and the set, read and activation of the limit that the DCMI and OEM power
// commands share.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "power/power_sampling_internal.h"

// Keeps the limit in memory, with G_PowerMgrState.limitSet telling whether one has been set, and
// moves it to and from persistent storage. RegisterSPMRPSID must run before a load or save, as
// both use its id. SPMRSetPowerLimit and SPMRActiveDeactivePowerLimit change memory alone and
// leave saving to their callers, while ResetSPMRToDefault saves by itself. A command hook, when
// set, takes over reading and activation and finishes a set.
PowerLimitData G_PowerLimitData{};
uint8_t G_u8PSSPMRID = kPSInvalidId;

namespace {

constexpr uint8_t kKeyInstance = 0;
constexpr uint8_t kKeyClassSystem = 7;
constexpr uint8_t kKeyRanges = 17;
constexpr uint8_t kKeyDefaultRecord = 18;
// Must equal the sum of the fields SPMRGetDefaultSetting reads: four of two bytes and two of four.
constexpr uint8_t kRangesBytes = 16;
// Likewise the sum of the fields read in SPMRBuildDefaultRecord: 1 + 1 + 1 + 2 + 4 + 2.
constexpr uint8_t kDefaultRecordBytes = 11;
constexpr uint32_t kDefaultCorrectionMs = 100;
constexpr uint16_t kDefaultSamplingPeriod = 1;
constexpr uint8_t kCcLimitOutOfRange = 0x84;
constexpr uint8_t kCcCorrectionOutOfRange = 0x85;
constexpr uint8_t kCcPeriodOutOfRange = 0x89;

// The stored form is the struct's own memory image, so changing its layout makes saved records
// unreadable; the header's static_asserts guard that.
std::array<uint8_t, sizeof(PowerLimitData)> DataBytes() {
  std::array<uint8_t, sizeof(PowerLimitData)> bytes{};
  std::memcpy(bytes.data(), &G_PowerLimitData, bytes.size());
  return bytes;
}

// Bounds are inclusive, and the first failing field decides the code: with both the limit and the
// period out of range, the caller sees 84h.
uint8_t CheckRanges(const PowerLimitSetRecord& r) {
  const PowerMgrState& m = G_PowerMgrState;
  if (r.limitWatts < m.minLimit || r.limitWatts > m.maxLimit) return kCcLimitOutOfRange;
  if (r.correctionMs < m.minCorrectionMs || r.correctionMs > m.maxCorrectionMs) return kCcCorrectionOutOfRange;
  // A period of 0 would leave the sampler without an interval and the rolling average without a divisor.
  if (r.samplingPeriod == 0) return kCcPeriodOutOfRange;
  if (r.samplingPeriod < m.minSamplingPeriod || r.samplingPeriod > m.maxSamplingPeriod) return kCcPeriodOutOfRange;
  return kCcOk;
}

}  // namespace

uint8_t RegisterSPMRPSID(void) {
  G_u8PSSPMRID = RegisterPSTableIndex(kPowerLimitPSBytes);
  return G_u8PSSPMRID;
}

void SPMRGetDefaultSetting() {
  std::array<uint8_t, kRangesBytes> raw{};
  // A failed read leaves the ranges as they were.
  if (RawGetDefault(kKeyInstance, kKeyClassSystem, kKeyRanges, kRangesBytes, raw.data()) != 0) return;
  ByteReader in(raw);
  G_PowerMgrState.minLimit = in.U16Le();
  G_PowerMgrState.maxLimit = in.U16Le();
  G_PowerMgrState.minCorrectionMs = in.U32Le();
  G_PowerMgrState.maxCorrectionMs = in.U32Le();
  G_PowerMgrState.minSamplingPeriod = in.U16Le();
  G_PowerMgrState.maxSamplingPeriod = in.U16Le();
}

// Builds the record in two layers: fixed values first, then the default-value table over them if
// it can be read. Without the table the result is an inactive 0 W limit with power off as its
// action.
void SPMRBuildDefaultRecord() {
  PowerLimitData d{};
  d.exceptionAction = kLimitActionPowerOff;
  d.samplingPeriod = kDefaultSamplingPeriod;
  d.correctionMs = kDefaultCorrectionMs;
  // The table has no period codes, so this one-entry list stands in either case.
  d.periodCodes[0] = kPeriodCodeCurrent;
  d.periodCodeCount = 1;
  d.reserved = G_SystemPower.hookByte;
  std::array<uint8_t, kDefaultRecordBytes> raw{};
  if (RawGetDefault(kKeyInstance, kKeyClassSystem, kKeyDefaultRecord, kDefaultRecordBytes, raw.data()) == 0) {
    ByteReader in(raw);
    d.activation = in.U8();
    d.reserved = in.U8();
    d.exceptionAction = in.U8();
    d.limitWatts = in.U16Le();
    d.correctionMs = in.U32Le();
    d.samplingPeriod = in.U16Le();
  }
  G_PowerLimitData = d;
}

uint32_t SPMRLoadPSConfig() {
  std::array<uint8_t, kPowerLimitPSBytes> stored{};
  if (PSMgrRead(G_u8PSSPMRID, 0, kPowerLimitPSBytes, stored.data()) != kPSOk) return kSPMRFailed;
  // Byte 0 is the checksum of the 32 bytes behind it. On a mismatch the record in memory stays
  // untouched.
  if (CalcChecksum(sizeof(PowerLimitData), stored.data() + 1) != stored[0]) return kSPMRFailed;
  std::memcpy(&G_PowerLimitData, stored.data() + 1, sizeof(PowerLimitData));
  // The flag is not stored but derived from the record; this function raises it and does not clear
  // it.
  if (G_PowerLimitData.limitWatts != 0 && G_PowerLimitData.samplingPeriod != 0) G_PowerMgrState.limitSet = 1;
  return kSPMROk;
}

uint32_t SPMRSavePowerLimitPS() {
  const auto data = DataBytes();
  const uint8_t checksum = CalcChecksum(static_cast<uint16_t>(data.size()), data.data());
  // The checksum goes first, in a write of its own. If the second write fails, the new checksum
  // stands before old data, which the check in SPMRLoadPSConfig is there to catch.
  if (const PSResult r = PSMgrWrite(G_u8PSSPMRID, 0, 1, &checksum); r != kPSOk) return r;
  return PSMgrWrite(G_u8PSSPMRID, 1, static_cast<uint16_t>(data.size()), data.data());
}

uint32_t SPMRIsPowerLimitSet() { return G_PowerMgrState.limitSet; }

uint32_t SPMRGetPowerLimit(const void* request, PowerLimitOut* out) {
  if (PowerHookFunction hook = PowerCmdHookFuncHook) {
    hook(kPowerCmdGetLimit, request, out, 0);
    return kSPMROk;
  }
  const PowerLimitData& d = G_PowerLimitData;
  *out = {.activation = d.activation,
          .reserved = d.reserved,
          .exceptionAction = d.exceptionAction,
          .unused1 = 0,
          .limitWatts = d.limitWatts,
          .unused2 = 0,
          .correctionMs = d.correctionMs,
          .samplingPeriod = d.samplingPeriod};
  return kSPMROk;
}

// A refused set also returns kSPMROk; the reason is in *completionCode, and the record is not
// changed.
uint32_t SPMRSetPowerLimit(const PowerLimitSetRecord* record, uint8_t* completionCode) {
  if (const uint8_t cc = CheckRanges(*record); cc != kCcOk) {
    *completionCode = cc;
    return kSPMROk;
  }
  const bool oemAction =
      record->exceptionAction >= kLimitActionOEMFirst && record->exceptionAction <= kLimitActionOEMLast;
  // Actions 02h to 10h are carried out by the OEM hook, so without one they are refused here
  // rather than accepted and then not performed.
  if (oemAction && PowerOEMActionHookFuncHook == nullptr) {
    *completionCode = kCcInvalidDataField;
    return kSPMROk;
  }
  // Has to be compared before the record is overwritten below.
  const bool periodChanged = record->samplingPeriod != G_PowerLimitData.samplingPeriod;
  G_PowerMgrState.limitSet = 1;
  G_PowerLimitData.limitWatts = record->limitWatts;
  G_PowerLimitData.reserved = record->reserved;
  G_PowerLimitData.exceptionAction = record->exceptionAction;
  G_PowerLimitData.correctionMs = record->correctionMs;
  G_PowerLimitData.samplingPeriod = record->samplingPeriod;
  if (PowerHookFunction hook = PowerCmdHookFuncHook) {
    // The hook sees the record already updated and supplies the completion code; re-timing the
    // sampler is then not done here.
    hook(kPowerCmdSetLimit, record, completionCode, 0);
    return kSPMROk;
  }
  *completionCode = kCcOk;
  if (periodChanged) RetimeSampler(record->samplingPeriod);
  return kSPMROk;
}

uint32_t SPMRActiveDeactivePowerLimit(const uint8_t* activation, uint8_t* status) {
  if (PowerHookFunction hook = PowerCmdHookFuncHook) {
    hook(kPowerCmdActivateLimit, activation, status, 0);
    return kSPMROk;
  }
  // Takes effect at the next PowerCheckPowerLimit, so a countdown under way is stopped by the next
  // SPMRCheckAndArm, not here.
  G_PowerLimitData.activation = *activation;
  if (status != nullptr) *status = G_PowerLimitData.activation;
  return kSPMROk;
}

uint32_t SPMRGetActDeactPowerLimitStatus(uint8_t* status) {
  *status = G_PowerLimitData.activation;
  return kSPMROk;
}

void ResetSPMRToDefault() {
  // Kept because SPMRBuildDefaultRecord replaces the period that the last step compares with.
  const uint16_t oldPeriod = G_PowerLimitData.samplingPeriod;
  SPMRBuildDefaultRecord();
  // What set the word before no longer holds: it follows the default record as a start that loads it would
  // (a 0 W default has no limit), and the record on the NVRAM must not bring the old limit back.
  G_PowerMgrState.limitSet = G_PowerLimitData.limitWatts != 0 && G_PowerLimitData.samplingPeriod != 0 ? 1 : 0;
  // A countdown begun under the old limit must not run out against the default record.
  _lx_TimerDeactivate(&G_SPMRCorrectionTimer);
  // The period codes are part of the stored record, so the list is rebuilt before the save.
  UpdateSupportAverageTime();
  SPMRSavePowerLimitPS();
  // With no sampler timer yet there is nothing to re-time, and an unchanged period leaves the
  // running interval alone.
  if (G_PowerLimitData.samplingPeriod != oldPeriod && G_SPMRTaskTimer != nullptr) {
    RetimeSampler(G_PowerLimitData.samplingPeriod);
  }
}
