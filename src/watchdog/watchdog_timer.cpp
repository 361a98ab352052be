// The watchdog's countdown: its two one-shot OS timers, the pre-timeout and expiry that run on the timer
// thread and only record and post, the sensor event and action that follow on the low-speed event task, and
// the stop on host power off, hard reset and the orderly stop.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

#include "chassis/chassis.h"
#include "core/deferred.h"
#include "core/services.h"
#include "ipmistack/power.h"
#include "platform/config_framework.h"
#include "platform/sensor_manager.h"
#include "power/power_manager.h"
#include "sdr/sdr.h"
#include "watchdog/watchdog.h"

WatchdogTimerRecord G_sWatchdogTimer{};
uint8_t G_u8WatchdogTimerOEMFlag = 0;
std::atomic<uint8_t> G_u8DoNotLogFlag{0};
std::atomic<uint32_t> G_u32InitialTicks{0};
std::atomic<uint32_t> G_u32PreTimoutTicks{0};
std::atomic<uint8_t> G_u8TimerSetFlag{0};
LxTimer G_WatchdogTimer = nullptr;
LxTimer G_PreTimeoutTimer = nullptr;

namespace {

constexpr uint16_t kDefaultCountdown = 150;  // 15 s
constexpr uint8_t kDefaultInterval = 1;
constexpr uint32_t kTicksPerCountdownUnit = 10;
constexpr uint32_t kTicksPerSecond = 100;
constexpr uint32_t kNoReschedule = 0;
constexpr uint16_t kCreateStopped = 0;
constexpr uint32_t kMinCreateTicks = 1;  // a timer cannot be created empty; Set and Reset load the real count
constexpr size_t kActions = 4;
constexpr size_t kEventDataBytes = 5;
constexpr uint8_t kPreTimeoutOffsetHigh = 0x01;  // offset 08h, timer interrupt
constexpr uint8_t kNoTimerUseNibble = 0x0F;
constexpr uint8_t kInterruptSMI = 1;
constexpr uint8_t kInterruptNMI = 2;
constexpr uint8_t kActionHardReset = 1;
constexpr uint8_t kActionPowerDown = 2;
constexpr uint8_t kActionPowerCycle = 3;
constexpr uint8_t kTimerUseMax = 5;
constexpr const char* kExpiryCountKey = "watchdog_capture_screen";

// Event bits, one per timeout action and one per pre-timeout interrupt; 0 where registration failed, so that
// nothing is posted for them (an all-ones "failed" value would raise every callback of the group).
std::array<std::atomic<uint32_t>, kActions> G_u32WatchdogEventID{};
std::array<std::atomic<uint32_t>, kActions> G_u32PreTimeoutEventID{};
// Written on the timer thread before the event is posted, read on the event task after it.
std::array<std::atomic<uint8_t>, kEventDataBytes> G_au8EventData{};
std::array<std::atomic<uint8_t>, kEventDataBytes> G_au8PreEventData{};
std::atomic<uint8_t> G_u8WatchdogSenNum{0};
std::atomic<uint8_t> G_u8WatchdogSenLUN{0};
std::atomic<WatchdogCallbackFunction> G_WatchdogCallback{nullptr};
std::atomic<uint32_t> G_u32ExpiryCount{0};

void WatchdogTimeoutAction(uint32_t bit, GPEventEntry* entry, uint32_t mode);
void WatchdogPreTimeoutAction(uint32_t bit, GPEventEntry* entry, uint32_t mode);
void WatchdogServiceCallback(uint8_t change) { WatchdogOnPowerStateChange(change); }
PowerMgrAfterStateChangeCB WatchdogServiceFunc = {WatchdogServiceCallback, nullptr};

void FillEventData(std::array<std::atomic<uint8_t>, kEventDataBytes>& data, uint8_t high, uint8_t low, uint8_t data2,
                   uint8_t dontLog) {
  const uint8_t bytes[kEventDataBytes] = {high, low, data2, 0x00, dontLog};
  for (size_t i = 0; i < kEventDataBytes; ++i) data[i].store(bytes[i]);
}

void RaiseSensorEvent(const std::array<std::atomic<uint8_t>, kEventDataBytes>& data) {
  if ((G_sSDRCtrlInfo.u8SensorFlags.load() & kSDRFlagWatchdogSensor) == 0) return;
  uint8_t bytes[kEventDataBytes];
  for (size_t i = 0; i < kEventDataBytes; ++i) bytes[i] = data[i].load();
  const uint16_t slot = SenMgrSensorNumToSlotIndex(G_u8WatchdogSenNum.load(), G_u8WatchdogSenLUN.load());
  SenMgrMain(slot, bytes);
}

// The index whose bit the event task handed over, or kActions when none matches.
size_t IndexOfBit(const std::array<std::atomic<uint32_t>, kActions>& bits, uint32_t bit) {
  for (size_t i = 0; i < kActions; ++i) {
    if (bits[i].load() == bit) return i;
  }
  return kActions;
}

void PostEvent(const std::array<std::atomic<uint32_t>, kActions>& bits, uint8_t index) {
  if (index >= kActions) return;
  const uint32_t bit = bits[index].load();
  if (bit != 0) SetGPTaskEvent(bit, ~kGPEventGroupHiSpeed);
}

void RegisterEvents(std::array<std::atomic<uint32_t>, kActions>& bits, GPEventCallback callback) {
  const GPEventEntry entry = {kGPEventPersistent, callback};
  for (auto& bit : bits) {
    const int32_t registered = RegisterGPEvent(&entry, ~kGPEventGroupHiSpeed);
    bit.store(registered == kGPEventRegisterFailed ? 0 : static_cast<uint32_t>(registered));
  }
}

uint32_t WatchdogSystemReset() {
  return SetSystemRestart(kRestartCauseWatchdog) == kPwrMgrQueued ? kWatchdogOk : kWatchdogFailed;
}
uint32_t WatchdogSystemPowerOff() {
  return SetSystemPowerOff(kRestartCauseWatchdog) == kPwrMgrQueued ? kWatchdogOk : kWatchdogFailed;
}
uint32_t WatchdogSystemPowerCycle() {
  return SetSystemPowerCycle(kRestartCauseWatchdog) == kPwrMgrQueued ? kWatchdogOk : kWatchdogFailed;
}

void WatchdogPreTimeoutAction(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  RaiseSensorEvent(G_au8PreEventData);
  if (const WatchdogCallbackFunction hook = G_WatchdogCallback.load()) {
    hook(kWatchdogHookPreTimeout, G_sWatchdogTimer.preTimeoutInterrupt.load(), G_sWatchdogTimer.timeoutAction.load());
    return;
  }
  // The messaging interrupt is the SMS flag the pre-timeout already set.
  const size_t interrupt = IndexOfBit(G_u32PreTimeoutEventID, bit);
  if (interrupt == kInterruptNMI) ChassisCtrlGenNMI(kChassisNMIRaise);
  if (interrupt == kInterruptSMI) ChassisCtrlGenSMI();
}

void WatchdogTimeoutAction(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  RaiseSensorEvent(G_au8EventData);
  if (const WatchdogCallbackFunction hook = G_WatchdogCallback.load()) {
    hook(kWatchdogHookExpiry, G_sWatchdogTimer.preTimeoutInterrupt.load(), G_sWatchdogTimer.timeoutAction.load());
    return;
  }
  // A request the power manager refuses is not retried: the next expiry asks again.
  switch (IndexOfBit(G_u32WatchdogEventID, bit)) {
    case kActionHardReset:
      WatchdogSystemReset();
      break;
    case kActionPowerDown:
      WatchdogSystemPowerOff();
      break;
    case kActionPowerCycle:
      WatchdogSystemPowerCycle();
      break;
    default:
      break;
  }
}

}  // namespace

