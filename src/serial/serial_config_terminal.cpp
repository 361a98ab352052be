// The terminal-mode configuration of a port as the UART applies it, and the reset of every serial channel to
// its defaults.
#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/log.h"
#include "ipmistack/hal.h"
#include "ipmistack/os.h"
#include "serial/serial_channel.h"
#include "serial/serial_config_internal.h"
#include "serial/serial_mux_glue.h"
#include "serial/single_session.h"

namespace {

constexpr uint8_t kUartModeBasic = 1;
constexpr uint8_t kUartModeTerminal = 2;
constexpr uint8_t kTerminalConfigBytes = 2;

uint32_t LineEdit(const uint8_t* c) { return (c[0] & kTermCfgLineEdit) != 0 ? 1 : 0; }
uint32_t DelCtrl(const uint8_t* c) { return (c[0] & kTermCfgDelCtrlMask) >> kTermCfgDelCtrlShift; }
uint32_t Echo(const uint8_t* c) { return (c[0] & kTermCfgEcho) != 0 ? 1 : 0; }
uint32_t OutputNewline(const uint8_t* c) { return c[1] >> kTermCfgOutputNewlineShift; }
uint32_t InputNewline(const uint8_t* c) { return c[1] & kTermCfgInputNewlineMask; }

// One terminal setting: how it is read from the two bytes and the UART call that applies it.
struct TerminalSetting {
  uint32_t (*read)(const uint8_t* config);
  uint32_t (*apply)(uint8_t port, uint32_t value);
};
constexpr TerminalSetting kTerminalSettings[] = {
    {LineEdit, RawSerSetLineEdit},           {DelCtrl, RawSerSetDelCtrl},           {Echo, RawSerSetEcho},
    {OutputNewline, RawSerSetOutputNewline}, {InputNewline, RawSerSetInputNewline},
};

void CopyTerminal(SerChannelInst* instance, const uint8_t data[2]) {
  instance->terminalConfig[0] = data[0];
  instance->terminalConfig[1] = data[1];
}

void LogResetFailure() {
  LogTrace(kLogSyslog, kLogError, __FILE__, "SerResetSingleChannel", static_cast<int16_t>(__LINE__),
           LogFormat("%s", kTextUnspecifiedError));
}

// One channel after its record was reset: line settings, terminal configuration, mode, access, routing, mux.
void SerResetSingleChannel(SerChannelInst* instance) {
  const uint8_t port = SerPortOf(instance);
  const SerNVConfig& record = *instance->config;
  RawSerSetBaudRate(port, record.bitRate & kSerBitRateMask);
  RawSerSetFlowControl(port, record.flowControl >> kSerFlowShift);
  SerCmdSetTerminalVolatileConfig(instance, kTerminalConfigBytes, record.terminalConfig);
  const uint8_t mode = record.connectionMode & kSerModeMask;
  if (mode == kSerModeBasic) {
    instance->modeOps = G_aSerChannelBServiceFuncTable;
    RawSerSetMode(port, kUartModeBasic);
  } else if (mode == kSerModeTerminal) {
    instance->modeOps = G_aSerChannelTServiceFuncTable;
    RawSerSetMode(port, kUartModeTerminal);
  } else {
    DisableChannel(instance->channelId);
    LogResetFailure();
    return;
  }
  if (instance->modeOps.Activate(instance->channelId) != kSerOk) {
    DisableChannel(instance->channelId);
    LogResetFailure();
    return;
  }
  instance->session.accessByte = record.channelAccess;
  instance->session.volatilePrivilegeLimit = record.privilegeLimit;
  SingleSessSetChnlPrivLimit(instance->channelId, record.privilegeLimit);
  RawSetParam51Mux(port, record.param51[1] & 0x0F, record.param51[2] & 0x0F);
  SerResetMux(instance);
}

}  // namespace

void SerCmdInitTerminalVolatileConfig(SerChannelInst* instance, uint8_t length, const uint8_t data[2]) {
  if (instance == nullptr || data == nullptr || length < kTerminalConfigBytes) return;
  const uint8_t port = SerPortOf(instance);
  for (const TerminalSetting& setting : kTerminalSettings) setting.apply(port, setting.read(data));
  CopyTerminal(instance, data);
}

void SerCmdSetTerminalVolatileConfig(SerChannelInst* instance, uint8_t length, const uint8_t data[2]) {
  if (instance == nullptr || data == nullptr || length < kTerminalConfigBytes) return;
  const uint8_t port = SerPortOf(instance);
  const uint8_t* current = instance->terminalConfig;
  for (const TerminalSetting& setting : kTerminalSettings) {
    const uint32_t value = setting.read(data);
    if (value != setting.read(current)) setting.apply(port, value);
  }
  const bool lineEditChanged = LineEdit(data) != LineEdit(current);
  CopyTerminal(instance, data);
  // Terminal mode with line editing has no inactivity time-out: a change of it restarts the time-out's rule.
  if (lineEditChanged) SerResetSessTimeout(instance, 1);
}

void ResetSerChannelToDefault() {
  const uint8_t ports = G_u8SerInstCnt;
  if (ports == 0 || G_au8SerConfig == nullptr || SerGetInstanceByDevID(0) == nullptr) return;
  // Every channel stays locked from the close of its session to the end, so that no request runs between.
  for (uint8_t port = 0; port < ports; ++port) {
    const uint8_t channelId = SerGetInstanceByDevID(port)->channelId;
    while (LockChannel(channelId, 1) == 0 && IsChannelExist(channelId) != 0) _lx_ThreadRelinquish();
    SingleSessCtrlCloseSession(channelId);
  }
  {
    const std::lock_guard<std::mutex> area(SerConfigAreaLock());
    SerFillAllDefaults();
    SerConfigWriteAll();
  }
  for (uint8_t port = 0; port < ports; ++port) SerResetSingleChannel(SerGetInstanceByDevID(port));
  for (uint8_t port = 0; port < ports; ++port) UnlockChannel(SerGetInstanceByDevID(port)->channelId);
}
