// The start of power sampling and limiting, the power hooks, the sampling task and its periodic timer.
#include <algorithm>

#include "core/system_objects.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "power/power_sampling_internal.h"

PowerHookFunction PowerCmdHookFuncHook = nullptr;
PowerHookFunction PowerMgrHookFuncHook = nullptr;
PowerHookFunction PowerOEMActionHookFuncHook = nullptr;

LxTimer G_SPMRTaskTimer = nullptr;
LxEventFlags G_txSPMREvent = nullptr;
uint32_t G_u32SPMREventID = 0;

namespace {

constexpr const char* kGraphFunctionName = "ipmi_function_getgraphpowerdata";
constexpr int32_t kInitFileSampling = 0x420001;
constexpr int32_t kInitLineEvent = 2094;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// The framework's shape of the graph function.
uint32_t GraphFunction(uint32_t* resultType, uint32_t inputLength, const void* input, void* output) {
  uint32_t length = inputLength;
  const uint32_t result = GetGraphPowerData(&length, kGraphResponseBytes, input, output);
  if (resultType != nullptr) *resultType = length;
  return result;
}

}  // namespace

void PowerMgmtRegisterHookFunction(uint32_t kind, PowerHookFunction fn) {
  switch (kind) {
    case kPowerHookCommands:
      PowerCmdHookFuncHook = fn;
      break;
    case kPowerHookReadings:
      PowerMgrHookFuncHook = fn;
      break;
    case kPowerHookOEMAction:
      PowerOEMActionHookFuncHook = fn;
      break;
    default:
      break;
  }
}

uint32_t SPMRInit() {
  G_PowerMgrState.limitSet = 0;
  G_PowerMgrState.minLimit = 0;
  G_PowerMgrState.maxLimit = 0xFFFF;
  G_PowerMgrState.minCorrectionMs = 0;
  G_PowerMgrState.maxCorrectionMs = 0xFFFFFFFFu;
  G_PowerMgrState.minSamplingPeriod = 0;
  G_PowerMgrState.maxSamplingPeriod = 0xFFFF;
  G_PowerMgrState.statisticsStartMs = 0;
  if (!DcmiModeOn()) return 1;
  G_PowerMgrState.lastMode = kPowerModeAllData;
  G_PowerMgrState.lastAttribute = 0;
  return 0;
}

uint32_t SamplingTicks(uint16_t period) {
  const uint32_t seconds = period != 0 ? period : G_PowerMgrState.maxSamplingPeriod;
  return std::max<uint32_t>(1, seconds * kLxTicksPerSecond);
}

void RetimeSampler(uint16_t period) {
  {
    const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
    G_PowerMgrState.statisticsStartMs = WallClockMs();
  }
  _lx_TimerDeactivate(&G_SPMRTaskTimer);
  const uint32_t ticks = SamplingTicks(period);
  _lx_TimerChange(&G_SPMRTaskTimer, ticks, ticks);
  ResetPowerSamplingBuffer();
  _lx_TimerActivate(&G_SPMRTaskTimer);
}

void SPMRTaskTimerFunc(uintptr_t /*input*/) { _lx_EventFlagsSet(&G_txSPMREvent, G_u32SPMREventID, kLxOr); }

uint32_t SimplePowerMgrInit(void) {
  if (yvo_function_register(kGraphFunctionName, GraphFunction) < 0) return kInitRowFailed;
  SPMRInit();
  G_SystemPower.hookByte = 0;
  // A host that replaces the power commands samples nothing here.
  if (PowerCmdHookFuncHook != nullptr) return kInitRowOk;

  G_SystemPower = SystemPower{};
  if (_lx_MutexCreate(&G_SystemPower.lock, "SystemPower", 0) != kLxSuccess) return kInitRowFailed;
  SPMRGetDefaultSetting();
  if (SPMRLoadPSConfig() != kSPMROk) SPMRBuildDefaultRecord();
  UpdateSupportAverageTime();
  PowerDataInit();

  G_u32SPMREventID = 1;
  if (_lx_EventFlagsCreate(&G_txSPMREvent, "SPMRTaskEvent") != kLxSuccess) {
    SystemInitErrorReport(kInitFileSampling, kInitLineEvent, 0, kInitErrorEventFlags);
    return kInitRowFailed;
  }
  if (!SPMRCorrectionInit()) return kInitRowFailed;
  const uint32_t ticks = SamplingTicks(G_PowerLimitData.samplingPeriod);
  return _lx_TimerCreate(&G_SPMRTaskTimer, "SPMRTaskTimer", SPMRTaskTimerFunc, 0, ticks, ticks, 1) == kLxSuccess
             ? kInitRowOk
             : kInitRowFailed;
}

void SPMRTask(uintptr_t /*input*/) {
  {
    const MutexGuard lock(G_SystemPower.lock, kSampleLockWait);
    G_PowerMgrState.statisticsStartMs = WallClockMs();
  }
  if (PowerCmdHookFuncHook != nullptr) return;
  for (;;) {
    uint32_t bits = 0;
    if (_lx_EventFlagsGet(&G_txSPMREvent, kAllBits, kLxOrClear, &bits, kLxWaitForever) != kLxSuccess) continue;
    PowerGetPowerData();
    if (G_PowerLimitData.activation == 1) SPMRCheckAndArm();
  }
}
