// What the power sampling and power limiting files share: the sampling store with its seven-day history, the
// power manager's ranges and statistics start, the hooks, the timers and the steps the task, the commands and
// the correction function have in common.
#pragma once

#include <cstdint>

#include "core/deferred.h"
#include "ipmistack/os.h"
#include "power/power_limit.h"

inline constexpr uint16_t kSamplesPerMinute = 60;
inline constexpr uint16_t kHistorySlots = 10080;  // one slot a minute for seven days
inline constexpr uint32_t kSecondsPerMinute = 60;
inline constexpr uint32_t kHistorySeconds = 604800;
inline constexpr LxWaitOption kSampleLockWait = 500;  // ticks

// The sampling store: the current minute's samples and the ring of per-minute averages (with per-minute
// maxima and minima in DCMI mode). Every field is guarded by lock.
struct SystemPower {
  LxMutex lock;
  uint16_t samples[kSamplesPerMinute];
  uint16_t minuteAverages[kHistorySlots];
  uint16_t sampleIndex;
  uint16_t ringSize;
  uint16_t minuteIndex;  // the slot the current minute will fill
  uint32_t wrapped;      // 1 once the ring has been filled once
  uint8_t hookByte;
  uint16_t current;
  uint16_t minimum;  // results of the last statistics
  uint16_t maximum;
  uint16_t average;
  uint32_t lastTimestamp;
  uint32_t lastPeriod;
  uint16_t state;
  uint16_t minuteMaxima[kHistorySlots];
  uint16_t minuteMinima[kHistorySlots];
  uint16_t runningMinimum;  // smallest non-zero sample of the current minute, 0 for none yet
  uint16_t runningMaximum;
};
extern SystemPower G_SystemPower;

struct PowerMgrState {
  uint32_t limitSet;
  uint16_t minLimit;
  uint16_t maxLimit;
  uint32_t minCorrectionMs;
  uint32_t maxCorrectionMs;
  uint16_t minSamplingPeriod;
  uint16_t maxSamplingPeriod;
  uint64_t statisticsStartMs;  // read and written under the store's lock
  uint8_t lastMode;
  uint8_t lastAttribute;
};
extern PowerMgrState G_PowerMgrState;

extern PowerHookFunction PowerCmdHookFuncHook;
extern PowerHookFunction PowerMgrHookFuncHook;
extern PowerHookFunction PowerOEMActionHookFuncHook;

extern LxTimer G_SPMRTaskTimer;
extern LxTimer G_SPMRCorrectionTimer;
extern LxEventFlags G_txSPMREvent;
extern uint32_t G_u32SPMREventID;
extern uint32_t G_u32CorrectionFuncEventID;

bool DcmiModeOn();
// Milliseconds of the wall clock (0 when it cannot be read).
uint64_t WallClockMs();

// Sampling.
// Resets the manager's ranges; answers 1 when DCMI is off (not a failure: the start goes on either way).
uint32_t SPMRInit();
void PowerDataInit();
void UpdateSupportAverageTime();
void ResetPowerSamplingBuffer();
void SPMRTaskTimerFunc(uintptr_t input);
// Statistics into the store's minimum, maximum and average; each takes the lock.
void PowerAccumulatePowerDataAvg();
void PowerAccumulatePowerDataAvgMode2(uint8_t code);
// Seconds of a period code.
uint32_t PeriodCodeSeconds(uint8_t code);
// Task timer: period P seconds (or the maximum period while P is 0).
uint32_t SamplingTicks(uint16_t period);
void RetimeSampler(uint16_t period);
inline constexpr uint32_t kGraphResponseBytes = 12;
// The framework's graph function: kSPMROk, or kSPMRFailed when it gives no answer (a bad request, a lock
// failure, a request the period slots cannot serve).
uint32_t GetGraphPowerData(uint32_t* length, uint32_t capacity, const void* request, void* response);

// Limits.
void SPMRGetDefaultSetting();
uint32_t SPMRLoadPSConfig();
// The default record in memory only (start with a missing or damaged record).
void SPMRBuildDefaultRecord();
uint32_t PowerCheckPowerLimit(uint32_t* exceeded);
// Correction time in ticks, never 0: a timer refuses a zero interval.
uint32_t CorrectionTicks(uint32_t correctionMs);
// After each sample with the limit active: arms or stops the correction timer.
void SPMRCheckAndArm();
bool CorrectionTimerRunning();
void CorrectionTimerFunc(uintptr_t input);
void CorrectionFuncImp(uint32_t bit, GPEventEntry* entry, uint32_t mode);
// kSPMRFailed when the event receiver refused the power-limit event.
uint32_t SPMRLogEventToSEL();
// Registers the correction event and creates the correction timer: false when either could not be set up.
bool SPMRCorrectionInit();
