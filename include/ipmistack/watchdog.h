// What a host calls and supplies of the BMC watchdog: its start function, the record whose countdown it may
// preset, the hook that replaces the built-in actions, the actions check and the Watchdog 2 sensor's row.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"
#include "platform/device_table.h"

// The watchdog's state. Fields are read and written whole from the dispatcher, the timer thread and the
// event tasks, so each is atomic.
struct WatchdogTimerRecord {
  std::atomic<LxTimer*> timer;  // the "WatchdogTimer" OS timer once created
  std::atomic<uint32_t> running;
  std::atomic<uint32_t> dontStop;
  std::atomic<uint32_t> dontLog;
  std::atomic<uint8_t> timeoutAction;        // 0 none, 1 hard reset, 2 power down, 3 power cycle
  std::atomic<uint8_t> timerUse;             // 1-5; 0 only before the first Set
  std::atomic<uint8_t> preTimeoutInterrupt;  // 0 none, 1 SMI, 2 NMI, 3 messaging
  std::atomic<uint8_t> preTimeoutInterval;   // seconds
  std::atomic<uint8_t> expirationFlags;      // bit n: a countdown with timer use n expired
  std::atomic<uint16_t> initialCountdown;    // 100 ms units
};
extern "C" __attribute__((visibility("default"))) WatchdogTimerRecord G_sWatchdogTimer;

// Non-zero before WatchdogTimerInit: the start keeps the countdown preset in G_sWatchdogTimer.
extern "C" __attribute__((visibility("default"))) uint8_t G_u8WatchdogTimerOEMFlag;
// The don't-log flag as it was at the latest pre-timeout or expiry.
extern "C" __attribute__((visibility("default"))) std::atomic<uint8_t> G_u8DoNotLogFlag;

// Start function: kInitRowOk, or kInitRowFailed when a timer cannot be created.
IPMI_API uint8_t WatchdogTimerInit(void);

// The host's hook: event 0 a pre-timeout, 1 an expiry. Called after the sensor event, instead of the built-in
// interrupt or power action; its result is not used.
inline constexpr uint32_t kWatchdogHookPreTimeout = 0;
inline constexpr uint32_t kWatchdogHookExpiry = 1;
using WatchdogCallbackFunction = uint32_t (*)(uint32_t event, uint8_t preTimeoutInterrupt, uint8_t timeoutAction);
// A null function brings the built-in actions back.
IPMI_API void WatchdogRegisterCallbackFunction(WatchdogCallbackFunction function);

// Whether a Set Watchdog Timer actions byte can be carried out on this platform.
inline constexpr uint32_t kWatchdogActionsInvalid = 0;
inline constexpr uint32_t kWatchdogActionsValid = 1;
IPMI_API uint32_t WatchdogActionValidation(uint8_t actions);

// The Watchdog 2 sensor kept inside the BMC, a row of the host's sensor table.
extern "C" __attribute__((visibility("default"))) const OnChipSensorAPI G_sONCHIP_Watchdog_IOSAPI;
