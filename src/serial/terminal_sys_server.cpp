// The server of the terminal OEM request: the boot, terminal-configuration, reset, power, health and identify
// operations that terminal mode's "SYS" commands become, and the OEM sub-codes the host's hook serves. The
// request arrives through the command table like any other, so the privilege and argument rules of the text
// commands are applied here again: a User session may not type the bytes of a power-off itself.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "chassis/chassis.h"
#include "core/byte_io.h"
#include "core/enterprise_numbers.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "platform/sensor_manager.h"
#include "serial/serial_channel.h"
#include "serial/serial_commands.h"
#include "serial/serial_config.h"
#include "serial/terminal.h"

namespace {

constexpr uint8_t kProtocolTerminalMode = 9;
constexpr uint8_t kBootParamBootFlags = 0x05;
constexpr uint8_t kChassisIdentify = 0x04;
constexpr uint8_t kSetSystemBootOptions = 0x08;
constexpr uint8_t kGetSystemBootOptions = 0x09;
constexpr uint8_t kIdentifyOffInterval = 0x00;
constexpr uint8_t kChassisCtrlPowerDown = 0;
constexpr uint8_t kChassisCtrlPowerUp = 1;
constexpr uint8_t kChassisCtrlHardReset = 3;
constexpr uint8_t kPowerOnArgument = 0x00;
constexpr uint8_t kSubCodeOffset = kTermSysIanaBytes;
constexpr uint8_t kAnswerOffset = kTermSysIanaBytes + 1;  // where a sub-code's answer begins in the response
constexpr uint8_t kResponseBytes = kIpmiMaxDataLen - 1;   // behind the completion code

constexpr uint8_t kIana[kTermSysIanaBytes] = {
    static_cast<uint8_t>(kTerminalSysEnterpriseNumber & 0xFF),
    static_cast<uint8_t>((kTerminalSysEnterpriseNumber >> 8) & 0xFF),
    static_cast<uint8_t>((kTerminalSysEnterpriseNumber >> 16) & 0xFF),
};

// The sub-code and its arguments, and the answer being built behind the sub-code.
struct SysRequest {
  IPMIMsg* request;
  uint8_t subCode;
  const uint8_t* arguments;
  uint8_t count;
  uint8_t* answer;       // behind the sub-code in the response
  uint8_t answerLength;  // bytes in answer, the sub-code not counted
};

uint8_t DataAccessCode(uint32_t result, uint8_t completionCode) {
  if (result == kDataAccessHandled) return completionCode;
  return result == kDataAccessBusy ? kCcBusy : kCcUnspecified;
}

// Runs another command's handler on the request rewritten to data, and puts its answer behind the sub-code.
uint8_t RunRewritten(SysRequest& sys, CmdHandler handler, uint8_t netFnLun, uint8_t command, const uint8_t* data,
                     uint8_t length, bool keepAnswer) {
  IPMIMsg inner = *sys.request;
  inner.NetFnLUN = netFnLun;
  inner.CmdId = command;
  inner.CmdDataLen = length;
  std::copy_n(data, length, inner.CmdData);
  uint8_t innerLength = 0;
  uint8_t innerData[kIpmiMaxDataLen] = {};
  const uint8_t cc = handler(&inner, &innerLength, innerData);
  if (keepAnswer) {
    sys.answerLength = std::min<uint8_t>(innerLength, kResponseBytes - kAnswerOffset);
    std::copy_n(innerData, sys.answerLength, sys.answer);
  }
  return cc;
}

// The rewritten request keeps the requester's LUN.
uint8_t ChassisNetFnLun(const IPMIMsg& request) { return NetFnLUNCoupleConstruct(kNetFnChassis, RsLunOf(request)); }

uint8_t SetBootFlags(SysRequest& sys) {
  uint8_t data[kTermSysMaxArguments + 1] = {kBootParamBootFlags};
  std::copy_n(sys.arguments, sys.count, data + 1);
  return RunRewritten(sys, CmdSetSystemBootOptions, ChassisNetFnLun(*sys.request), kSetSystemBootOptions, data,
                      static_cast<uint8_t>(sys.count + 1), false);
}
uint8_t SetBootOption(SysRequest& sys) {
  return RunRewritten(sys, CmdSetSystemBootOptions, ChassisNetFnLun(*sys.request), kSetSystemBootOptions, sys.arguments,
                      sys.count, false);
}
uint8_t GetBootOption(SysRequest& sys) {
  return RunRewritten(sys, CmdGetSystemBootOptions, ChassisNetFnLun(*sys.request), kGetSystemBootOptions, sys.arguments,
                      sys.count, true);
}

uint8_t SetTerminalConfig(SysRequest& sys) {
  SerTcfgSetRequest in{.length = sys.count, .data = sys.arguments};
  SerTcfgSetResponse out{.completionCode = kCcUnspecified, .length = 0};
  const uint32_t result =
      ChannelDataAccess(ChannelHandleToChannelID(sys.request->SrcChn), kDaTerminalRequest2, &in, &out, 1);
  sys.answerLength = out.length;
  return DataAccessCode(result, out.completionCode);
}
uint8_t GetTerminalConfig(SysRequest& sys) {
  // The query has no request data, but a data access always carries a request record.
  uint8_t unread = 0;
  SerTcfgGetResponse out{.completionCode = kCcUnspecified, .length = 0, .buffer = sys.answer};
  const uint32_t result =
      ChannelDataAccess(ChannelHandleToChannelID(sys.request->SrcChn), kDaTerminalRequest, &unread, &out, 1);
  sys.answerLength = kSerTcfgQueryBytes;
  return DataAccessCode(result, out.completionCode);
}

// A refused power action (the host in a state that does not allow it) is the answer, not a success.
uint8_t Reset(SysRequest&) { return ChassisControlImp(kChassisCtrlHardReset); }
uint8_t Power(SysRequest& sys) {
  const uint8_t action = ByteReader(sys.arguments, sys.count).U8();
  return ChassisControlImp(action == kPowerOnArgument ? kChassisCtrlPowerUp : kChassisCtrlPowerDown);
}

uint8_t Health(SysRequest& sys) {
  sys.answer[0] = ByteReader(sys.arguments, sys.count).U8();
  SenMgrGetSysHealth(sys.answer + 1);
  sys.answerLength = 1 + kSysHealthBytes;
  return kCcOk;
}

uint8_t Identify(SysRequest& sys) {
  RequestHandleEntry row{};
  if (RequestHandleTableSearch(kNetFnChassis, kChassisIdentify, &row) == 0 || row.handler.request == nullptr) {
    return kCcInvalidCommand;
  }
  // A non-zero first argument sends interval 0, off; else a second argument, when given, is the interval, and
  // without one Chassis Identify goes without data.
  ByteReader in(sys.arguments, sys.count);
  const uint8_t first = in.U8();
  const uint8_t interval = in.U8();
  uint8_t data[1] = {kIdentifyOffInterval};
  uint8_t length = 0;
  if (first != 0) {
    length = 1;
  } else if (in.Ok()) {
    data[0] = interval;
    length = 1;
  }
  return RunRewritten(sys, row.handler.request, ChassisNetFnLun(*sys.request), kChassisIdentify, data, length, true);
}

struct SubCodeRow {
  uint8_t subCode;
  uint8_t (*run)(SysRequest& sys);
};
constexpr SubCodeRow kSubCodes[] = {
    {kTermSysSetBoot, SetBootFlags},
    {kTermSysSetBootOption, SetBootOption},
    {kTermSysSetTcfg, SetTerminalConfig},
    {kTermSysGetBootOption, GetBootOption},
    {kTermSysGetTcfg, GetTerminalConfig},
    {kTermSysReset, Reset},
    {kTermSysPower, Power},
    {kTermSysHealth, Health},
    {kTermSysIdentify, Identify},
};

uint8_t RunBuiltIn(SysRequest& sys) {
  const uint8_t cc = TermSysCheckRequest(sys.subCode, sys.arguments, sys.count, sys.request->Priv);
  if (cc != kCcOk) return cc;
  for (const SubCodeRow& row : kSubCodes) {
    if (row.subCode == sys.subCode) return row.run(sys);
  }
  return kCcInvalidDataField;
}

bool IsTerminalRequest(const IPMIMsg& request) {
  ByteReader in(MsgData(request));
  const std::span<const uint8_t> iana = in.Bytes(kTermSysIanaBytes);
  if (!in.Ok() || !std::equal(iana.begin(), iana.end(), kIana)) return false;
  return GetSerChannelProtocolType(ChannelHandleToChannelID(request.SrcChn)) == kProtocolTerminalMode;
}

// A terminal request: the enterprise number, then a sub-code and its arguments.
struct TerminalRequest {
  uint8_t subCode;
  std::span<const uint8_t> arguments;
};

std::optional<TerminalRequest> ParseTerminalRequest(const IPMIMsg& request) {
  ByteReader in(MsgData(request));
  in.Skip(kTermSysIanaBytes);
  const TerminalRequest parsed{.subCode = in.U8(), .arguments = in.Rest()};
  if (!in.Ok()) return std::nullopt;
  return parsed;
}

}  // namespace

