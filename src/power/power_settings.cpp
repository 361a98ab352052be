// The power manager's small settings and shared flags: the power-cycle interval, the ACPI power states the
// host reports, the cycle flags, and the power-unit sensor kept inside the BMC.
#include <atomic>

#include "platform/sensor_manager.h"
#include "power/power_internal.h"

namespace {

constexpr uint8_t kMinPowerCycleSeconds = 7;
constexpr uint8_t kRawPowerOff = 0;
constexpr uint8_t kRawPowerOn = 1;

std::atomic<uint8_t> G_u8PowerCycleTime{kMinPowerCycleSeconds};
std::atomic<uint8_t> S_u8ACPISystemPowerState{kACPIStateUnknown};
std::atomic<uint8_t> S_u8ACPIDevicePowerState{kACPIStateUnknown};

std::atomic<uint8_t> G_u8PowerUnitSenNum{0};
std::atomic<uint8_t> G_u8PowerUnitSenLUN{0};
// Until the init agent hands the sensor over there is no slot to report to.
std::atomic<bool> S_bPowerUnitSenPresent{false};

// Reading bytes of an on-chip sensor: flags, reading, state bits 0-7.
constexpr uint8_t kReadingFlags = 0;
constexpr uint8_t kReadingValue = 1;
constexpr uint8_t kReadingStates = 2;
constexpr uint8_t kStatePowerOffAsserted = 0x01;

uint32_t PowerUnitSensorInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry*) { return 0; }

uint32_t PowerUnitSensorRead(uint16_t, uint16_t, uint32_t, uint16_t, uint32_t, uint8_t* reading) {
  if (reading == nullptr) return 0;
  const bool off = GetSystemPowerStatus() == kHostPowerOff && G_u8PowerCycle.load() == 0;
  reading[kReadingFlags] = 0;
  reading[kReadingValue] = 0;
  reading[kReadingStates] = off ? kStatePowerOffAsserted : 0;
  return 0;
}

}  // namespace

std::atomic<uint8_t> G_u8PowerOff{0};
std::atomic<uint8_t> G_u8PowerCycle{0};
std::atomic<uint8_t> G_u8PowerCycleSShutdownFlag{0};
std::atomic<uint8_t> G_u8SystemPowerDownCause{0};

const OnChipSensorAPI G_sONCHIP_PowerUnit_IOSAPI = {PowerUnitSensorInit, PowerUnitSensorRead};

uint8_t SetPowerCycleInterval(uint8_t seconds) {
  const uint8_t stored = seconds < kMinPowerCycleSeconds ? kMinPowerCycleSeconds : seconds;
  G_u8PowerCycleTime.store(stored);
  return stored;
}

uint8_t GetPowerCycleInterval() { return G_u8PowerCycleTime.load(); }

uint8_t GetACPISystemPowerState() { return S_u8ACPISystemPowerState.load(); }
void SetACPISystemPowerState(uint8_t state) { S_u8ACPISystemPowerState.store(state); }
uint8_t GetACPIDevicePowerState() { return S_u8ACPIDevicePowerState.load(); }
void SetACPIDeivcePowerState(uint8_t state) { S_u8ACPIDevicePowerState.store(state); }

uint8_t PwrMgrRawPwrStatusToACPI(uint8_t raw) {
  if (raw == kRawPowerOn) return kACPIStateWorking;
  if (raw != kRawPowerOff) return kACPIStateUnknown;
  const uint8_t reported = GetACPISystemPowerState();
  return reported == kACPIStateS3 || reported == kACPIStateS4 ? reported : kACPIStateSoftOff;
}

void SetPowerUnitSenNumLUN(uint8_t sensorNumber, uint8_t lun) {
  G_u8PowerUnitSenNum.store(sensorNumber);
  G_u8PowerUnitSenLUN.store(lun);
  S_bPowerUnitSenPresent.store(true);
}

void ReportPowerUnitEvent(uint16_t eventWord) {
  if (!S_bPowerUnitSenPresent.load()) return;
  const uint16_t slot = SenMgrSensorNumToSlotIndex(G_u8PowerUnitSenNum.load(), G_u8PowerUnitSenLUN.load());
  if (slot == kSenMgrNoSlot) return;
  // The word goes as it lies in memory, least significant byte first: 0100h reaches the manager as the
  // offset mask 0001h (power off), 0200h as 0002h (power cycle).
  const uint8_t eventData[2] = {static_cast<uint8_t>(eventWord), static_cast<uint8_t>(eventWord >> 8)};
  SenMgrMain(slot, eventData);
}
