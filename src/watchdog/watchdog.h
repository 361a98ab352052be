// The BMC watchdog inside the library: its commands, its stop, the pre-timeout flag, the Watchdog 2 sensor it
// reports through and the suspension of BMC-generated ARPs while it runs.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"
#include "ipmistack/watchdog.h"

// App (06h) commands.
uint8_t CmdResetWatchdogTimer(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetWatchdogTimer(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetWatchdogTimer(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// Results of the stop, of the ARP suspension and of the timeout's power requests.
inline constexpr uint32_t kWatchdogOk = 0;
inline constexpr uint32_t kWatchdogFailed = 1;

// Stops both timers and ends an ARP suspension; kWatchdogFailed when a timer cannot be deactivated. Safe on any
// thread that may wait for nothing (a stop-table row, the power manager).
uint32_t StopWatchdogTimer();
// The power manager's after-change callback: stops the watchdog on power off and hard reset.
void WatchdogOnPowerStateChange(uint8_t change);
// Clears SMS message flag 3 (watchdog pre-timeout).
void ClearPreTimeOutFlag();
// The Watchdog 2 sensor found in the SDRs.
void SetWatchdogSenNumLUN(uint8_t sensorNumber, uint8_t lun);

// Operations of WatchdogARPSuspendControl.
inline constexpr uint8_t kWatchdogARPResume = 0;
inline constexpr uint8_t kWatchdogARPSuspend = 1;
// Applies or ends the ARP suspension of a LAN device; kWatchdogOk when done or nothing to do, kWatchdogFailed
// on failure or for FFh.
uint32_t WatchdogARPSuspendControl(uint8_t devId, uint8_t operation);

// The expiry functions of the two OS timers, also run directly when a countdown leaves no time.
void WatchdogPreTimeoutInterrupt(uintptr_t input);
void WatchdogTimer(uintptr_t input);

// Countdown in ticks, and ticks from the start to the pre-timeout, as the latest Set or Reset computed them.
extern std::atomic<uint32_t> G_u32InitialTicks;
extern std::atomic<uint32_t> G_u32PreTimoutTicks;
extern std::atomic<uint8_t> G_u8TimerSetFlag;
extern LxTimer G_WatchdogTimer;
extern LxTimer G_PreTimeoutTimer;

// Recomputes both tick counts from the stored countdown and interval.
void WatchdogComputeTicks();
// Ends the ARP suspension of the device that the last Suspend BMC ARPs request named (op 0 or 1); kWatchdogOk
// when no LAN channel is named.
uint32_t WatchdogApplyRequestedARP(uint8_t operation);