void WatchdogComputeTicks() {
  const uint32_t initial = G_sWatchdogTimer.initialCountdown.load() * kTicksPerCountdownUnit;
  const uint32_t lead = G_sWatchdogTimer.preTimeoutInterval.load() * kTicksPerSecond;
  G_u32InitialTicks.store(initial);
  G_u32PreTimoutTicks.store(initial > lead ? initial - lead : 0);
}

uint8_t WatchdogTimerInit() {
  _lx_TimerDelete(&G_PreTimeoutTimer);
  _lx_TimerDelete(&G_WatchdogTimer);
  G_PreTimeoutTimer = nullptr;
  G_WatchdogTimer = nullptr;
  WatchdogTimerRecord& w = G_sWatchdogTimer;
  w.timer.store(nullptr);
  w.running.store(0);
  w.dontStop.store(0);
  w.dontLog.store(0);
  w.timeoutAction.store(0);
  w.timerUse.store(0);
  w.preTimeoutInterrupt.store(0);
  w.expirationFlags.store(0);
  w.preTimeoutInterval.store(kDefaultInterval);
  if (G_u8WatchdogTimerOEMFlag == 0) w.initialCountdown.store(kDefaultCountdown);
  WatchdogComputeTicks();
  const uint32_t preTicks = std::max(G_u32PreTimoutTicks.load(), kMinCreateTicks);
  const uint32_t ticks = std::max(G_u32InitialTicks.load(), kMinCreateTicks);
  if (_lx_TimerCreate(&G_PreTimeoutTimer, "PreTimeoutTimer", WatchdogPreTimeoutInterrupt, 0, preTicks, kNoReschedule,
                      kCreateStopped) != kLxSuccess) {
    return kInitRowFailed;
  }
  if (_lx_TimerCreate(&G_WatchdogTimer, "WatchdogTimer", WatchdogTimer, 0, ticks, kNoReschedule, kCreateStopped) !=
      kLxSuccess) {
    _lx_TimerDelete(&G_PreTimeoutTimer);
    G_PreTimeoutTimer = nullptr;
    return kInitRowFailed;
  }
  w.timer.store(&G_WatchdogTimer);
  RegisterEvents(G_u32WatchdogEventID, WatchdogTimeoutAction);
  RegisterEvents(G_u32PreTimeoutEventID, WatchdogPreTimeoutAction);
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&WatchdogServiceFunc));
  return kInitRowOk;
}

