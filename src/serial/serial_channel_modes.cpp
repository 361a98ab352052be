// What changes a serial channel while it runs: a new connection mode, a new inactivity time-out, and a host
// power change, after which the volatile access settings and the mux position are put back.
#include <sched.h>

#include "channel/framework.h"
#include "channel/log_texts.h"
#include "chassis/chassis.h"
#include "core/deferred.h"
#include "core/log.h"
#include "hal/device_rows.h"
#include "ipmistack/hal.h"
#include "ipmistack/power.h"
#include "power/power_manager.h"
#include "serial/serial_channel_internal.h"
#include "serial/serial_config.h"
#include "serial/serial_mux_glue.h"

namespace {

constexpr uint32_t kGPEventGroupLoSpeed = 1;
constexpr uint8_t kSessionTerminationTimeout = 0x02;
constexpr uint8_t kInactivityTimeoutMask = 0x0F;
constexpr uint8_t kRestartCauseMask = 0x3F;
constexpr uint8_t kCauseChassisControl = 1;
constexpr uint8_t kDefaultClassSerial = 2;
constexpr uint8_t kDefaultPowerOffToBmc = 0xC2;

std::atomic<uint8_t> S_u8PowerChangeCode{0};
std::atomic<uint32_t> S_u32PowerChangeBit{0};
PowerMgrAfterStateChangeCB SerPowerChangeService{SerChannelOnPowerStateChange, nullptr};

template <typename Fn>
void ForEachInstance(Fn fn) {
  for (uint8_t port = 0; port < G_u8SerInstCnt; ++port) {
    SerChannelInst* instance = SerGetInstanceByDevID(port);
    if (instance != nullptr && instance->channelId != kSerNoDevice) fn(*instance, port);
  }
}

uint8_t AccessMode(const SerChannelInst& instance) { return instance.session.accessByte & kSerAccessModeMask; }

// Code 0 or 3: the shared ports whose channel is in use go to the BMC, as the board's defaults ask.
void ToBmcAfterPowerDown() {
  for (uint8_t port = 0; port < G_u8SerInstCnt; ++port) {
    SerChannelInst* instance = SerGetInstanceByDevID(port);
    if (instance == nullptr || instance->channelId == kSerNoDevice) continue;
    uint8_t wanted = 1;
    if (RawGetDefault(port, kDefaultClassSerial, kDefaultPowerOffToBmc, 1, &wanted) != kRawOk) wanted = 1;
    if (wanted == 0) return;
    if (SerIsPortSharing(instance) != 0 && AccessMode(*instance) != kSerAccessModeDisabled &&
        instance->muxPosition != kMuxPositionBmc) {
      SerForceSetMux(port, kMuxPositionBmc);
    }
  }
}

// A change a Chassis Control command caused keeps the mux blocks that came with it.
bool CausedByChassisControl(uint8_t code) {
  const bool restartByCommand = (G_u8SystemRestartCause.load() & kRestartCauseMask) == kCauseChassisControl;
  switch (code) {
    case kPowerStateChangeOff:
      return G_u8SystemPowerDownCause.load() == kCauseChassisControl;
    case kPowerStateChangeOn:
      return G_u8PowerOnCmdIssued.load() == 1 || restartByCommand;
    case kPowerStateChangeCycleDone:
    case kPowerStateChangeResetDone:
      return restartByCommand;
    default:
      return false;
  }
}

}  // namespace

uint32_t SerResetMode(SerChannelInst* instance, uint8_t connectionMode) {
  if (instance == nullptr) return kSerFailed;
  SingleSessCtrlCloseSession(instance->channelId);
  const SerChannelServiceFuncTable* table = SerModeTableOf(connectionMode);
  if (table == nullptr) return kSerFailed;
  instance->modeOps = *table;
  if (instance->modeOps.Activate(instance->channelId) != kSerOk) {
    DisableChannel(instance->channelId);
    LogTrace(kLogSyslog, kLogError, __FILE__, "SerResetMode", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextUnspecifiedError));
    return kSerFailed;
  }
  const uint8_t port = static_cast<uint8_t>(SerGetDevIDByInstance(instance));
  const uint32_t uartMode = connectionMode == kSerModeBasic ? kSerUartModeBasic : kSerUartModeTerminal;
  // While SOL holds the line, or before the mux is set, the driver must not be enabled here.
  if (instance->muxPosition > kMuxPositionBmc) return RawSerSetMode(port, uartMode) == kRawOk ? kSerOk : kSerFailed;
  if (RawSerDisable(port) != kRawOk || RawSerSetMode(port, uartMode) != kRawOk || RawSerEnable(port) != kRawOk)
    return kSerFailed;
  return kSerOk;
}

void SerResetSessTimeout(SerChannelInst* instance, uint32_t start) {
  if (instance == nullptr || instance->config == nullptr) return;
  const SerNVConfig& config = *instance->config;
  uint8_t timeout = 0;
  if ((config.sessionTermination & kSessionTerminationTimeout) != 0)
    timeout = config.inactivityTimeout & kInactivityTimeoutMask;
  // A person typing with line editing is not timed out.
  const bool editing = (config.connectionMode & kSerModeMask) == kSerModeTerminal &&
                       (instance->terminalConfig[0] & kTermCfgLineEdit) != 0;
  if (editing) timeout = 0;
  SingleSessSetInactTimeoutValue(instance->channelId, timeout);
  SingleSessAPIResetAndActTimer(instance->channelId, start);
}

void SerChannelOnPowerStateChange(uint8_t code) {
  S_u8PowerChangeCode = code;
  SetGPTaskEvent(S_u32PowerChangeBit.load(), kGPEventGroupLoSpeed);
}

void SerChannelPowerChangeImp(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  ForEachInstance([](SerChannelInst& instance, uint8_t) {
    while (LockChannel(instance.channelId, 1) == 0) sched_yield();
  });
  const uint8_t code = S_u8PowerChangeCode.load();
  ForEachInstance([](SerChannelInst& instance, uint8_t) {
    instance.setInProgress = 0;
    instance.session.accessByte = instance.config->channelAccess;
    instance.session.volatilePrivilegeLimit = instance.config->privilegeLimit;
    SingleSessSetChnlPrivLimit(instance.channelId, instance.config->privilegeLimit);
  });
  if (code == kPowerStateChangeOff || code == kPowerStateChangeResetDone) ToBmcAfterPowerDown();
  if (code >= kPowerStateChangeOn && code <= kPowerStateChangeResetDone) {
    ForEachInstance([](SerChannelInst& instance, uint8_t port) {
      if (AccessMode(instance) == kSerAccessModeDisabled && instance.muxPosition != kMuxPositionSystem)
        SerForceSetMux(port, kMuxPositionSystem);
    });
  }
  if (!CausedByChassisControl(code)) {
    ForEachInstance([](SerChannelInst& instance, uint8_t) {
      instance.muxBlockFlags &= static_cast<uint8_t>(~(kSerMuxBlockToSystem | kSerMuxBlockToBmc));
    });
  }
  ForEachInstance([](SerChannelInst& instance, uint8_t) { UnlockChannel(instance.channelId); });
}

bool SerRegisterPowerChange() {
  static const GPEventEntry kPowerChangeEntry{kGPEventPersistent, SerChannelPowerChangeImp};
  const int32_t bit = RegisterGPEvent(&kPowerChangeEntry, kGPEventGroupLoSpeed);
  if (bit != kGPEventRegisterFailed) S_u32PowerChangeBit = static_cast<uint32_t>(bit);
  PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&SerPowerChangeService));
  return true;
}
