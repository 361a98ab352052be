// The serial channel's side of the shared serial port: the mux service callback, the channel's own mux
// moves, Set Serial/Modem Mux and Set Serial Routing Mux, the configured start position, and the Connection
// Active ping. Everything but the callback and the timer expiry runs under the serial channel's lock.
#include "serial/serial_mux_glue.h"

#include <cstdio>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/deferred.h"
#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "serial/serial_channel.h"
#include "serial/serial_config.h"
#include "serial/single_session.h"

namespace {

constexpr uint8_t kAccessModeMask = 0x07;
constexpr uint8_t kRoutingMuxDefault = 1;
constexpr uint8_t kSerialDefaultClass = 2;
constexpr uint8_t kStartPositionKey = 0xC0;
constexpr uint32_t kLowSpeedGroup = 1;
constexpr const char* kTextPingEventFailure = "Something worng about Event,including create/get/set Event\n";

// The Connection Active request.
constexpr uint8_t kPingResponder = 0x81;
constexpr uint8_t kPingNetFnLun = 0x0C << 2;
constexpr uint8_t kPingRequester = 0x20;
constexpr uint8_t kPingCommand = 0x18;
constexpr uint8_t kPingIpmiVersion = 0x51;

// Set Serial/Modem Mux operations as the mux service numbers them.
constexpr uint32_t kServiceOperation[] = {kMuxOpRequest, kMuxOpForce, kMuxOpBlock, kMuxOpAllow, kMuxOpQuery};

// Timer names must outlive the timers.
char S_acPingTimerNames[kMuxMaxPorts][sizeof("PING0")] = {};

bool AccessEnabled(const SerChannelInst& instance) { return (instance.session.accessByte & kAccessModeMask) != 0; }
bool PingEnabled(const SerChannelInst& instance) { return (instance.config->muxControl2 & kSerMuxCtlPing) != 0; }
uint8_t PortOf(SerChannelInst& instance) { return static_cast<uint8_t>(SerGetDevIDByInstance(&instance)); }

void CloseSessionAwayFromBmc(const SerChannelInst& instance, uint8_t position) {
  if (position != kMuxPositionBmc && SingleSessIsSessionActivated(instance.channelId) != 0) {
    SingleSessCtrlCloseSession(instance.channelId);
  }
}

// The terminal hears of the switch while the port is still at the BMC.
void PingSwitchToSystem(const SerChannelInst& instance) {
  if (!PingEnabled(instance)) return;
  G_bMuxSwitching2System = 1;
  SerPingImp(instance.channelId);
}

void MovedTo(SerChannelInst& instance, uint8_t position) {
  if (position == instance.muxPosition) return;
  instance.previousMuxPosition = instance.muxPosition;
  instance.muxPosition = position;
  SerResetPingTimer(&instance);
}

}  // namespace

SerialMuxHandle G_u32SerialChannelMuxServiceHandle = 0;
uint32_t G_bMuxSwitching2System = 0;

uint32_t SerialChannelMuxCallbackFunc(uint32_t operation, uint8_t* info, uint32_t* /*scratch*/) {
  SerChannelInst* instance = SerGetInstanceByDevID(info[kMuxInfoPort]);
  if (instance == nullptr) return kMuxAllow;
  if ((operation & kMuxOpNotify) == 0) return instance->routingMux == kRoutingMuxDefault ? kMuxAllow : kMuxVeto;
  // Another service moved the port (SOL taking or returning it): the channel follows, so that its settings
  // and its output go to the UART only while the line is really at the BMC.
  const uint8_t position = info[kMuxInfoPosition];
  MovedTo(*instance, position);
  CloseSessionAwayFromBmc(*instance, position);
  return kMuxAllow;
}

void SerForceSetMux(uint8_t port, uint8_t position) {
  SerChannelInst* instance = SerGetInstanceByDevID(port);
  if (instance == nullptr) return;
  uint8_t target = position & 0x7F;
  if (target != instance->muxPosition) {
    if (target == kMuxPositionSystem) PingSwitchToSystem(*instance);
    SerialMuxSetMuxPosition(G_u32SerialChannelMuxServiceHandle, port, kMuxOpRequest, &target);
    instance->previousMuxPosition = instance->muxPosition;
    instance->muxPosition = target & 0x7F;
    SerResetPingTimer(instance);
  }
  CloseSessionAwayFromBmc(*instance, target);
}

