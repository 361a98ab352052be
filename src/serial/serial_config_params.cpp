// The Serial/Modem Configuration parameter table: per parameter its length, the checks and effect of a set,
// and the get; the set and get data-access handlers over it, and the terminal "TCFG" setting and query.
#include <algorithm>
#include <array>
#include <cstring>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "serial/serial_channel.h"
#include "serial/serial_config_internal.h"
#include "serial/serial_mux.h"
#include "serial/serial_mux_glue.h"
#include "user/user_lockout.h"

namespace {

constexpr uint8_t kAuthTypeSupport = 0x17;  // none, MD2, MD5, straight password
constexpr uint8_t kBoardValueClass = 6;
constexpr uint8_t kBoardValueKey = 50;
constexpr uint8_t kBoardValueFallback = 0x1F;
constexpr uint8_t kBitRateLowest = 6;
constexpr uint8_t kBitRateHighest = 10;
constexpr uint8_t kBitRateOutOfRangeFirst = 11;
constexpr uint8_t kCommFlowReservedBits = 0x3F;
constexpr uint8_t kCommRateReservedBits = 0xF0;
constexpr uint8_t kTermCfgReservedBits = 0x18;
constexpr uint8_t kTermCfgByte2Max = 0x5F;
constexpr uint8_t kInputNewlineCr = 1;
constexpr uint8_t kInputNewlineNul = 2;
constexpr uint8_t kParam51ReservedBits = 0x30;
constexpr uint8_t kParam51RoutingMask = 0x0F;
constexpr uint8_t kParam51ChannelShift = 4;
constexpr uint8_t kChannelIdBmc = 15;
constexpr uint8_t kLockoutFlagEvent = 0x01;
constexpr uint32_t kLockoutSecondsPerUnit = 10;
constexpr uint32_t kLockoutTicksPerUnit = 1000;
constexpr uint8_t kWriteWholeRow = 0xFF;
constexpr uint8_t kLengthFromRow = 0xFF;

// The changed bytes a set function leaves for the write: none, or the row's length from offset.
struct SetContext {
  SerChannelInst* instance;
  uint8_t port;
  uint8_t length;
  const uint8_t* data;
  uint8_t changed;
  uint16_t offset;
};
using SetFunction = uint8_t (*)(SetContext& ctx);
using GetFunction = uint8_t (*)(SerChannelInst* instance, uint8_t* length, uint8_t* out);

struct SerCmdConfigHandler {
  uint32_t length;
  SetFunction set;
  GetFunction get;
};

SerNVConfig& Record(SerChannelInst* instance) { return *instance->config; }

uint16_t FieldOffset(const SetContext& ctx, size_t field) {
  return static_cast<uint16_t>(SerConfigAreaOffset(ctx.port) + field);
}

uint8_t NothingToWrite(SetContext& ctx) {
  ctx.changed = 0;
  return kCcOk;
}

// ---- Parameter 0: set in progress, kept in the instance only ------------------------------------------

uint8_t SetInProgress(SetContext& ctx) {
  const uint8_t value = ctx.data[0];
  if (value > 1) return kCcInvalidDataField;
  if (value == 1 && ctx.instance->setInProgress == 1) return kCcSetInProgress;
  ctx.instance->setInProgress = value;
  return NothingToWrite(ctx);
}
uint8_t GetInProgress(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  out[0] = instance->setInProgress;
  return kCcOk;
}

uint8_t SetReadOnly(SetContext&) { return kCcParameterReadOnly; }

// ---- Parameters 1 and 2: authentication types ---------------------------------------------------------

uint8_t GetAuthSupport(SerChannelInst*, uint8_t*, uint8_t* out) {
  out[0] = kAuthTypeSupport;
  return kCcOk;
}

uint8_t SetAuthEnables(SetContext& ctx) {
  const uint8_t* in = ctx.data;
  if ((in[0] & kSerCallbackAuthRefused) != 0) return kCcInvalidDataField;
  for (uint8_t level = 1; level < 5; ++level) {
    if ((in[level] & ~au8SerConfigAuthTypeEnableMask[level]) != 0) return kCcInvalidDataField;
  }
  if (in[4] != 0) return kCcInvalidDataField;  // the OEM level takes no login
  uint8_t* stored = Record(ctx.instance).authTypeEnables;
  bool same = (stored[4] & au8SerConfigAuthTypeEnableMask[4]) == 0;
  for (uint8_t level = 0; level < 4; ++level)
    same = same && (stored[level] & au8SerConfigAuthTypeEnableMask[level]) == in[level];
  if (same) return NothingToWrite(ctx);
  std::memcpy(stored, in, sizeof Record(ctx.instance).authTypeEnables);
  ctx.offset = FieldOffset(ctx, offsetof(SerNVConfig, authTypeEnables));
  return kCcOk;
}
uint8_t GetAuthEnables(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  std::memcpy(out, Record(instance).authTypeEnables, sizeof Record(instance).authTypeEnables);
  return kCcOk;
}

// ---- Parameter 3: connection mode ---------------------------------------------------------------------

uint8_t SetConnectionMode(SetContext& ctx) {
  const uint8_t value = ctx.data[0];
  const uint8_t mode = value & kSerModeMask;
  if ((value & kSerModeDirect) == 0 || (value & kSerModeReservedBits) != 0) return kCcInvalidDataField;
  if (mode != kSerModeBasic && mode != kSerModeTerminal) return kCcInvalidDataField;
  uint8_t& stored = Record(ctx.instance).connectionMode;
  if (stored == value) return NothingToWrite(ctx);
  stored = value;
  // A failed switch has installed the new mode's operations already: the working copy keeps the new mode,
  // so that what reads back is what runs, and nothing is written.
  if (SerResetMode(ctx.instance, mode) != kSerOk) return kCcInvalidDataField;
  ctx.offset = FieldOffset(ctx, offsetof(SerNVConfig, connectionMode));
  return kCcOk;
}
uint8_t GetConnectionMode(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  out[0] = Record(instance).connectionMode;
  return kCcOk;
}

// ---- Parameters 4 and 6: session inactivity time-out and termination ----------------------------------

// A change of either byte restarts the session's time-out under the new rule.
uint8_t SetSessionByte(SetContext& ctx, uint8_t& stored, size_t field, uint8_t compared) {
  if ((stored & compared) == (ctx.data[0] & compared)) return NothingToWrite(ctx);
  stored = ctx.data[0];
  SerResetSessTimeout(ctx.instance, 1);
  ctx.offset = FieldOffset(ctx, field);
  return kCcOk;
}
uint8_t SetInactivityTimeout(SetContext& ctx) {
  if ((ctx.data[0] & ~kSerTimeoutMask) != 0) return kCcInvalidDataField;
  return SetSessionByte(ctx, Record(ctx.instance).inactivityTimeout, offsetof(SerNVConfig, inactivityTimeout),
                        kSerTimeoutMask);
}
uint8_t GetInactivityTimeout(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  out[0] = Record(instance).inactivityTimeout;
  return kCcOk;
}
uint8_t SetTermination(SetContext& ctx) {
  if ((ctx.data[0] & ~kSerTerminationInactivity) != 0) return kCcInvalidDataField;
  return SetSessionByte(ctx, Record(ctx.instance).sessionTermination, offsetof(SerNVConfig, sessionTermination),
                        kSerTerminationInactivity);
}
uint8_t GetTermination(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  out[0] = Record(instance).sessionTermination;
  return kCcOk;
}

// ---- Parameter 7: IPMI messaging communication settings -----------------------------------------------

uint8_t SetCommSettings(SetContext& ctx) {
  const uint8_t flowByte = ctx.data[0];
  const uint8_t rateByte = ctx.data[1];
  if (!SerCommSettingsValid(flowByte, rateByte, SerGetPortFacts(ctx.port))) {
    return rateByte >= kBitRateOutOfRangeFirst && rateByte <= kSerBitRateMask ? kCcParameterOutOfRange
                                                                              : kCcInvalidDataField;
  }
  SerNVConfig& record = Record(ctx.instance);
  if (record.flowControl == flowByte && record.bitRate == rateByte) return NothingToWrite(ctx);
  record.flowControl = flowByte;
  record.bitRate = rateByte;
  // While SOL holds the line the UART is SOL's; the serial channel's settings wait for its return.
  const uint8_t position = ctx.instance->muxPosition;
  if (position == kMuxPositionSystem || position == kMuxPositionBmc) {
    RawSerDisable(ctx.port);
    RawSerSetFlowControl(ctx.port, flowByte >> kSerFlowShift);
    RawSerSetBaudRate(ctx.port, rateByte & kSerBitRateMask);
    RawSerEnable(ctx.port);
  }
  ctx.offset = FieldOffset(ctx, offsetof(SerNVConfig, flowControl));
  return kCcOk;
}
uint8_t GetCommSettings(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  out[0] = Record(instance).flowControl;
  out[1] = Record(instance).bitRate;
  return kCcOk;
}

// ---- Parameter 8: mux switch control ------------------------------------------------------------------

uint8_t SetMuxControl(SetContext& ctx) {
  const uint8_t control1 = ctx.data[0];
  const uint8_t control2 = ctx.data[1];
  if (!SerMuxControlValid(control1, control2, SerGetPortFacts(ctx.port))) return kCcInvalidDataField;
  SerNVConfig& record = Record(ctx.instance);
  if (record.muxControl1 == control1 && record.muxControl2 == control2) return NothingToWrite(ctx);
  if (((record.muxControl1 ^ control1) & kSerMuxCtl1Mask) != 0) RawSerSetEMSDetect(ctx.port, control1 >> 1);
  const bool pingChanged = ((record.muxControl2 ^ control2) & kSerMuxCtlPing) != 0;
  record.muxControl1 = control1;
  record.muxControl2 = control2;
  if (pingChanged) SerResetPingTimer(ctx.instance);
  ctx.offset = FieldOffset(ctx, offsetof(SerNVConfig, muxControl1));
  return kCcOk;
}
uint8_t GetMuxControl(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  out[0] = Record(instance).muxControl1;
  out[1] = Record(instance).muxControl2;
  return kCcOk;
}

// ---- Parameter 29: terminal mode configuration --------------------------------------------------------

uint8_t SetTerminalConfig(SetContext& ctx) {
  const uint8_t byte1 = ctx.data[0];
  const uint8_t byte2 = ctx.data[1];
  if (!SerTerminalConfigValid(byte1, byte2)) return kCcInvalidDataField;
  SerNVConfig& record = Record(ctx.instance);
  switch (byte1 & kTermCfgTargetMask) {
    case kTermCfgTargetNonVolatile:
      record.terminalConfig[0] = byte1 & static_cast<uint8_t>(~kTermCfgTargetMask);
      record.terminalConfig[1] = byte2;
      ctx.offset = FieldOffset(ctx, offsetof(SerNVConfig, terminalConfig));
      return kCcOk;
    case kTermCfgTargetFromNonVolatile:
      SerCmdSetTerminalVolatileConfig(ctx.instance, 2, record.terminalConfig);
      return NothingToWrite(ctx);
    default:
      SerCmdSetTerminalVolatileConfig(ctx.instance, 2, ctx.data);
      return NothingToWrite(ctx);
  }
}
uint8_t GetTerminalConfig(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  out[0] = instance->terminalConfig[0];
  out[1] = instance->terminalConfig[1];
  return kCcOk;
}

// ---- Parameter 50: a board value ----------------------------------------------------------------------

uint8_t GetBoardValue(SerChannelInst* instance, uint8_t* length, uint8_t* out) {
  uint8_t value = kBoardValueFallback;
  if (RawGetDefault(SerPortOf(instance), kBoardValueClass, kBoardValueKey, 1, &value) != 0) {
    value = kBoardValueFallback;
  }
  out[0] = value;
  *length = 1;
  return kCcOk;
}

// ---- Parameter 51: port routing -----------------------------------------------------------------------

bool IsSerialIpmbChannel(uint8_t channelId) {
  return IsChannelExist(channelId) != 0 && GetChannelMediumType(channelId) == kMediumSerial &&
         GetChannelProtocolType(channelId) == kProtocolIpmb;
}

uint8_t SetParam51(SetContext& ctx) {
  const uint8_t portNumber = ctx.data[0];
  const uint8_t routing = ctx.data[1];
  const uint8_t control = ctx.data[2];
  if (portNumber != ctx.port || (control & kParam51ReservedBits) != 0) return kCcInvalidDataField;
  const uint8_t channelNumber = routing >> kParam51ChannelShift;
  if ((control & kSerParam51ChannelGiven) != 0) {
    const uint8_t channelId = ChannelNumToChannelID(channelNumber);
    if (channelId >= kChannelIdBmc || !IsSerialIpmbChannel(channelId)) return kCcInvalidDataField;
  } else if (channelNumber != 0) {
    return kCcInvalidDataField;
  }
  if (RawSetParam51Mux(ctx.port, routing & kParam51RoutingMask, control & kParam51RoutingMask) != 0) {
    return kCcNotSupportedInPresentState;
  }
  std::memcpy(Record(ctx.instance).param51, ctx.data, sizeof Record(ctx.instance).param51);
  ctx.offset = FieldOffset(ctx, offsetof(SerNVConfig, param51));
  return kCcOk;
}
uint8_t GetParam51(SerChannelInst* instance, uint8_t*, uint8_t* out) {
  std::memcpy(out, Record(instance).param51, sizeof Record(instance).param51);
  return kCcOk;
}

// ---- Parameter 54: the serial lockout policy, kept in the configuration framework ---------------------

uint8_t SetLockoutPolicy(SetContext& ctx) {
  ByteReader in(ctx.data, ctx.length);
  const uint8_t flags = in.U8();
  const uint8_t maxFailures = in.U8();
  const uint16_t window = in.U16Le();
  const uint16_t lockTime = in.U16Le();
  if ((flags & ~kLockoutFlagEvent) != 0) return kCcInvalidDataField;
  // A policy the keys did not take would be gone at the next start: it is refused, and the one in force stays.
  if (!UserLockoutStorePolicy(kMediumSerial, {flags, maxFailures, window, lockTime})) return kCcUnspecified;
  UserLockoutApplySerialPolicy({.generateEvent = flags,
                                .maxFailures = maxFailures,
                                .window = window * kLockoutSecondsPerUnit,
                                .lockTime = lockTime * kLockoutTicksPerUnit});
  return NothingToWrite(ctx);
}
uint8_t GetLockoutPolicy(SerChannelInst*, uint8_t*, uint8_t* out) {
  const UserLockoutInfo& policy = G_sUserSERLockoutInfo;
  ByteWriter(out, 6)
      .U8(policy.generateEvent)
      .U8(policy.maxFailures)
      .U16Le(static_cast<uint16_t>(policy.window / kLockoutSecondsPerUnit))
      .U16Le(static_cast<uint16_t>(policy.lockTime / kLockoutTicksPerUnit));
  return kCcOk;
}

// ---- The table ----------------------------------------------------------------------------------------

constexpr std::array<SerCmdConfigHandler, kSerParamCount> MakeTable() {
  std::array<SerCmdConfigHandler, kSerParamCount> rows{};
  rows[0] = {1, SetInProgress, GetInProgress};
  rows[1] = {1, SetReadOnly, GetAuthSupport};
  rows[2] = {5, SetAuthEnables, GetAuthEnables};
  rows[3] = {1, SetConnectionMode, GetConnectionMode};
  rows[4] = {1, SetInactivityTimeout, GetInactivityTimeout};
  rows[6] = {1, SetTermination, GetTermination};
  rows[7] = {2, SetCommSettings, GetCommSettings};
  rows[8] = {2, SetMuxControl, GetMuxControl};
  rows[29] = {2, SetTerminalConfig, GetTerminalConfig};
  rows[50] = {1, SetReadOnly, GetBoardValue};
  rows[51] = {3, SetParam51, GetParam51};
  rows[54] = {6, SetLockoutPolicy, GetLockoutPolicy};
  return rows;
}
constexpr std::array<SerCmdConfigHandler, kSerParamCount> S_aSerCmdConfigHandlers = MakeTable();

constexpr uint8_t kParamTerminalConfig = 29;

// Runs a set function and writes what it changed; a failed write is C0h.
uint8_t SetAndWrite(const SerCmdConfigHandler& row, SetContext& ctx) {
  const std::lock_guard<std::mutex> area(SerConfigAreaLock());
  const uint8_t cc = row.set(ctx);
  if (cc != kCcOk) return cc;
  const uint16_t count = ctx.changed == kWriteWholeRow ? static_cast<uint16_t>(row.length) : ctx.changed;
  if (count == 0) return kCcOk;
  return SerConfigWriteBytes(ctx.offset, count) ? kCcOk : kCcBusy;
}

SetContext MakeContext(SerChannelInst* instance, uint8_t length, const uint8_t* data) {
  return {.instance = instance,
          .port = SerPortOf(instance),
          .length = length,
          .data = data,
          .changed = kWriteWholeRow,
          .offset = 0};
}

}  // namespace

