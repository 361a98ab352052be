// The power manager inside the library: the request functions other modules call, the state they share with
// it (restart cause, cycle flags, power-cycle interval, ACPI states), the power-state poll and its after-change
// report, power-on hours and the reboot count.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/os.h"
#include "ipmistack/power.h"

// One message of "PwrMgrQueue". The queue carries 32-bit words, so the context and the callback travel as
// native words and the message is sized by sizeof: four words on the target.
using PwrMgrCompletionFn = void (*)(uint32_t sequence, uintptr_t context, uint32_t reserved);
struct PwrMgrRequest {
  uint32_t actionAndCause;  // bits 0-15 the action, bits 16-23 the restart cause
  uint32_t sequence;
  uintptr_t context;
  PwrMgrCompletionFn callback;
};
static_assert(sizeof(void*) != 4 || sizeof(PwrMgrRequest) == 16, "a power request is four words on the target");
static_assert(sizeof(PwrMgrRequest) % sizeof(uint32_t) == 0, "the queue counts its messages in 32-bit words");

// Request actions (the queue's own numbering, not the chassis control codes of the veto hook).
enum class PwrMgrAction : uint16_t { kOn = 0, kOff = 1, kCycle = 2, kHardReset = 3 };
inline constexpr uint32_t kPwrMgrQueueDepth = 16;

inline constexpr uint32_t PwrMgrRequestWord0(PwrMgrAction action, uint8_t cause) {
  return static_cast<uint32_t>(action) | static_cast<uint32_t>(cause) << 16;
}

// Results of the four request functions.
inline constexpr uint32_t kPwrMgrQueued = 0;
inline constexpr uint32_t kPwrMgrQueueRefused = 2;

// Request functions: they never wait, so any thread may call them, timer expiry functions too.
uint32_t SetSystemPowerOn();
uint32_t SetSystemPowerOff(uint8_t cause);
uint32_t SetSystemPowerCycle(uint8_t cause);
uint32_t SetSystemRestart(uint8_t cause);

// Restart causes (IPMI v2.0 Get System Restart Cause) and the flag bits of the stored byte.
enum RestartCause : uint8_t {
  kRestartCauseUnknown = 0,
  kRestartCauseChassisControl = 1,
  kRestartCauseResetButton = 2,
  kRestartCausePowerButton = 3,
  kRestartCauseWatchdog = 4,
  kRestartCauseOEM = 5,
  kRestartCauseAlwaysRestore = 6,
  kRestartCauseRestorePrevious = 7,
  kRestartCausePEFReset = 8,
  kRestartCausePEFPowerCycle = 9,
  kRestartCauseSoftReset = 10,
  kRestartCauseRTCWakeup = 11,
};
inline constexpr uint8_t kRestartMaskPowerAction = 0x80;  // recorded by a power action: stored flag bit 7
inline constexpr uint8_t kRestartMaskHardReset = 0x40;    // recorded before a hard reset: stored flag bit 6
inline constexpr uint8_t kRestartMaskHostUp = 0x01;       // mask bits 0-1 not both 0: bit 0 says the host is up
inline constexpr uint8_t kRestartMaskHostState = 0x03;
inline constexpr uint8_t kRestartCauseBits = 0x3F;

// Flags shared by the power manager, chassis control and the power-unit sensor.
extern std::atomic<uint8_t> G_u8PowerOff;
extern std::atomic<uint8_t> G_u8PowerCycle;
extern std::atomic<uint8_t> G_u8PowerCycleSShutdownFlag;
extern std::atomic<uint8_t> G_u8SystemPowerDownCause;
extern std::atomic<uint8_t> G_u8SystemRestartCause;

// Drops a pending soft-shutdown power cycle: both flags cleared, and its forced-off and power-on timers
// stopped so that a host started again afterwards is not switched off or on by the old cycle.
void CancelPowerCycleSShutdown();

// Taken once by whoever runs the one orderly stop of the process's life; created by PowerMgrInit.
extern LxSemaphore G_txSysStopSemaphore;

// Bits of the general-purpose events PowerMgrInit registers.
extern uint32_t G_au32PwrChangeEventID[4];
extern uint32_t G_au32PowerCycleSShutdownEventID;
extern uint32_t G_au32PowerCycleDelayEventID;

// The two low-speed event callbacks of the soft-shutdown cycle.
void PowerCycleDelayEvent();
void PowerCycleSShutdownEvent();

// A power off asked, with the host off, while a soft-shutdown power cycle keeps it off for its interval or has
// seen it go off and is about to: true when there was such a cycle, which then ends and leaves the host off.
bool EndPowerCycleSShutdownPause();
// True while a soft-shutdown power cycle switches the host back on after its pause.
bool PowerCycleSShutdownPoweringOn();
// True from the start of a soft-shutdown power cycle's pause until the host is seen on again.
bool PowerCycleSShutdownUnderway();

// True while a queued power cycle keeps the host off for its interval or switches it back on, from before it
// switches the host off until the host is seen on again. A power off asked in the pause wins: the cycle then
// leaves the host off instead of switching it on again; one asked later follows the cycle.
bool PowerCycleUnderway();

// Power-cycle interval in seconds; 0-6 are stored as 7. Returns the value stored.
uint8_t SetPowerCycleInterval(uint8_t seconds);
uint8_t GetPowerCycleInterval();

// Writes the FPGA's power-on-delay register, retrying a refusal; 0, or the HAL's last result.
int WriteFPGAPowerOnDelay(uint8_t value);

// ACPI power states the host reported (2Ah unknown until then).
inline constexpr uint8_t kACPIStateWorking = 0x00;
inline constexpr uint8_t kACPIStateS3 = 0x03;
inline constexpr uint8_t kACPIStateS4 = 0x04;
inline constexpr uint8_t kACPIStateSoftOff = 0x05;
inline constexpr uint8_t kACPIStateUnknown = 0x2A;
uint8_t GetACPISystemPowerState();
void SetACPISystemPowerState(uint8_t state);
uint8_t GetACPIDevicePowerState();
void SetACPIDeivcePowerState(uint8_t state);
uint8_t PwrMgrRawPwrStatusToACPI(uint8_t raw);

// Reads the host's power state (0 off, 1 on; anything else as the device gave it) and reports a change
// from the remembered state first; each change is reported once, whichever thread sees it.
inline constexpr uint8_t kHostPowerOff = 0;
inline constexpr uint8_t kHostPowerOn = 1;
uint8_t GetSystemPowerStatus();
// Hands a code to the callbacks (through the high-speed event task) and keeps the power-on timer.
void OnPowerStateChange(uint8_t code);
// The callback handed to the power driver.
void OnHWPowerStateChange(uint8_t state);

// Power-on hours: CalculatePOHValue(1) also stores and publishes them; GetPOHValue writes them as a u32.
uint32_t CalculatePOHValue(uint8_t save);
void GetPOHValue(uint32_t* out);
void PwrMgrIncRebootCount();

// Set by the SDR initialization agent when it hands over the BMC's power-unit sensor.
void SetPowerUnitSenNumLUN(uint8_t sensorNumber, uint8_t lun);

// The files, under the board's root.
inline constexpr const char* kPOHFilePath = "/flash/data0/oem_ps/POH.dat";
inline constexpr const char* kRebootCountFilePath = "/flash/data0/oem_ps/SysRebootCount.dat";
inline constexpr const char* kRestartCauseFilePath = "/.whitelist/var/restart_cause";
