// What the chassis module's own files share: the persistent chassis record, the control and power-off-delay
// events, the two timers, the boot options store and the texts its failures are logged with.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/os.h"
#include "ipmistack/storage.h"

// The persistent chassis record, byte-exact in NVRAM.
struct ChassisRecord {
  uint8_t capabilities;  // bit 0 intrusion sensor, bit 1 front panel lockout
  uint8_t fruDeviceAddress;
  uint8_t sdrDeviceAddress;
  uint8_t selDeviceAddress;
  uint8_t smDeviceAddress;
  uint8_t bridgeDeviceAddress;
  uint8_t powerCycleInterval;  // seconds
  uint8_t bootFlagsData2;      // copy of boot-flags data byte 2
};
static_assert(sizeof(ChassisRecord) == 8, "the chassis record is 8 bytes in NVRAM");

inline constexpr uint8_t kChassisCapabilityIntrusion = 0x01;
inline constexpr uint8_t kChassisCapabilityValidBits = 0x03;
inline constexpr uint8_t kDefaultPowerCycleInterval = 7;

extern uint8_t G_u8PSChassisID;
// A copy of the record, taken under the record's lock.
ChassisRecord ChassisRecordGet();
// Changes the record under its lock and writes it whole; the write's result. A change that could not be
// written is taken back, so that what the record says now is what a restart brings.
PSResult ChassisRecordUpdate(void (*change)(ChassisRecord&, const void*), const void* context);
// Loads the record, or fills the defaults and writes them when it cannot be loaded.
void ChassisRecordLoad();
void ChassisRecordSetIntrusionBit(bool present);

// Control events of the low-speed group, indexed like kChassisCtrlEvent...
inline constexpr uint8_t kChassisCtrlEventPowerDown = 0;
inline constexpr uint8_t kChassisCtrlEventPowerUp = 1;
inline constexpr uint8_t kChassisCtrlEventPowerCycle = 2;
inline constexpr uint8_t kChassisCtrlEventHardReset = 3;
inline constexpr uint8_t kChassisCtrlEventDiagInterrupt = 4;
inline constexpr uint8_t kChassisCtrlEventSoftShutdown = 5;
inline constexpr uint8_t kChassisCtrlEvents = 6;
inline constexpr uint32_t kChassisEventGroup = 1;  // the low-speed group

extern std::atomic<uint32_t> G_au32ChassisCtrlEventID[kChassisCtrlEvents];
extern std::atomic<uint32_t> G_au32PowerOffDelayEventID;
// Results of raising a control event; ChassisPowerAction hands them to the host as they are.
inline constexpr uint32_t kChassisEventRaised = 0;
inline constexpr uint32_t kChassisEventNotRaised = 1;
uint32_t ChassisRaiseControlEvent(uint8_t index);
void ChassisRegisterControlEvents();
void PowerOffDelayRegisterEvent();

extern LxTimer G_BootOptionTimer;
extern LxTimer G_PowerOffDelayTimer;
inline constexpr uint32_t kBootOptionTimerTicks = 6000;
inline constexpr uint32_t kPowerOffDelayTimerTicks = 3000;
inline constexpr uint32_t kChassisTicksPerSecond = 100;
void ChassisCreateTimers();
void PowerOffDelayTimeoutFunc(uintptr_t input);
// Expiry of "BootOptionTimer": withdraws the boot-flags valid bit unless the clearing byte forbids it.
void ClearValidBitTimerFunc(uintptr_t input);

// Boot options, kept in memory only.
void BootOptionsClear();
// Clears the boot-flags valid bit (data 1 bit 7).
void BootOptionsClearValidBit();
uint8_t BootOptionsValidBitClearing();
// A set-in-progress state of 1 returns to 0 (set complete).
void BootOptionsEndSetInProgress();

inline constexpr const char* kTimerFailureText = "Something worng about Timer,including create/get/set Timer\n";
inline constexpr const char* kUnspecifiedErrorText = "Unspecified Error Code\n";