bool SerCommSettingsValid(uint8_t flowByte, uint8_t bitRateByte, const SerPortFacts& port) {
  if ((flowByte & kCommFlowReservedBits) != 0 || (bitRateByte & kCommRateReservedBits) != 0) return false;
  const uint8_t flow = flowByte >> kSerFlowShift;
  if (flow == 3) return false;
  if (port.flowControl == 0 && flow != 0) return false;
  if ((port.flowControl == 1 && flow == 2) || (port.flowControl == 2 && flow == 1)) return false;
  return bitRateByte >= kBitRateLowest && bitRateByte <= kBitRateHighest;
}

bool SerMuxControlValid(uint8_t control1, uint8_t control2, const SerPortFacts& port) {
  if ((control1 & ~kSerMuxCtl1Mask) != 0 || (control2 & ~kSerMuxCtl2Mask) != 0) return false;
  return port.multiplexable || (control2 & kSerMuxCtlEscape) == 0;
}

bool SerTerminalConfigValid(uint8_t byte1, uint8_t byte2) {
  if ((byte1 & kTermCfgReservedBits) != 0 || (byte1 & kTermCfgTargetMask) == kTermCfgTargetMask) return false;
  const uint8_t input = byte2 & kTermCfgInputNewlineMask;
  return byte2 <= kTermCfgByte2Max && (input == kInputNewlineCr || input == kInputNewlineNul);
}