void SerResetMux(SerChannelInst* instance) {
  const uint8_t port = PortOf(*instance);
  instance->muxPosition = kMuxPositionNotSet;
  uint8_t start = kMuxPositionBmc;
  if (RawGetDefault(port, kSerialDefaultClass, kStartPositionKey, 1, &start) == 0) {
    SerialMuxSetMuxPositionInternal(port, start);
    RawSerSetMuxInternal(port, start);
    if (start == kMuxPositionSystem || start == kMuxPositionBmc) RawSerEnable(port);
  }
  SerForceSetMux(port, AccessEnabled(*instance) ? start : kMuxPositionSystem);
}

void SerInitMux() {
  for (uint8_t port = 0; port < G_u8SerInstCnt; ++port) {
    SerChannelInst* instance = SerGetInstanceByDevID(port);
    if (instance != nullptr) SerResetMux(instance);
  }
}

namespace {

// The block flag a block or allow operation changes.
uint8_t BlockFlagOf(uint8_t target) { return target == kMuxPositionSystem ? kSerMuxBlockToSystem : kSerMuxBlockToBmc; }

// Asks the mux service; false when the request was refused silently (a blocked direction).
bool AskService(SerChannelInst& instance, uint8_t operation, uint8_t target, uint8_t& position, uint32_t& result) {
  if (operation == kSerMuxOpRequest) {
    const uint8_t blocked = BlockFlagOf(target);
    if ((instance.muxBlockFlags & blocked) != 0) return false;
  }
  if ((operation == kSerMuxOpRequest || operation == kSerMuxOpForce) && target == kMuxPositionSystem) {
    PingSwitchToSystem(instance);
  }
  position = target;
  result = SerialMuxSetMuxPosition(G_u32SerialChannelMuxServiceHandle, PortOf(instance), kServiceOperation[operation],
                                   &position);
  return true;
}

void Accepted(SerChannelInst& instance, uint8_t operation, uint8_t target, uint8_t position, bool shared,
              SerMuxResponse& response) {
  response.status |= kSerMuxStatusAccepted;
  MovedTo(instance, position);
  response.position = position;
  if (operation == kSerMuxOpBlock) instance.muxBlockFlags |= BlockFlagOf(target);
  if (operation == kSerMuxOpAllow) instance.muxBlockFlags &= static_cast<uint8_t>(~BlockFlagOf(target));
  response.blockFlags = instance.muxBlockFlags;
  if (operation == kSerMuxOpStatus) {
    if (response.position == kMuxPositionSol) response.position = kMuxPositionSystem;
    if (!shared) response.status &= static_cast<uint8_t>(~kSerMuxStatusAccepted);
  }
}

}  // namespace

void OnSerCmdSetSerMux(SerChannelInst* instance, const SerMuxRequest* request, SerMuxResponse* response) {
  if (instance->routingMux != kRoutingMuxDefault) {
    response->completionCode = kCcNotSupportedInPresentState;
    return;
  }
  response->completionCode = kCcOk;
  response->status = SingleSessIsSessionActivated(instance->channelId) != 0 ? kSerMuxStatusSession : 0;
  response->position = instance->muxPosition;
  response->blockFlags = instance->muxBlockFlags;
  const uint8_t target = request->target;
  if (!AccessEnabled(*instance) && target == kMuxPositionBmc) return;

  uint8_t operation = request->operation;
  if (operation > kSerMuxOpStatus) {
    response->completionCode = kCcInvalidDataField;
    operation = kSerMuxOpStatus;
  }
  const bool shared = SerIsPortSharing(instance) != 0;
  if (!shared) operation = kSerMuxOpStatus;

  uint8_t position = target;
  uint32_t result = kMuxRefused;
  if (!AskService(*instance, operation, target, position, result)) return;
  if (result == kMuxOk) return Accepted(*instance, operation, target, position, shared, *response);
  if (result != kMuxVetoed) return;
  if (operation == kSerMuxOpForce || operation == kSerMuxOpBlock)
    response->completionCode = kCcNotSupportedInPresentState;
  if (operation == kSerMuxOpRequest && target == kMuxPositionBmc) response->position = kMuxPositionSystem;
  if (!shared) response->status &= static_cast<uint8_t>(~kSerMuxStatusAccepted);
}

