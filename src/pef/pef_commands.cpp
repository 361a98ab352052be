// The PEF commands of NetFn Sensor/Event: every one refuses while PEF is not ready, most run their body under
// "PEF", and Set PEF Configuration Parameters and Alert Immediate ask the command firewall first.
#include "pef/pef_commands.h"

#include <array>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/utils.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "platform/platform_hal.h"

namespace {

constexpr uint16_t kFirewallArmPostpone = 0x0411;
constexpr uint16_t kFirewallSetConfig = 0x0412;
constexpr uint16_t kFirewallAlertImmediate = 0x0416;
constexpr LxWaitOption kPETAcknowledgeTicks = 300;

constexpr uint8_t kSelectorBit7 = 0x80;
constexpr uint8_t kParamAlertStringKeys = 12;
constexpr uint8_t kParamAlertStrings = 13;

constexpr uint8_t kPostponeRead = 0xFF;
constexpr uint8_t kSubFnPostponeDisable = 0;
constexpr uint8_t kSubFnPostponeArm = 1;
constexpr uint8_t kSubFnPostponeTempDisable = 2;

constexpr uint8_t kAlertImmediateShortBytes = 3;
constexpr uint8_t kAlertImmediateLongBytes = 11;
constexpr size_t kAlertImmediateRevision = 4;  // request byte 5
constexpr uint8_t kEvMRevision3 = 0x03;
constexpr uint8_t kEvMRevision4 = 0x04;
constexpr uint8_t kPresentChannel = 0x0E;

uint8_t RequesterChannelId(const IPMIMsg& request) { return ChannelHandleToChannelID(request.SrcChn); }

// The two refusals every PEF command starts with.
uint8_t NotAvailable() {
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) return kCcInvalidCommand;
  if ((G_u8PEFFlags & kPEFFlagReady) == 0) return kCcInvalidCommand;
  return kCcOk;
}

uint8_t SemaphoreRefused(const char* handler) {
  LogTrace(kLogSyslog, kLogError, kPEFCmdsLogSource, handler, static_cast<int16_t>(__LINE__),
           LogFormat("%s", kTextSemaphoreFailure));
  return kCcBusy;
}

// Runs body under "PEF"; C0h (logged) when the semaphore cannot be had in wait ticks.
template <typename Body>
uint8_t UnderPEF(const char* handler, LxWaitOption wait, Body body) {
  const SemaphoreGuard lock(G_sPEFSemaphore, wait);
  if (!lock) return SemaphoreRefused(handler);
  return body();
}

uint8_t PostponeSubFunction(uint8_t value) {
  if (value == kPEFPostponeNone) return kSubFnPostponeDisable;
  if (value == kPEFPostponeTempDisable) return kSubFnPostponeTempDisable;
  return kSubFnPostponeArm;
}

// The firewall sub-function that guards a parameter of Set PEF Configuration Parameters; none for parameters
// that change nothing.
struct SetSubFunction {
  uint8_t first;
  uint8_t last;
  uint8_t subFn;
};
constexpr uint8_t kNoSubFunction = 0xFF;
constexpr SetSubFunction kSetSubFunctions[] = {
    {1, 1, 0}, {2, 2, 1}, {3, 3, 2},   {4, 4, 3},    {6, 6, 4},
    {7, 7, 5}, {9, 9, 6}, {10, 10, 7}, {15, 15, 12}, {96, 127, 13},
};

uint8_t SetParameterSubFunction(uint8_t parameter, uint8_t stringSelector) {
  if (parameter == kParamAlertStringKeys || parameter == kParamAlertStrings) {
    const uint8_t base = parameter == kParamAlertStringKeys ? 8 : 10;
    return stringSelector == 0 ? base : static_cast<uint8_t>(base + 1);
  }
  for (const SetSubFunction& row : kSetSubFunctions) {
    if (parameter >= row.first && parameter <= row.last) return row.subFn;
  }
  return kNoSubFunction;
}

}  // namespace

uint8_t CmdPEFCGetCapabilities(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  return UnderPEF(__func__, kPEFSemaphoreTicks, [&] { return PEFCGetCapabilitiesImp(respLen, respData); });
}

