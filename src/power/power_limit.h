// Power sampling, the power history and power limiting as the rest of the library sees them: the reading and
// limit records the DCMI and OEM power commands share, the functions behind them and the DCMI command
// handlers of power reading and power limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/power_limit.h"
#include "ipmistack/records.h"

// Statistics modes of a reading: over all data, or a rolling average over a period code.
inline constexpr uint8_t kPowerModeAllData = 1;
inline constexpr uint8_t kPowerModeRolling = 2;
// Rolling-average period code: bits 7-6 the unit (seconds, minutes, hours, days), bits 5-0 the count;
// 00h is the current reading.
inline constexpr uint8_t kPeriodCodeCurrent = 0x00;
inline constexpr uint8_t kPeriodUnitShift = 6;
inline constexpr uint8_t kPeriodCountMask = 0x3F;
inline constexpr size_t kMaxPeriodCodes = 16;

// Bit of the reading state: power measurement active.
inline constexpr uint16_t kPowerStateMeasuring = 0x40;

// Exception actions of the power-limit record.
inline constexpr uint8_t kLimitActionNone = 0x00;
inline constexpr uint8_t kLimitActionPowerOff = 0x01;
inline constexpr uint8_t kLimitActionOEMFirst = 0x02;
inline constexpr uint8_t kLimitActionOEMLast = 0x10;
inline constexpr uint8_t kLimitActionLogOnly = 0x11;

struct PowerReadingRequest {
  uint8_t mode;
  uint8_t attribute;  // the period code of a rolling average
};
struct PowerReading {
  uint8_t hookByte;
  uint16_t current;
  uint16_t minimum;
  uint16_t maximum;
  uint16_t average;
  uint32_t timestamp;  // IPMI time of the reading
  uint32_t period;     // statistics reporting period (ms, or the unit count of a rolling average)
  uint8_t state;       // kPowerStateMeasuring
};

// The power-limit record, kept in memory and, behind a checksum byte, in persistent storage.
struct PowerLimitData {
  uint8_t activation;  // 1 active
  uint8_t reserved;
  uint8_t exceptionAction;
  uint8_t reserved2;
  uint16_t limitWatts;
  uint16_t samplingPeriod;  // seconds
  uint32_t correctionMs;
  uint8_t periodCodes[kMaxPeriodCodes];
  uint32_t periodCodeCount;
};
static_assert(sizeof(PowerLimitData) == 32, "the power-limit record is 32 bytes on every target");
static_assert(offsetof(PowerLimitData, samplingPeriod) == 6 && offsetof(PowerLimitData, correctionMs) == 8 &&
                  offsetof(PowerLimitData, periodCodes) == 12 && offsetof(PowerLimitData, periodCodeCount) == 28,
              "the stored layout of the power-limit record");
inline constexpr uint16_t kPowerLimitPSBytes = 1 + sizeof(PowerLimitData);

// What a set of the limit carries.
struct PowerLimitSetRecord {
  uint8_t reserved;
  uint8_t exceptionAction;
  uint16_t limitWatts;
  uint32_t correctionMs;
  uint16_t samplingPeriod;
};
// What a read of the limit gives.
struct PowerLimitOut {
  uint8_t activation;
  uint8_t reserved;
  uint8_t exceptionAction;
  uint8_t unused1;
  uint16_t limitWatts;
  uint16_t unused2;
  uint32_t correctionMs;
  uint16_t samplingPeriod;
};

extern PowerLimitData G_PowerLimitData;
extern uint8_t G_u8PSSPMRID;

// Results of the reading and power-limit functions below (the record's save answers a PSResult).
inline constexpr uint32_t kSPMROk = 0;
inline constexpr uint32_t kSPMRFailed = 1;

// Readings: kSPMRFailed when the sampling store's lock could not be taken.
uint32_t SPMRGetPowerReading(const PowerReadingRequest* request, PowerReading* reading);
// Copies up to limit supported period codes; the number copied (0 for a null buffer).
uint32_t SPMRGetSupportAverageTime(uint8_t* buffer, uint32_t limit);
// kSPMRPeriodValid when the code is one of the stored period codes (empty ones included).
inline constexpr uint32_t kSPMRPeriodValid = 0;
inline constexpr uint32_t kSPMRPeriodInvalid = 1;
uint32_t IsValidPowerRollingTmPeriod(uint8_t code);
void SPMRGetPowerReadingMode(uint8_t out[2]);
void PowerGetPowerData();
void PowerAccumulatePowerData();

// The limit.
uint32_t SPMRIsPowerLimitSet();
uint32_t SPMRGetPowerLimit(const void* request, PowerLimitOut* out);
uint32_t SPMRSetPowerLimit(const PowerLimitSetRecord* record, uint8_t* completionCode);
uint32_t SPMRActiveDeactivePowerLimit(const uint8_t* activation, uint8_t* status);
uint32_t SPMRGetActDeactPowerLimitStatus(uint8_t* status);
uint32_t SPMRSavePowerLimitPS();
// Reset to default of the power limit (the OEM reset of all modules): the default record, saved, the limit
// no longer set, the period list rebuilt and the sampler re-timed.
void ResetSPMRToDefault();

// DCMI commands (rows of the DCMI table; Get Power Reading also of the master table).
uint8_t CmdDcmiGetPowerReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiGetPowerLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiSetPowerLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdDcmiActDeactPowerLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
