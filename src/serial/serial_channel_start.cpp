// The start of each serial port: its mux service registration, ping timer, single session, buffered output,
// firewall service and UART driver, its line settings and connection mode, and its volatile access settings.
#include <sched.h>

#include <array>

#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "hal/device_rows.h"
#include "ipmistack/firewall.h"
#include "ipmistack/hal.h"
#include "serial/serial_channel_internal.h"
#include "serial/serial_config.h"
#include "serial/serial_mux.h"
#include "serial/serial_mux_glue.h"
#include "serial/terminal.h"

const SerChannelServiceFuncTable G_aSerChannelTServiceFuncTable = {SerTChannelActivate, SerTChannelEncode,
                                                                   SerTChannelReceiveMsg};

namespace {

constexpr uint8_t kFlowControlShift = 6;
constexpr uint8_t kBitRateMask = 0x0F;
constexpr uint8_t kParam51RoutingMask = 0x0F;
constexpr uint8_t kTerminalConfigBytes = 2;

// A node sits in one port's list, so each mux port gets its own; all carry the one callback, whose address is
// the channel's handle with the mux service.
std::array<SerialMuxServiceNode, kMuxMaxPorts> G_sSerialChannelMuxCallbackNode{};

enum class Step : uint8_t { kDone, kFailed };

constexpr const char* kLogSource = "../../src/cdf/empx/SerCommon";

// Every failure of a port's start is logged under the one function that starts a port.
Step PortFailure(const char* text) {
  LogTrace(kLogSyslog, kLogError, kLogSource, "SerInitSingleChannel", static_cast<int16_t>(__LINE__),
           LogFormat("%s", text));
  return Step::kFailed;
}

// A refusal is permanent (the port is not the mux service's); only a busy service is asked again.
Step RegisterWithMux(uint8_t port) {
  if (port >= G_sSerialChannelMuxCallbackNode.size()) return PortFailure(kTextUnspecifiedError);
  for (;;) {
    const uint32_t result =
        SerialMuxServiceRegister(port, &G_sSerialChannelMuxCallbackNode[port], &G_u32SerialChannelMuxServiceHandle);
    if (result == kMuxOk) return Step::kDone;
    if (result != kMuxSemaphoreFailed) return PortFailure(kTextUnspecifiedError);
    sched_yield();
  }
}

Step ConfigureOutput(SerChannelInst& instance) {
  uint8_t retries = 0;
  uint32_t timeoutMs = 0;
  GetChannelMsgTrackingInfo(instance.channelId, nullptr, &retries, &timeoutMs);
  ChannelBufOutputSM& sm = instance.outputSM;
  sm.depth = kSerOutputDepth;
  sm.entrySize = kSerOutputEntryBytes;
  sm.retries = retries;
  sm.timeout = timeoutMs;
  sm.transmitBuffer = instance.encodeBufferA;
  sm.stagingBuffer = instance.encodeBufferB;
  sm.pEncodeFunc = SerChannelEncodeEntry;
  sm.transmit = SerChannelTransmitEntry;
  return Step::kDone;
}

Step StartFirewall(uint8_t port, uint8_t channelId) {
  SerialPortInfo info{};
  if (RawSerGetInfo(port, &info) != kRawOk) return Step::kDone;
  const uint32_t bytes = FirewallQueryServiceMemSize();
  if (bytes == 0) {
    PortFailure(kTextUnspecifiedError);
    return Step::kDone;
  }
  void* memory = MemAlloc(G_u8SerMemID, bytes);
  if (memory == nullptr) return PortFailure(kTextMemoryFailure);
  if (FirewallRegisterService(channelId, memory) != kFirewallRegistered) return PortFailure(kTextUnspecifiedError);
  return Step::kDone;
}

Step StartOutput(SerChannelInst& instance) {
  const uint32_t bytes = CalcChannelBufOutputSMMemSize(&instance.outputSM);
  void* memory = MemAlloc(G_u8SerMemID, bytes);
  if (memory == nullptr) return PortFailure(kTextMemoryFailure);
  if (CreateChannelBufOutputSM(&instance.outputSM, memory, bytes, instance.channelId) != kBufOutputOk)
    return PortFailure(kTextUnspecifiedError);
  return Step::kDone;
}

Step StartDriver(uint8_t port, uint8_t channelId) {
  SerialPortInfo info{};
  RawSerGetInfo(port, &info);
  // A driver that keeps nothing of its own asks for no memory.
  uint8_t* memory = nullptr;
  if (info.recordBytes != 0) {
    memory = static_cast<uint8_t*>(MemAlloc(G_u8SerMemID, info.recordBytes));
    if (memory == nullptr) return PortFailure(kTextMemoryFailure);
  }
  RawSerInit(port, &G_IPMIMessageEvent, ChannelEventBits(channelId, kChannelEventReceived),
             ChannelEventBits(channelId, kChannelEventTransmitDone), memory);
  return Step::kDone;
}

Step StartLine(SerChannelInst& instance, uint8_t port) {
  const SerNVConfig& config = *instance.config;
  RawSerSetBaudRate(port, config.bitRate & kBitRateMask);
  RawSerSetFlowControl(port, config.flowControl >> kFlowControlShift);
  SerCmdInitTerminalVolatileConfig(&instance, kTerminalConfigBytes, config.terminalConfig);
  const uint8_t mode = config.connectionMode & kSerModeMask;
  const SerChannelServiceFuncTable* table = SerModeTableOf(mode);
  if (table == nullptr) return PortFailure(kTextUnspecifiedError);
  instance.modeOps = *table;
  RawSerSetMode(port, mode == kSerModeBasic ? kSerUartModeBasic : kSerUartModeTerminal);
  if (instance.modeOps.Activate(instance.channelId) != kSerOk) return PortFailure(kTextUnspecifiedError);
  return Step::kDone;
}

void StartAccess(SerChannelInst& instance, uint8_t port) {
  const SerNVConfig& config = *instance.config;
  instance.session.accessByte = config.channelAccess;
  instance.session.volatilePrivilegeLimit = config.privilegeLimit;
  SingleSessSetChnlPrivLimit(instance.channelId, config.privilegeLimit);
  RawSetParam51Mux(port, config.param51[1] & kParam51RoutingMask, config.param51[2] & kParam51RoutingMask);
}

Step StartPort(SerChannelInst& instance, uint8_t port) {
  if (RegisterWithMux(port) != Step::kDone) return Step::kFailed;
  instance.setInProgress = 0;
  instance.routingMux = 1;
  SerCreatePingTimer(port, &instance.pingTimer, &instance.pingEvent);
  SingleSessCtrlInitService(&instance.session, instance.channelId, port, SerChannelSendMsg,
                            OnSerChannelGetAuthTypeEnable);
  SingleSessCtrlCreateTimer(instance.channelId);
  ConfigureOutput(instance);
  if (StartFirewall(port, instance.channelId) != Step::kDone) return Step::kFailed;
  if (StartOutput(instance) != Step::kDone) return Step::kFailed;
  if (StartDriver(port, instance.channelId) != Step::kDone) return Step::kFailed;
  if (StartLine(instance, port) != Step::kDone) return Step::kFailed;
  StartAccess(instance, port);
  return Step::kDone;
}

}  // namespace

void SerMuxNodeInit() {
  for (SerialMuxServiceNode& node : G_sSerialChannelMuxCallbackNode) node.callback = SerialChannelMuxCallbackFunc;
}

void SerInitSingleChannel(uint8_t port) {
  SerChannelInst* instance = SerGetInstanceByDevID(port);
  if (instance == nullptr || instance->config == nullptr || instance->channelId == kSerNoDevice) return;
  if (StartPort(*instance, port) != Step::kDone) DisableChannel(instance->channelId);
}

const SerChannelServiceFuncTable* SerModeTableOf(uint8_t connectionMode) {
  if (connectionMode == kSerModeBasic) return &G_aSerChannelBServiceFuncTable;
  if (connectionMode == kSerModeTerminal) return &G_aSerChannelTServiceFuncTable;
  return nullptr;
}
