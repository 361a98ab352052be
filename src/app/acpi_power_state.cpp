// Set and Get ACPI Power State: the host tells the controller its system and device power states, which the
// power manager keeps. The two bytes are taken one after the other, so a good system state is kept even when
// the device state that follows it is refused.
#include <algorithm>

#include "app/device_commands.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "power/power_manager.h"

namespace {

constexpr uint8_t kSetStateBit = 0x80;
constexpr uint8_t kStateMask = 0x7F;
constexpr uint8_t kNoChange = 0x7F;
constexpr uint8_t kResponseBytes = 2;

struct StateRange {
  uint8_t first;
  uint8_t last;
};
// S0/G0 to S4/S5 and the sleeping states, legacy on and off, unknown.
constexpr StateRange kSystemStates[] = {{0x00, 0x0A}, {0x20, 0x21}, {kACPIStateUnknown, kACPIStateUnknown}};
// D0 to D3, unknown.
constexpr StateRange kDeviceStates[] = {{0x00, 0x03}, {kACPIStateUnknown, kACPIStateUnknown}};

template <size_t N>
bool IsListed(const StateRange (&ranges)[N], uint8_t state) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [state](const StateRange& r) { return state >= r.first && state <= r.last; });
}

// true when the byte asks for nothing or names a listed state, which is then stored.
template <size_t N>
bool ApplyStateByte(uint8_t byte, const StateRange (&ranges)[N], void (*store)(uint8_t)) {
  const uint8_t state = byte & kStateMask;
  if ((byte & kSetStateBit) == 0 || state == kNoChange) return true;
  if (!IsListed(ranges, state)) return false;
  store(state);
  return true;
}

}  // namespace

uint8_t CmdSetACPIPowerState(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t systemByte = in.U8();
  const uint8_t deviceByte = in.U8();
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;

  if (!ApplyStateByte(systemByte, kSystemStates, SetACPISystemPowerState)) return kCcInvalidDataField;
  if (!ApplyStateByte(deviceByte, kDeviceStates, SetACPIDeivcePowerState)) return kCcInvalidDataField;
  return kCcOk;
}

uint8_t CmdGetACPIPowerState(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteWriter(respData, kResponseBytes)
      .U8(GetACPISystemPowerState() & kStateMask)
      .U8(GetACPIDevicePowerState() & kStateMask);
  *respLen = kResponseBytes;
  return kCcOk;
}