void OnSerCmdSetSerRoutingMux(SerChannelInst* instance, const SerRoutingMuxRequest* request,
                              SerRoutingMuxResponse* response) {
  if (SerIsPortSharing(instance) == 0) {
    response->completionCode = kCcNotSupportedInPresentState;
    return;
  }
  response->completionCode = kCcOk;
  if (request->setting == 0) {
    response->setting = instance->routingMux;
    return;
  }
  if (RawSetRoutingMux(PortOf(*instance), request->setting) != 0) {
    response->completionCode = kCcNotSupportedInPresentState;
    return;
  }
  instance->routingMux = request->setting;
  response->setting = request->setting;
}

// ---------------------------------------------------------------------------------------------------------
// Connection ping.

void SerResetPingTimer(SerChannelInst* instance) {
  if (PingEnabled(*instance) && instance->muxPosition == kMuxPositionBmc) {
    EnableSerPing(&instance->pingTimer);
  } else {
    DisableSerPing(&instance->pingTimer);
  }
}

uint32_t SerCreatePingTimer(uint8_t port, LxTimer* timer, uint32_t* pingEvent) {
  *timer = nullptr;
  *pingEvent = kNoPingEvent;
  char* name = S_acPingTimerNames[port % kMuxMaxPorts];
  std::snprintf(name, sizeof(S_acPingTimerNames[0]), "PING%u", static_cast<unsigned>(port % 10));
  const uint16_t notActivated = 0;
  const LxStatus created =
      _lx_TimerCreate(timer, name, SerPingTimerExpiry, port, kSerPingPeriodTicks, kSerPingPeriodTicks, notActivated);
  if (created != kLxSuccess) return created;
  const GPEventEntry entry{.mode = kGPEventPersistent, .callback = SerPingEventHandler};
  const int32_t bit = RegisterGPEvent(&entry, kLowSpeedGroup);
  // Without an event of its own the timer would raise every event of the group: the ping stays off.
  if (bit == kGPEventRegisterFailed) {
    _lx_TimerDelete(timer);
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextPingEventFailure);
    return static_cast<uint32_t>(bit);
  }
  *pingEvent = static_cast<uint32_t>(bit);
  return *pingEvent;
}

LxStatus EnableSerPing(LxTimer* timer) { return _lx_TimerActivate(timer); }
LxStatus DisableSerPing(LxTimer* timer) { return _lx_TimerDeactivate(timer); }

void SerPingTimerExpiry(uintptr_t port) {
  const SerChannelInst* instance = SerGetInstanceByDevID(static_cast<uint8_t>(port));
  if (instance != nullptr && instance->pingEvent != kNoPingEvent) SetGPTaskEvent(instance->pingEvent, kLowSpeedGroup);
}

void SerPingEventHandler(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  const SerChannelInst* instance = SerGetInstanceByTimerEventID(bit);
  if (instance != nullptr) ChannelTimerExpiry(instance->channelId, kSerTimerPing);
}

uint32_t SerPingImp(uint8_t channelId) {
  const uint8_t state = SingleSessCtrlRetrieveState(channelId);
  if (state > kSingleSessStateActive) return state;
  IPMIMsg request{};
  request.SrcChn = static_cast<uint8_t>(channelId << 4);
  request.RsA = kPingResponder;
  request.NetFnLUN = kPingNetFnLun;
  request.RqA = kPingRequester;
  request.CmdId = kPingCommand;
  uint8_t status = state == kSingleSessStateActive ? kSerPingSessionActive : kSerPingNoSession;
  if (G_bMuxSwitching2System != 0) {
    G_bMuxSwitching2System = 0;
    status = kSerPingSwitchingToSystem;
  }
  ByteWriter data(request.CmdData, sizeof request.CmdData);
  data.U8(status).U8(kPingIpmiVersion);
  request.CmdDataLen = static_cast<uint8_t>(data.Size());
  return SerChannelSendMsg(channelId, 0, &request);
}
