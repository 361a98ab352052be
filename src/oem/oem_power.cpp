// OEM sub-commands of the power limit: activation, reading, get and set, over the same power-limit functions
// as the DCMI commands, with the OEM command set's own field order.
#include "core/byte_io.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/storage.h"
#include "oem/oem_commands.h"
#include "power/power_limit.h"

namespace {

constexpr uint8_t kDeactivate = 0;
constexpr uint8_t kActivate = 1;
constexpr uint8_t kCcNoLimitSet = 0x80;
constexpr uint8_t kMaxRollingAttribute = 4;
constexpr uint8_t kRollingPeriodCodes[kMaxRollingAttribute + 1] = {0x00, 0x01, 0xC1, 0xC3, 0xC7};
constexpr uint8_t kPowerReadingBytes = 17;
constexpr uint8_t kPowerLimitBytes = 11;

bool Refuse(uint8_t* code, uint8_t cc) {
  *code = cc;
  return false;
}

bool Answered(const ByteWriter& out, uint8_t* respLen, uint8_t* code) {
  if (!out.Ok()) return false;
  *respLen = static_cast<uint8_t>(out.Size());
  *code = kCcOk;
  return true;
}

// The period code of a valid reading request, or nothing.
bool PeriodCodeOf(uint8_t mode, uint8_t attribute, uint8_t* periodCode) {
  if (mode == kPowerModeAllData && attribute == 0) {
    *periodCode = kPeriodCodeCurrent;
    return true;
  }
  if (G_u32DcmiInitMode == kDcmiModeOff || mode != kPowerModeRolling || attribute > kMaxRollingAttribute) return false;
  *periodCode = kRollingPeriodCodes[attribute];
  return true;
}

}  // namespace

bool CmdPwmrGetActivateStatus(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  uint8_t status = 0;
  if (SPMRGetActDeactPowerLimitStatus(&status) != kSPMROk) return false;
  respData[0] = status;
  *respLen = 1;
  *code = kCcOk;
  return true;
}

bool CmdPwmrActivateDeactivate(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                               uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t activation = in.U8();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  if (activation != kDeactivate && activation != kActivate) return Refuse(code, kCcInvalidDataField);
  // Activating the never-set default record (0 W) would act on the host at the next sample.
  if (activation == kActivate && SPMRIsPowerLimitSet() == 0 && G_PowerLimitData.limitWatts == 0) {
    return Refuse(code, kCcNotSupportedInPresentState);
  }
  uint8_t status = 0;
  if (SPMRActiveDeactivePowerLimit(&activation, &status) != kSPMROk || SPMRSavePowerLimitPS() != kPSOk) return false;
  respData[0] = status;
  *respLen = 1;
  *code = kCcOk;
  return true;
}

bool CmdPwmrGetPowerReading(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                            uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t mode = in.U8();
  const uint8_t attribute = in.U8();
  const uint16_t reserved = in.U16Le();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  uint8_t periodCode = 0;
  if (reserved != 0 || !PeriodCodeOf(mode, attribute, &periodCode)) return Refuse(code, kCcInvalidDataField);
  const PowerReadingRequest request{.mode = mode, .attribute = periodCode};
  PowerReading reading{};
  if (SPMRGetPowerReading(&request, &reading) != kSPMROk) return false;
  ByteWriter out(respData, kPowerReadingBytes);
  out.U16Le(reading.current)
      .U16Le(reading.minimum)
      .U16Le(reading.maximum)
      .U16Le(reading.average)
      .U32Le(reading.timestamp)
      .U32Le(reading.period)
      .U8(reading.state);
  return Answered(out, respLen, code);
}

bool CmdPwmrGetPowerLimit(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                          uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint32_t reserved = in.U32Le();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  if (reserved != 0) return Refuse(code, kCcInvalidDataField);
  if (SPMRIsPowerLimitSet() == 0) return Refuse(code, kCcNoLimitSet);
  PowerLimitOut limit{};
  if (SPMRGetPowerLimit(data, &limit) != kSPMROk) return false;
  ByteWriter out(respData, kPowerLimitBytes);
  out.U8(limit.exceptionAction).U16Le(limit.limitWatts).U32Le(limit.correctionMs).U16Le(0).U16Le(limit.samplingPeriod);
  return Answered(out, respLen, code);
}

bool CmdPwmrSetPowerLimit(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t*, uint8_t*, uint8_t* code) {
  ByteReader in(data, dataLen);
  PowerLimitSetRecord record{};
  record.exceptionAction = in.U8();
  record.limitWatts = in.U16Le();
  record.correctionMs = in.U32Le();
  const uint16_t reserved = in.U16Le();
  record.samplingPeriod = in.U16Le();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  if (record.exceptionAction < kLimitActionPowerOff || record.exceptionAction > kLimitActionLogOnly || reserved != 0) {
    return Refuse(code, kCcInvalidDataField);
  }
  uint8_t cc = kCcOk;
  if (SPMRSetPowerLimit(&record, &cc) != kSPMROk || SPMRSavePowerLimitPS() != kPSOk) return false;
  return Refuse(code, cc);
}
