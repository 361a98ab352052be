// Chassis Control: the command's own checks (control byte, command firewall, SMM mode) before the control
// is carried out, then the requested power state published and reported to the rest of the firmware.
#include <cstring>

#include "channel/framework.h"
#include "chassis/chassis.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/utils.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "platform/config_framework.h"
#include "platform/platform_services.h"

namespace {

constexpr uint16_t kChassisControlKey = 0x0002;
constexpr uint8_t kControlReservedBits = 0xF0;
constexpr uint32_t kSWEPowerFunctions = 15;
constexpr const char* kVirtualKCSIdentity = "IPMIVKCS";

// The power state published for each control code.
struct RequestedState {
  uint8_t code;
  uint32_t state;
};
constexpr RequestedState kRequestedStates[] = {
    {kChassisCtrlPowerDown, 8},          {kChassisCtrlPowerUp, 2},        {kChassisCtrlPowerCycle, 5},
    {kChassisCtrlHardReset, 6},          {kChassisCtrlDiagInterrupt, 11}, {kChassisCtrlSoftShutdown, 12},
    {kChassisCtrlSoftShutdownCycle, 15},
};

// SMM mode refuses every control; the risky-event marker is turned over as a record of the attempt.
bool RefusedInSMMMode() {
  uint8_t smm = 0;
  if (yvo_config_get_bool("smm_mode_flag", &smm) == 0 || smm == 0) return false;
  uint8_t risky = 0;
  yvo_config_get_bool("smm_risky_event", &risky);
  yvo_config_set_bool("smm_risky_event", risky == 0 ? 1 : 0, 0);
  return true;
}

void PublishAndReport(uint8_t handle, uint8_t code) {
  char identity[kChannelUserIdBytes] = {};
  if (GetChannelUserID(handle, identity) != kChannelUserIdOk) {
    LOG_TRACE(kLogSyslog, kLogError, "Generate SWE_15_POWER_FUNCTIONS fail!!\n");
    return;
  }
  if (std::strncmp(identity, kVirtualKCSIdentity, sizeof identity) == 0) return;
  for (const RequestedState& row : kRequestedStates) {
    if (row.code == code) yvo_config_set_int("requested_pwr_state", row.state, 1);
  }
  if (sw_msg_dispatcher(kSWEPowerFunctions, identity, sizeof identity) != 0) {
    LOG_TRACE(kLogSyslog, kLogError, "Generate SWE_15_POWER_FUNCTIONS fail!!\n");
  }
}

}  // namespace

uint8_t CmdChassisControl(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t code = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if ((code & kControlReservedBits) != 0) return kCcInvalidDataField;

  // Power down stays possible whatever the firewall says.
  const uint8_t channel = ChannelHandleToChannelID(request->SrcChn);
  if (code != kChassisCtrlPowerDown && FirewallGetSubFnEnable(channel, kChassisControlKey, code) == kFirewallDisabled) {
    return kCcSubFunctionDisabled;
  }
  if (RefusedInSMMMode()) return kCcNotSupportedInPresentState;

  const uint8_t result = ChassisControlImp(code);
  if (result != kCcOk) return result;
  PublishAndReport(request->SrcChn, code);
  return kCcOk;
}