uint8_t CmdPEFCArmPostponeTimer(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  const uint8_t value = ByteReader(MsgData(*request)).U8();
  if (value != kPostponeRead && FirewallGetSubFnEnable(RequesterChannelId(*request), kFirewallArmPostpone,
                                                       PostponeSubFunction(value)) == kFirewallDisabled) {
    return kCcSubFunctionDisabled;
  }
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  const uint8_t body[] = {value};
  return UnderPEF(__func__, kPEFSemaphoreTicks, [&] { return PEFCArmPostponeTimerImp(body, respLen, respData); });
}

uint8_t CmdPEFCSetConfigurationParameters(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  const std::span<const uint8_t> data = MsgData(*request);
  ByteReader in(data);
  const uint8_t parameter = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  // The set selector of the two string parameters; a request that stops before it reads 0 here.
  const uint8_t stringSelector = in.U8();
  if ((parameter & kSelectorBit7) != 0) return kCcInvalidDataField;
  const bool isString = parameter == kParamAlertStringKeys || parameter == kParamAlertStrings;
  if (isString && (stringSelector & kSelectorBit7) != 0) return kCcInvalidDataField;
  const uint8_t channelId = RequesterChannelId(*request);
  const uint8_t subFn = SetParameterSubFunction(parameter, stringSelector);
  if (subFn != kNoSubFunction && FirewallGetSubFnEnable(channelId, kFirewallSetConfig, subFn) == kFirewallDisabled) {
    return kCcSubFunctionDisabled;
  }
  return UnderPEF(__func__, kPEFSemaphoreTicks,
                  [&] { return PEFCSetConfigurationParametersImp(channelId, data, respLen); });
}

uint8_t CmdPEFCGetConfigurationParameters(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  return UnderPEF(__func__, kPEFSemaphoreTicks,
                  [&] { return PEFCGetConfigurationParametersImp(MsgData(*request), respLen, respData); });
}

uint8_t CmdPEFCSetLastProcessedEventID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  return UnderPEF(__func__, kPEFSemaphoreTicks,
                  [&] { return PEFCSetLastProcessedEventIDImp(MsgData(*request).data(), respLen, respData); });
}

uint8_t CmdPEFCGetLastProcessedEventID(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  return UnderPEF(__func__, kPEFSemaphoreTicks, [&] { return PEFCGetLastProcessedEventIDImp(respLen, respData); });
}

// Runs without "PEF": the body takes it for the sends themselves.
uint8_t CmdPEFCAlertImmediate(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) return kCcInvalidCommand;
  const std::span<const uint8_t> data = MsgData(*request);
  if (data.size() != kAlertImmediateShortBytes && data.size() != kAlertImmediateLongBytes) {
    return kCcReqDataLenInvalid;
  }
  if ((G_u8PEFFlags & kPEFFlagReady) == 0) return kCcInvalidCommand;
  if (data.size() == kAlertImmediateLongBytes && data[kAlertImmediateRevision] != kEvMRevision3 &&
      data[kAlertImmediateRevision] != kEvMRevision4) {
    return kCcInvalidDataField;
  }
  std::array<uint8_t, kAlertImmediateLongBytes> body{};
  std::copy(data.begin(), data.end(), body.begin());
  const uint8_t requesterId = RequesterChannelId(*request);
  if (body[0] == kPresentChannel) body[0] = ChannelIDToChannelNum(requesterId);
  const uint8_t channelId = ChannelNumToChannelID(body[0]);
  if (IsChannelExist(channelId) == 0 || GetChannelMediumType(channelId) != kMediumLan) return kCcInvalidDataField;
  if (FirewallGetSubFnEnable(requesterId, kFirewallAlertImmediate, body[0]) == kFirewallDisabled)
    return kCcSubFunctionDisabled;
  return PEFCAlertImmediateImp(body.data(), static_cast<uint8_t>(data.size()), respLen, respData);
}

uint8_t CmdPETCAcknowledge(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (const uint8_t refused = NotAvailable(); refused != kCcOk) return refused;
  return UnderPEF(__func__, kPETAcknowledgeTicks, [&] { return PETCAcknowledgeImp(MsgData(*request)); });
}
