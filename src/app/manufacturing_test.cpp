// Manufacturing Test On: the right access code puts the controller in manufacturing test mode until it
// restarts. The code is a setting of the host, never a constant of the library.
#include <algorithm>

#include "app/device_commands.h"
#include "core/services.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "pef/pef.h"

namespace {

bool MatchesAccessCode(std::span<const uint8_t> offered) {
  uint8_t code[kManufacturingCodeBytes] = {};
  if (RawGetDefault(0, kManufacturingCodeDefaultClass, kManufacturingCodeDefaultParameter, sizeof code, code) != 0) {
    return false;
  }
  // Every byte is looked at, so the time taken does not tell how much of the code was right.
  uint8_t difference = 0;
  for (size_t i = 0; i < sizeof code; ++i) difference |= static_cast<uint8_t>(code[i] ^ offered[i]);
  std::fill(std::begin(code), std::end(code), 0);
  return difference == 0;
}

}  // namespace

uint8_t CmdManufacturingTestOn(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  const std::span<const uint8_t> offered = MsgData(*request);
  if (offered.size() != kManufacturingCodeBytes) return kCcInvalidDataField;
  if (!MatchesAccessCode(offered)) return kCcInvalidDataField;

  SetManufacturingTestMode(1);
  // Only the run-time switch: the stored PEF configuration is what the controller starts with again.
  PEFSetEnable(0);
  return kCcOk;
}
