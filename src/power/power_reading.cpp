// Power readings: the supported rolling-average periods, the reading that the DCMI and OEM power commands
// share, and DCMI Get Power Reading.
#include <algorithm>

#include "core/byte_io.h"
#include "core/system_time.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "power/power_sampling_internal.h"

namespace {

constexpr uint8_t kGroupDcmi = 0xDC;
constexpr uint8_t kGroupHostInterface = 0x52;
constexpr const char* kAveragingTimeKey = "config_int_DCMI_ENHANCE_POWER_AVERAGING_TIME";
constexpr uint8_t kStandardPeriods[] = {0x00, 0x81, 0xC1, 0xC3, 0xC7};

// What the reading hook is handed for statistics.
struct StatisticsHookIn {
  uint8_t hookByte;
  uint32_t one;
  uint16_t current;
};

// Statistics by the hook, or else by the built-in code for the request's mode.
void ComputeStatistics(const PowerReadingRequest& request) {
  if (PowerHookFunction hook = PowerMgrHookFuncHook) {
    uint16_t current = 0;
    {
      const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
      current = G_SystemPower.current;
    }
    const StatisticsHookIn in{.hookByte = 0, .one = 1, .current = current};
    uint16_t out[3] = {};
    if (hook(kPowerReadStatistics, &in, out, current) != kPowerHookNotHandled) {
      const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
      G_SystemPower.minimum = out[0];
      G_SystemPower.maximum = out[1];
      G_SystemPower.average = out[2];
      return;
    }
  }
  if (!DcmiModeOn() || request.mode == kPowerModeAllData) {
    PowerAccumulatePowerDataAvg();
  } else if (request.mode == kPowerModeRolling) {
    PowerAccumulatePowerDataAvgMode2(request.attribute);
  }
}

bool IsSupportedPeriod(uint8_t code) {
  const uint32_t count = std::min<uint32_t>(G_PowerLimitData.periodCodeCount, kMaxPeriodCodes);
  return std::find(G_PowerLimitData.periodCodes, G_PowerLimitData.periodCodes + count, code) !=
         G_PowerLimitData.periodCodes + count;
}

}  // namespace

void UpdateSupportAverageTime() {
  const uint16_t period = G_PowerLimitData.samplingPeriod;
  const uint32_t longest = period < kSecondsPerMinute ? kHistorySeconds : kHistorySeconds / period;
  uint8_t candidates[std::size(kStandardPeriods) + 1] = {};
  std::copy(std::begin(kStandardPeriods), std::end(kStandardPeriods), candidates);
  size_t total = std::size(kStandardPeriods);
  uint32_t configured = 0;
  if (yvo_config_get_int(kAveragingTimeKey, &configured) != 0 && (configured & 0xFF) != 0) {
    candidates[total++] = static_cast<uint8_t>(configured);
  }
  uint32_t count = 0;
  std::fill(std::begin(G_PowerLimitData.periodCodes), std::end(G_PowerLimitData.periodCodes), 0);
  for (size_t i = 0; i < total && count < kMaxPeriodCodes; ++i) {
    if (PeriodCodeSeconds(candidates[i]) <= longest) G_PowerLimitData.periodCodes[count++] = candidates[i];
  }
  G_PowerLimitData.periodCodeCount = count;
}

uint32_t SPMRGetSupportAverageTime(uint8_t* buffer, uint32_t limit) {
  if (buffer == nullptr) return 0;
  const uint32_t count = std::min({G_PowerLimitData.periodCodeCount, limit, static_cast<uint32_t>(kMaxPeriodCodes)});
  std::copy(G_PowerLimitData.periodCodes, G_PowerLimitData.periodCodes + count, buffer);
  return count;
}

uint32_t IsValidPowerRollingTmPeriod(uint8_t code) {
  const uint8_t* end = G_PowerLimitData.periodCodes + kMaxPeriodCodes;
  return std::find(static_cast<const uint8_t*>(G_PowerLimitData.periodCodes), end, code) != end ? kSPMRPeriodValid
                                                                                                : kSPMRPeriodInvalid;
}

void SPMRGetPowerReadingMode(uint8_t out[2]) {
  if (!DcmiModeOn() || out == nullptr) return;
  out[0] = G_PowerMgrState.lastMode;
  out[1] = G_PowerMgrState.lastAttribute;
}

void PowerAccumulatePowerData() {
  PowerHookFunction hook = PowerMgrHookFuncHook;
  if (hook == nullptr) return;
  const StatisticsHookIn in{.hookByte = 0, .one = 1, .current = 0};
  uint16_t out[3] = {};
  hook(kPowerReadStatistics, &in, out, 0);
}

uint32_t SPMRGetPowerReading(const PowerReadingRequest* request, PowerReading* reading) {
  if (PowerHookFunction hook = PowerCmdHookFuncHook) {
    hook(kPowerCmdGetReading, request, reading, 0);
    return kSPMROk;
  }
  if (DcmiModeOn()) {
    G_PowerMgrState.lastMode = request->mode;
    G_PowerMgrState.lastAttribute = request->attribute;
  }
  ComputeStatistics(*request);

  uint32_t timestamp = 0;
  SysTimerGetTime(&timestamp);
  const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
  if (!lock) return kSPMRFailed;
  SystemPower& s = G_SystemPower;
  const bool unitCount = DcmiModeOn() && request->mode == kPowerModeRolling;
  const uint32_t period = unitCount ? (request->attribute & kPeriodCountMask)
                                    : static_cast<uint32_t>(WallClockMs() - G_PowerMgrState.statisticsStartMs);
  *reading = {.hookByte = s.hookByte,
              .current = s.current,
              .minimum = s.minimum,
              .maximum = s.maximum,
              .average = s.average,
              .timestamp = timestamp,
              .period = period,
              .state = static_cast<uint8_t>(s.state)};
  s.lastTimestamp = timestamp;
  s.lastPeriod = period;
  return kSPMROk;
}

uint8_t CmdDcmiGetPowerReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  // Bytes beyond the request count as 0: the reader yields zeros past its end.
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const PowerReadingRequest wanted{.mode = in.U8(), .attribute = in.U8()};
  const uint8_t reserved = in.U8();
  if (group == kGroupHostInterface) {
    // Get Bootstrap Account Credentials shares this command number; it is served beside the DCMI identifier.
    return CmdGenerateBootstrapAccount(request, respLen, respData);
  }
  if (!DcmiModeOn()) return kCcInvalidCommand;
  if (group != kGroupDcmi) return kCcInvalidDataField;
  if (wanted.mode != kPowerModeAllData && wanted.mode != kPowerModeRolling) return kCcInvalidDataField;
  if (wanted.mode == kPowerModeAllData && wanted.attribute != 0) return kCcInvalidDataField;
  if (wanted.mode == kPowerModeRolling && !IsSupportedPeriod(wanted.attribute)) return kCcInvalidDataField;
  if (reserved != 0) return kCcInvalidDataField;

  PowerReading reading{};
  if (SPMRGetPowerReading(&wanted, &reading) != kSPMROk) return kCcUnspecified;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kGroupDcmi)
      .U16Le(reading.current)
      .U16Le(reading.minimum)
      .U16Le(reading.maximum)
      .U16Le(reading.average)
      .U32Le(reading.timestamp)
      .U32Le(reading.period)
      .U8(reading.state);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