uint8_t SerTOEMASCIICmd(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const TermSysRouteHook route = G_pTermSYSOEMRouteHandlerHookFun;
  if (route == nullptr) return kCcInvalidCommand;
  const std::optional<TerminalRequest> parsed = ParseTerminalRequest(*request);
  if (!parsed) return kCcReqDataLenInvalid;
  uint8_t length = 0;
  const uint8_t cc = route(ChannelHandleToChannelID(request->SrcChn), parsed->subCode, parsed->arguments.data(),
                           static_cast<uint8_t>(parsed->arguments.size()), &length, respData + 1);
  respData[0] = parsed->subCode;
  *respLen = static_cast<uint8_t>(std::min<uint8_t>(length, kResponseBytes - kAnswerOffset) + 1);
  return cc;
}

uint8_t CmdTerminalSYS(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (!IsTerminalRequest(*request)) return kCcInvalidCommand;
  const std::optional<TerminalRequest> parsed = ParseTerminalRequest(*request);
  if (!parsed) return kCcReqDataLenInvalid;

  const uint8_t subCode = parsed->subCode;
  uint8_t length = 0;
  uint8_t cc = kCcOk;
  if (subCode >= kTermSysOemFirst) {
    cc = SerTOEMASCIICmd(request, &length, respData + kSubCodeOffset);
  } else {
    SysRequest sys{.request = request,
                   .subCode = subCode,
                   .arguments = parsed->arguments.data(),
                   .count = static_cast<uint8_t>(parsed->arguments.size()),
                   .answer = respData + kAnswerOffset,
                   .answerLength = 0};
    cc = RunBuiltIn(sys);
    respData[kSubCodeOffset] = subCode;
    length = static_cast<uint8_t>(sys.answerLength + 1);
  }
  if (cc != kCcOk) return cc;
  std::copy_n(kIana, kTermSysIanaBytes, respData);
  *respLen = static_cast<uint8_t>(length + kTermSysIanaBytes);
  return kCcOk;
}
