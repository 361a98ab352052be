// DCMI Get Power Limit, Set Power Limit and Activate/Deactivate Power Limit.
#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/storage.h"
#include "power/power_sampling_internal.h"

namespace {

// Unpacks the three requests, checks them and leaves the work to the power-limit record's
// functions. Each handler reads all its fields first and tests in.Ok() once afterwards, so a short
// request is refused before the record is touched. Set and activate also save the record before
// they answer. *respLen is cleared at the start, so a refusal carries no data.
constexpr uint8_t kGroupDcmi = 0xDC;
constexpr uint8_t kCcNoLimitSet = 0x80;  // also: a limit that is set but not active
constexpr uint8_t kActivate = 1;

uint8_t Answer(ByteWriter& out, uint8_t* respLen) {
  *respLen = static_cast<uint8_t>(out.Size());
  return out.Ok() ? kCcOk : kCcUnspecified;
}

}  // namespace

uint8_t CmdDcmiGetPowerLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint16_t reserved = in.U16Le();
  if (!in.Ok() || group != kGroupDcmi || reserved != 0) return kCcInvalidDataField;
  if (SPMRIsPowerLimitSet() == 0) return kCcNoLimitSet;

  PowerLimitOut limit{};
  // The raw request goes along for a command hook that may take over the read; the zeroed record
  // gives defined values for fields such a hook leaves alone.
  SPMRGetPowerLimit(MsgData(*request).data(), &limit);
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kGroupDcmi)
      .U16Le(0)
      .U8(limit.exceptionAction)
      .U16Le(limit.limitWatts)
      .U32Le(limit.correctionMs)
      .U16Le(0)
      .U16Le(limit.samplingPeriod);
  const uint8_t cc = Answer(out, respLen);
  if (cc != kCcOk) return cc;
  // 80h here differs from the one above: the limit's values are already in the response, and the
  // code adds that the limit is not active.
  return limit.activation == kActivate ? kCcOk : kCcNoLimitSet;
}

uint8_t CmdDcmiSetPowerLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint32_t reserved = in.U24Le();
  const uint8_t action = in.U8();
  const uint16_t limit = in.U16Le();
  const uint32_t correction = in.U32Le();
  const uint16_t reserved2 = in.U16Le();
  const uint16_t period = in.U16Le();
  if (!in.Ok() || group != kGroupDcmi || reserved != 0 || reserved2 != 0 || action > kLimitActionLogOnly) {
    return kCcInvalidDataField;
  }
  const PowerLimitSetRecord record{.reserved = 0,
                                   .exceptionAction = action,
                                   .limitWatts = limit,
                                   .correctionMs = correction,
                                   .samplingPeriod = period};
  uint8_t cc = kCcOk;
  // The verdict comes back in cc; the return value is kSPMROk even for a refused set.
  SPMRSetPowerLimit(&record, &cc);
  // The record is saved whatever the outcome, as a refused set leaves it unchanged.
  if (SPMRSavePowerLimitPS() != kPSOk) return kCcUnspecified;
  // Tested after the save, so a failed save hides the code that the set gave.
  if (cc != kCcOk) return cc;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kGroupDcmi);
  return Answer(out, respLen);
}

uint8_t CmdDcmiActDeactPowerLimit(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint8_t activation = in.U8();
  const uint16_t reserved = in.U16Le();
  if (!in.Ok() || group != kGroupDcmi || activation > kActivate || reserved != 0) return kCcInvalidDataField;
  // There must be a limit before it can be switched, in either direction.
  if (SPMRIsPowerLimitSet() == 0) return kCcNotSupportedInPresentState;
  uint8_t status = 0;
  SPMRActiveDeactivePowerLimit(&activation, &status);
  // Activation is part of the stored record, so without this save a reload would bring back the
  // earlier state.
  if (SPMRSavePowerLimitPS() != kPSOk) return kCcUnspecified;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kGroupDcmi);
  return Answer(out, respLen);
}