void OnSerCmdSetSerConfig(SerChannelInst* instance, const SerConfigSetRequest* request,
                          SerConfigSetResponse* response) {
  if (request->parameter >= kSerParamCount || S_aSerCmdConfigHandlers[request->parameter].set == nullptr) {
    response->completionCode = kCcParameterNotSupported;
    return;
  }
  const SerCmdConfigHandler& row = S_aSerCmdConfigHandlers[request->parameter];
  if (request->length != row.length) {
    response->completionCode = kCcReqDataLenInvalid;
    return;
  }
  SetContext ctx = MakeContext(instance, request->length, request->data);
  response->completionCode = SetAndWrite(row, ctx);
}

void OnSerCmdGetSerConfig(SerChannelInst* instance, const SerConfigGetRequest* request,
                          SerConfigGetResponse* response) {
  response->completionCode = kCcOk;
  response->revision = kSerParamRevision;
  response->length = 0;
  if (request->parameter >= kSerParamCount || S_aSerCmdConfigHandlers[request->parameter].get == nullptr) {
    response->completionCode = kCcParameterNotSupported;
    return;
  }
  if (request->setSelector != 0 || request->blockSelector != 0) {
    response->completionCode = kCcInvalidDataField;
    return;
  }
  const SerCmdConfigHandler& row = S_aSerCmdConfigHandlers[request->parameter];
  uint8_t length = kLengthFromRow;
  response->completionCode = row.get(instance, &length, response->data);
  response->length = length == kLengthFromRow ? static_cast<uint8_t>(row.length) : length;
}

void OnSerTASCSetCmdTCFG(SerChannelInst* instance, const SerTcfgSetRequest* request, SerTcfgSetResponse* response) {
  response->length = 0;
  if (request->length != 2 || request->data == nullptr) {
    response->completionCode = kCcReqDataLenInvalid;
    return;
  }
  SetContext ctx = MakeContext(instance, request->length, request->data);
  response->completionCode = SetAndWrite(S_aSerCmdConfigHandlers[kParamTerminalConfig], ctx);
}

void OnSerTASCGetCmdTCFG(SerChannelInst* instance, const void*, SerTcfgGetResponse* response) {
  response->completionCode = kCcOk;
  response->length = kSerTcfgQueryBytes;
  if (response->buffer == nullptr) return;
  ByteWriter(response->buffer, kSerTcfgQueryBytes)
      .U8(instance->terminalConfig[0])
      .U8(instance->terminalConfig[1])
      .U8(Record(instance).terminalConfig[0])
      .U8(Record(instance).terminalConfig[1]);
}
