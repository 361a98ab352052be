// What the power manager's own files share: its timers, its hooks, the trace categories and the steps that
// the queued workers and the soft-shutdown cycle have in common.
#pragma once

#include <cstdint>
#include <optional>

#include "ipmistack/os.h"
#include "power/power_manager.h"

inline constexpr uint32_t kPwrLogFailure = 0x8000;  // rz_log category of queue failures
inline constexpr uint32_t kPwrLogAction = 0xC000;   // rz_log category of the workers' traces

inline constexpr uint32_t kPowerDevice = 0;
inline constexpr uint32_t kTicksPerSecond = 100;

extern LxTimer G_PwrMgrTimer;
extern LxTimer G_PowerCycleDelayTimer;
extern LxTimer G_PowerCycleSShutdownTimer;
extern LxTimer G_PwrOnTimerTimer;

// The veto hook: true when no hook is set or it lets the action go ahead. After-calls ignore the result.
bool PowerMgrHookAllows(uint32_t action);
void PowerMgrHookAfter(uint32_t action);
void SetPowerMgrActionHook(PowerMgrActionHookFn hook);

// True on the platform that the platform-identity test names.
bool PowerMgrIdentifiedPlatform();

// Switches the host on: through the chassis callback on the identified platform, else with the FPGA's
// power-on delay and the power device. Nothing when the identified platform has no callback to ask.
std::optional<uint32_t> PowerMgrSwitchHostOn();

// Called when the host is seen off: a soft-shutdown cycle waiting for that starts its pause.
void PowerCycleSShutdownHostOff();

// Called for every power off asked of the queue: during a queued cycle's pause it keeps the cycle from
// switching the host on again.
void PowerMgrNoteOffRequest();

// Tells the BMC's power-unit sensor, once the SDR initialization agent has handed it over, what happened.
inline constexpr uint16_t kPowerUnitEventPowerOff = 0x0100;
inline constexpr uint16_t kPowerUnitEventPowerCycle = 0x0200;
void ReportToPowerUnitSensor(uint16_t eventWord);

// Raises "event_ipmi_power_state_change" with the code.
void RaisePowerStateChangeEvent(uint8_t code);

// Stops a timer, gives it a new one-shot count and starts it; false when any of the three fails.
bool RestartOneShot(LxTimer& timer, uint32_t ticks);

// Registers the four power-change events and loads the counter files (the state-change and hours side).
bool PowerStateReportInit();
bool PowerOnHoursLoad();

// Expiry functions of the timers.
void PowerScanFunc(uintptr_t input);
void POHTimeOutFunc(uintptr_t input);
