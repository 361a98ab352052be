// Set, Reset and Get Watchdog Timer: the handlers that load, restart and report the countdown.
#include <atomic>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "core/utils.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "power/power_manager.h"
#include "watchdog/watchdog.h"

namespace {

constexpr uint16_t kSetWatchdogFirewallKey = 0x0624;
constexpr uint8_t kSetWatchdogSubFunctions = 4;  // every one must be enabled, whatever is asked

// Request byte 1: timer use.
constexpr uint8_t kUseDontLog = 0x80;
constexpr uint8_t kUseDontStop = 0x40;
constexpr uint8_t kUseReserved = 0x38;
constexpr uint8_t kUseMask = 0x07;
constexpr uint8_t kUseMin = 1;
constexpr uint8_t kUseMax = 5;
// Request byte 2: actions.
constexpr uint8_t kActionsReserved = 0x0C;
constexpr uint8_t kActionsMax = 0x2F;  // above: a messaging interrupt or bit 7
constexpr uint8_t kActionMask = 0x07;
constexpr uint8_t kInterruptShift = 4;
constexpr uint8_t kInterruptMask = 0x07;
// Request byte 4: expiration flags to clear.
constexpr uint8_t kFlagsReserved = 0xC1;
// Get response byte 1.
constexpr uint8_t kGetRunning = 0x40;

constexpr uint32_t kTicksPerCountdownUnit = 10;
constexpr uint32_t kTicksPerSecond = 100;
constexpr uint8_t kCcTimerFailed = 0x01;
constexpr uint8_t kCcNotYetSet = 0x80;  // Reset before any Set

struct SetRequest {
  uint8_t use;
  uint8_t actions;
  uint8_t interval;
  uint8_t clearFlags;
  uint16_t countdown;
};

uint8_t CheckSetRequest(const SetRequest& r, uint8_t channelId) {
  const uint8_t use = r.use & kUseMask;
  if ((r.use & kUseReserved) != 0 || use < kUseMin || use > kUseMax) return kCcInvalidDataField;
  if ((r.clearFlags & kFlagsReserved) != 0) return kCcInvalidDataField;
  if ((r.actions & kActionsReserved) != 0 || r.actions > kActionsMax) return kCcInvalidDataField;
  for (uint8_t sub = 0; sub < kSetWatchdogSubFunctions; ++sub) {
    if (FirewallGetSubFnEnable(channelId, kSetWatchdogFirewallKey, sub) == kFirewallDisabled)
      return kCcSubFunctionDisabled;
  }
  if (r.countdown < r.interval * kTicksPerCountdownUnit) return kCcInvalidDataField;
  return kCcOk;
}

void StoreSetRequest(const SetRequest& r) {
  WatchdogTimerRecord& w = G_sWatchdogTimer;
  w.dontStop.store((r.use & kUseDontStop) != 0 ? 1 : 0);
  w.dontLog.store((r.use & kUseDontLog) != 0 ? 1 : 0);
  w.timerUse.store(r.use & kUseMask);
  w.preTimeoutInterval.store(r.interval);
  w.timeoutAction.store(r.actions & kActionMask);
  w.preTimeoutInterrupt.store((r.actions >> kInterruptShift) & kInterruptMask);
  w.initialCountdown.store(r.countdown);
  w.expirationFlags.fetch_and(static_cast<uint8_t>(~r.clearFlags));
}

bool Started(LxTimer* timer, uint32_t ticks) {
  return _lx_TimerChange(timer, ticks, 0) == kLxSuccess && _lx_TimerActivate(timer) == kLxSuccess;
}

// Starts the countdown from the computed ticks; a countdown with no time left runs its pre-timeout (and, with
// nothing left at all, its expiry) at once. False when a timer could not be started.
bool StartCountdown(bool reload) {
  const uint32_t initial = G_u32InitialTicks.load();
  const uint32_t pre = G_u32PreTimoutTicks.load();
  if (initial == 0) {
    WatchdogPreTimeoutInterrupt(0);
    WatchdogTimer(0);
    return true;
  }
  G_sWatchdogTimer.running.store(1);
  if (pre != 0) {
    if (!(reload ? Started(&G_PreTimeoutTimer, pre) : _lx_TimerActivate(&G_PreTimeoutTimer) == kLxSuccess)) {
      return false;
    }
  } else {
    WatchdogPreTimeoutInterrupt(0);
  }
  return reload ? Started(&G_WatchdogTimer, initial) : _lx_TimerActivate(&G_WatchdogTimer) == kLxSuccess;
}

bool DeactivateBoth() {
  const bool pre = _lx_TimerDeactivate(&G_PreTimeoutTimer) == kLxSuccess;
  const bool main = _lx_TimerDeactivate(&G_WatchdogTimer) == kLxSuccess;
  return pre && main;
}

bool RemainingTicks(uint32_t* remaining) {
  char* name = nullptr;
  uint16_t active = 0;
  uint32_t reschedule = 0;
  LxTimer* next = nullptr;
  return _lx_TimerInfoGet(&G_WatchdogTimer, &name, &active, remaining, &reschedule, &next) == kLxSuccess;
}

}  // namespace