void WatchdogPreTimeoutInterrupt(uintptr_t /*input*/) {
  const WatchdogTimerRecord& w = G_sWatchdogTimer;
  const uint8_t dontLog = w.dontLog.load() != 0 ? 1 : 0;
  const uint8_t interrupt = w.preTimeoutInterrupt.load();
  G_u8DoNotLogFlag.store(dontLog);
  if (interrupt != 0) SetSMSMessageFlag(kSMSFlagWatchdogPreTimeout);
  FillEventData(G_au8PreEventData, kPreTimeoutOffsetHigh, 0x00,
                static_cast<uint8_t>(interrupt << 4 | (w.timerUse.load() & 0x0F)), dontLog);
  PostEvent(G_u32PreTimeoutEventID, interrupt);
  if (WatchdogApplyRequestedARP(kWatchdogARPResume) != kWatchdogOk) std::printf("Watchdog ARP Suspend stop failed.\n");
}

void WatchdogTimer(uintptr_t /*input*/) {
  WatchdogTimerRecord& w = G_sWatchdogTimer;
  w.running.store(0);
  const uint8_t use = w.timerUse.load();
  const uint8_t interrupt = w.preTimeoutInterrupt.load();
  const uint8_t action = w.timeoutAction.load();
  uint8_t useNibble = kNoTimerUseNibble;
  if (use >= 1 && use <= kTimerUseMax) {
    w.expirationFlags.fetch_or(static_cast<uint8_t>(1u << use));
    useNibble = use;
  }
  const uint8_t dontLog = w.dontLog.load() != 0 ? 1 : 0;
  FillEventData(G_au8EventData, 0x00, static_cast<uint8_t>(1u << (action & 0x03)),
                static_cast<uint8_t>(interrupt << 4 | useNibble), dontLog);
  G_u8DoNotLogFlag.store(dontLog);
  w.dontLog.store(0);  // it covers one expiry only
  PostEvent(G_u32WatchdogEventID, action);
  const uint32_t count = G_u32ExpiryCount.fetch_add(1) + 1;
  yvo_config_set_int(kExpiryCountKey, count, 0);
}

uint32_t StopWatchdogTimer() {
  WatchdogTimerRecord& w = G_sWatchdogTimer;
  if (w.running.load() != 0) {
    if (_lx_TimerDeactivate(&G_PreTimeoutTimer) != kLxSuccess) return kWatchdogFailed;
    if (_lx_TimerDeactivate(&G_WatchdogTimer) != kLxSuccess) return kWatchdogFailed;
    w.running.store(0);
  }
  w.dontLog.store(0);
  ClearPreTimeOutFlag();
  // A suspension lasts only while the watchdog runs; left in force, the BMC would stay silent to ARP until
  // software next drove the watchdog.
  WatchdogApplyRequestedARP(kWatchdogARPResume);
  return kWatchdogOk;
}

void WatchdogOnPowerStateChange(uint8_t change) {
  if (change == kPowerStateChangeOff || change == kPowerStateChangeResetDone) StopWatchdogTimer();
}

void ClearPreTimeOutFlag() { ClearSMSMessageFlag(kSMSFlagWatchdogPreTimeout); }

void SetWatchdogSenNumLUN(uint8_t sensorNumber, uint8_t lun) {
  G_u8WatchdogSenNum.store(sensorNumber);
  G_u8WatchdogSenLUN.store(lun);
}

void WatchdogRegisterCallbackFunction(WatchdogCallbackFunction function) { G_WatchdogCallback.store(function); }

uint32_t WatchdogActionValidation(uint8_t actions) {
  constexpr uint8_t kReservedBits = 0x0C;
  constexpr uint8_t kMaxActions = 0x2F;
  if (actions > kMaxActions || (actions & kReservedBits) != 0) return kWatchdogActionsInvalid;
  const uint8_t interrupt = actions >> 4;
  if (interrupt == kInterruptSMI && IsChassisCtrlSMISupport() == kChassisInterruptUnsupported)
    return kWatchdogActionsInvalid;
  if (interrupt == kInterruptNMI && IsChassisCtrlNMISupport() == kChassisInterruptUnsupported)
    return kWatchdogActionsInvalid;
  return kWatchdogActionsValid;
}

namespace {

constexpr size_t kReadingBytes = 4;
constexpr uint8_t kReadingByte3 = 0x0F;

// The Watchdog 2 sensor has no reading of its own: its states come only from the events above.
uint32_t WatchdogTwoSensorInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry*) { return 0; }
uint32_t WatchdogTwoSensorRead(uint16_t, uint16_t, uint32_t, uint16_t, uint32_t, uint8_t* reading) {
  if (reading == nullptr) return 0;
  const uint8_t bytes[kReadingBytes] = {0x00, 0x00, 0x00, kReadingByte3};
  for (size_t i = 0; i < kReadingBytes; ++i) reading[i] = bytes[i];
  return 0;
}

}  // namespace

const OnChipSensorAPI G_sONCHIP_Watchdog_IOSAPI = {WatchdogTwoSensorInit, WatchdogTwoSensorRead};