uint8_t CmdSetWatchdogTimer(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  SetRequest r{};
  r.use = in.U8();
  r.actions = in.U8();
  r.interval = in.U8();
  r.clearFlags = in.U8();
  r.countdown = in.U16Le();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if (const uint8_t cc = CheckSetRequest(r, ChannelHandleToChannelID(request->SrcChn)); cc != kCcOk) return cc;

  StoreSetRequest(r);
  WatchdogComputeTicks();
  DeactivateBoth();
  const uint32_t initial = G_u32InitialTicks.load();
  const uint32_t pre = G_u32PreTimoutTicks.load();
  if (initial != 0) {
    if (_lx_TimerChange(&G_WatchdogTimer, initial, 0) != kLxSuccess) return kCcInvalidDataField;
    if (pre != 0 && _lx_TimerChange(&G_PreTimeoutTimer, pre, 0) != kLxSuccess) return kCcInvalidDataField;
  }
  WatchdogTimerRecord& w = G_sWatchdogTimer;
  if (w.running.load() != 0) {
    ClearPreTimeOutFlag();
    if (w.dontStop.load() != 0) {
      if (!StartCountdown(false)) return kCcTimerFailed;
    } else {
      w.running.store(0);
    }
  }
  if (WatchdogApplyRequestedARP(kWatchdogARPResume) != kWatchdogOk) return kCcNotSupportedInPresentState;
  G_u8TimerSetFlag.store(1);
  return kCcOk;
}

uint8_t CmdResetWatchdogTimer(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (G_u8TimerSetFlag.load() == 0) return kCcNotYetSet;
  WatchdogComputeTicks();
  const WatchdogTimerRecord& w = G_sWatchdogTimer;
  if (w.preTimeoutInterrupt.load() != 0 && w.running.load() != 0) {
    uint32_t remaining = 0;
    if (!RemainingTicks(&remaining)) return kCcUnspecified;
    if (remaining < w.preTimeoutInterval.load() * kTicksPerSecond) return kCcNotSupportedInPresentState;
  }
  if (GetSystemPowerStatus() == kHostPowerOff) return kCcOk;
  if (w.initialCountdown.load() != 0 && !DeactivateBoth()) return kCcInvalidDataField;
  if (!StartCountdown(true)) return kCcUnspecified;
  if (WatchdogApplyRequestedARP(kWatchdogARPSuspend) != kWatchdogOk) return kCcNotSupportedInPresentState;
  return kCcOk;
}

uint8_t CmdGetWatchdogTimer(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const WatchdogTimerRecord& w = G_sWatchdogTimer;
  uint32_t present = 0;
  if (w.initialCountdown.load() != 0) {
    uint32_t remaining = 0;
    if (!RemainingTicks(&remaining)) return kCcUnspecified;
    present = remaining / kTicksPerCountdownUnit;
  }
  uint8_t use = w.timerUse.load();
  if (w.dontLog.load() != 0) use |= kUseDontLog;
  if (w.running.load() != 0) use |= kGetRunning;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(use)
      .U8(static_cast<uint8_t>(w.preTimeoutInterrupt.load() << kInterruptShift | w.timeoutAction.load()))
      .U8(w.preTimeoutInterval.load())
      .U8(w.expirationFlags.load())
      .U16Le(w.initialCountdown.load())
      .U16Le(static_cast<uint16_t>(present));
  *respLen = static_cast<uint8_t>(out.Size());
  return out.Ok() ? kCcOk : kCcUnspecified;
}
