// The terminal mode of the serial channel: its activation, what a received line becomes (a mux escape, a
// request in hexadecimal, a "SYS" command or a login), and the output entries of messages and fixed texts.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "channel/buffered_output.h"
#include "core/byte_io.h"
#include "core/enterprise_numbers.h"
#include "core/services.h"
#include "core/utils.h"
#include "hal/device_rows.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "serial/serial_channel.h"
#include "serial/serial_config.h"
#include "serial/serial_mux_glue.h"
#include "serial/single_session.h"
#include "serial/terminal.h"

namespace {

constexpr uint8_t kRequesterAddress = 0x40;
constexpr uint8_t kReceivedLineMax = UINT8_MAX;
constexpr uint8_t kMinimumLine = 3;  // "[", at least one character, "]"
constexpr uint8_t kEscapeLine = 2;
constexpr uint8_t kEscToBmcChar = '(';
constexpr uint8_t kEscToSystemChar = 'Q';
constexpr uint8_t kFirstWordMax = 10;
constexpr uint8_t kSecondWordMax = 10;
constexpr uint8_t kHexRequestMax = 245;
constexpr uint8_t kSysBodyMin = 8;  // shorter "SYS" texts name no command
constexpr uint8_t kAccessModeMask = 0x07;

SerTOutputContext G_sSerTOutputContext{};

void SetContext(uint8_t channelId, const SerChannelInst& instance) {
  G_sSerTOutputContext = {.channelId = channelId, .newline = static_cast<uint8_t>(instance.terminalConfig[1] & 0xF0)};
}

void SendText(uint8_t channelId, std::string_view text) {
  SerTOutputConstData(channelId, static_cast<uint8_t>(text.size()), text.data(), 1);
}

// The line a SYS command's refusal is answered with (the parser's other refusal, C1h, is the caller's).
std::string_view RefusalText(uint8_t code) {
  switch (code) {
    case kCcInsufficientPrivilege:
      return kSerTErrPrivilege;
    case kCcReqDataLenInvalid:
      return kSerTErrLength;
    default:
      return kSerTErrInvalidData;
  }
}

// The request enters the session layer with the session's privilege; without a record it is dropped.
void Deliver(uint8_t channelId, IPMIMsg& request) {
  if (SingleSessCtrlRetrievePrivilege(channelId, nullptr, &request.Priv) != kSingleSessOk) return;
  SingleSessCtrlMsgHandle(channelId, &request);
}

void FillHeader(IPMIMsg& request, uint8_t channelId) {
  request = {};
  request.SrcChn = static_cast<uint8_t>(channelId << 4);
  request.RsA = GetControllerAddress();
  request.RqA = kRequesterAddress;
}

void OnEscape(SerChannelInst& instance, uint8_t port, uint8_t second) {
  if ((instance.session.accessByte & kAccessModeMask) == 0) return;
  if ((instance.config->muxControl2 & kSerMuxCtlEscape) == 0) return;
  if (second == kEscToBmcChar) SerForceSetMux(port, kMuxPositionBmc);
  if (second == kEscToSystemChar) SerForceSetMux(port, kMuxPositionSystem);
}

void OnHexRequest(uint8_t channelId, const char* text, uint8_t n, std::string_view second) {
  if (second.size() < 2 || SingleHexToBin(second[0]) > 0x0F || SingleHexToBin(second[1]) > 0x0F) {
    return SerTReplyCmdError(channelId);
  }
  uint8_t bytes[kHexRequestMax] = {};
  ByteReader in(bytes, SerTHexToBin(true, text, n, bytes, kHexRequestMax));
  const uint8_t netFnLun = in.U8();
  const uint8_t sequence = in.U8();
  const uint8_t command = in.U8();
  const std::span<const uint8_t> data = in.Rest();
  if (!in.Ok()) return SerTReplyCmdError(channelId);
  IPMIMsg request{};
  FillHeader(request, channelId);
  request.NetFnLUN = netFnLun;
  request.RqSeqLUN = sequence;
  request.CmdId = command;
  ByteWriter out(request.CmdData, sizeof request.CmdData);
  out.Bytes(data);
  request.CmdDataLen = static_cast<uint8_t>(out.Size());
  Deliver(channelId, request);
}

void DeliverSys(uint8_t channelId, const IPMIMsg& request) {
  IPMIMsg withIana{};
  if (SerTMsgAddVEKIANA(&request, &withIana) != kSerTBuilt) return;
  Deliver(channelId, withIana);
}

// The text after the bracket's first word, the second word in capitals, and where that word starts.
struct SysWords {
  std::string_view second;
  uint8_t secondStart;
};

void OnSysCommand(uint8_t channelId, const char* text, uint8_t n, const SysWords& words) {
  const std::string_view second = words.second;
  if (G_bRegistOEMSYSInfo != 0 && second.size() >= kTermSysOemWordBytes &&
      std::memcmp(second.data(), G_auSYSOEMID, kTermSysOemWordBytes) == 0) {
    if (G_pTermSYSOEMShortCutHandlerHookFun != nullptr) {
      G_pTermSYSOEMShortCutHandlerHookFun(channelId, text, n);
      return;
    }
    IPMIMsg request{};
    if (SerTDecodeOEMCmd(&G_sSerTOutputContext, text, n, &request) != kSerTNotBuilt) DeliverSys(channelId, request);
    return;
  }
  if (second.starts_with("PWD")) {
    const uint8_t restStart = static_cast<uint8_t>(words.secondStart + 3);
    return SerTPwdCommand(channelId, text + restStart, static_cast<uint8_t>(n - restStart));
  }
  if (second.starts_with("TMODE")) return SendText(channelId, "[OK TMODE]");
  if (n < kSysBodyMin) return SerTReplyCmdError(channelId);
  IPMIMsg request{};
  if (SerTDecodeSYSCmd(&G_sSerTOutputContext, text, n, &request) == kSerTBuilt) DeliverSys(channelId, request);
}

void OnLine(uint8_t channelId, const char* text, uint8_t n) {
  char first[kFirstWordMax + 1] = {};
  char second[kSecondWordMax + 1] = {};
  SerTToken firstToken{first, kFirstWordMax};
  uint8_t secondStart = SerTScanner(text, n, 1, &firstToken);
  while (secondStart < n && text[secondStart] == ' ') ++secondStart;
  SerTToken secondToken{second, kSecondWordMax};
  SerTScanner(text + secondStart, static_cast<uint8_t>(n - secondStart), 1, &secondToken);
  SerTStringToCapital(first, firstToken.maximum);
  SerTStringToCapital(second, secondToken.maximum);
  const std::string_view firstWord(first, firstToken.maximum);
  const std::string_view secondWord(second, secondToken.maximum);
  if (firstWord.size() == 2) return OnHexRequest(channelId, text, n, secondWord);
  if (firstWord != "SYS") return SerTReplyCmdError(channelId);
  OnSysCommand(channelId, text, n, {secondWord, secondStart});
}

}  // namespace

uint32_t SerTChannelActivate(uint8_t channelId) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr || SingleSessCtrlService(channelId, kSerModeTerminal) != kSingleSessYes) return kSerFailed;
  SerResetSessTimeout(instance, 0);
  SetContext(channelId, *instance);
  return kSerOk;
}

uint32_t SerTChannelReceiveMsg(uint8_t channelId) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr) return kSerReceived;
  SetContext(channelId, *instance);
  const uint8_t port = SerChannelIDToDevID(channelId);
  uint8_t line[kReceivedLineMax + 1] = {};
  uint16_t length = 0;
  if (RawSerMsgRec(port, &length, line) != kRawOk || length == 0) return kSerReceived;
  length = std::min<uint16_t>(length, kReceivedLineMax);

  if (length == kEscapeLine && line[0] == kTermEsc) {
    OnEscape(*instance, port, line[1]);
    return kSerReceived;
  }
  if (instance->muxPosition != kMuxPositionBmc) return kSerReceived;
  // A bracket alone or a line cut short by an escape carries nothing to answer.
  if (length < kMinimumLine) return kSerReceived;
  if ((instance->terminalConfig[0] & kTermCfgHandshake) != 0) SendText(channelId, "[SYS]");
  OnLine(channelId, reinterpret_cast<const char*>(line + 1), static_cast<uint8_t>(length - 2));
  return kSerReceived;
}

uint32_t SerTChannelEncode(uint8_t channelId, uint8_t /*sessionSlot*/, IPMIMsg* msg, SerOutputEntry* entry) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr) return kSerNothingToSend;
  SetContext(channelId, *instance);
  uint8_t length = 0;
  if (!SerTEncodeMessage(&G_sSerTOutputContext, msg, reinterpret_cast<char*>(entry->bytes), &length)) {
    return kSerNothingToSend;
  }
  entry->count = length;
  entry->mode = kSerModeTerminal;
  return kSerEntryFilled;
}

uint32_t SerTOutputConstData(uint8_t channelId, uint8_t length, const char* text, uint32_t addNewline) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr) return kBufOutputNoCallback;
  SerOutputEntry entry{};
  const uint8_t n = std::min<uint8_t>(length, kSerTTextMax - 2);
  std::memcpy(entry.bytes, text, n);
  uint8_t newline = 0;
  if (addNewline != 0) {
    newline = SerTAppendOutputNewLine(instance->terminalConfig[1] & 0xF0, reinterpret_cast<char*>(entry.bytes + n));
  }
  entry.count = static_cast<uint8_t>(n + newline);
  entry.mode = kSerModeTerminal;
  return ChannelBufOutputSMSendRawData(&instance->outputSM, channelId, static_cast<uint8_t>(entry.count + 2),
                                       reinterpret_cast<const uint8_t*>(&entry));
}

void SerTReplyCmdError(uint8_t channelId) {
  SendText(channelId, SingleSessIsSessionActivated(channelId) != 0 ? kSerTErrInvalidCommand : kSerTErrNoSession);
}

uint32_t SerTMsgAddVEKIANA(const IPMIMsg* request, IPMIMsg* out) {
  if (request == nullptr || out == nullptr) return kSerTNotBuilt;
  // Refused before out is touched.
  if (request->CmdDataLen > kIpmiMsgDataBytes - kTermSysIanaBytes) return kSerTNotBuilt;
  *out = *request;
  ByteWriter data(out->CmdData, sizeof out->CmdData);
  data.U8(static_cast<uint8_t>(kTerminalSysEnterpriseNumber))
      .U8(static_cast<uint8_t>(kTerminalSysEnterpriseNumber >> 8))
      .U8(static_cast<uint8_t>(kTerminalSysEnterpriseNumber >> 16))
      .Bytes({request->CmdData, request->CmdDataLen});
  out->CmdDataLen = static_cast<uint8_t>(data.Size());
  return kSerTBuilt;
}

uint32_t SerTDecodeSYSCmd(SerTOutputContext* context, const char* text, uint8_t n, IPMIMsg* request) {
  const uint8_t channelId = context->channelId;
  if (SingleSessIsSessionActivated(channelId) == 0) {
    SendText(channelId, kSerTErrNoSession);
    return kSerTNotBuilt;
  }
  FillHeader(*request, channelId);
  request->NetFnLUN = NetFnLUNCoupleConstruct(kTermSysNetFn, 0);
  request->CmdId = kTermSysCommand;
  SingleSessCtrlRetrievePrivilege(channelId, nullptr, &request->Priv);
  TermSysCommand command{};
  const uint8_t code = SerTParseSYSCmd(text, n, request->Priv, &command);
  if (code == kCcInvalidCommand) {
    SerTReplyCmdError(channelId);
    return kSerTNotBuilt;
  }
  if (code != kCcOk) {
    SendText(channelId, RefusalText(code));
    return kSerTNotBuilt;
  }
  ByteWriter data(request->CmdData, sizeof request->CmdData);
  data.U8(command.subCode).Bytes({command.arguments, command.count});
  request->CmdDataLen = static_cast<uint8_t>(data.Size());
  return kSerTBuilt;
}

uint32_t SerTDecodeOEMCmd(SerTOutputContext* context, const char* text, uint8_t n, IPMIMsg* request) {
  if (G_pTermSYSOEMRouteDecodeHookFun == nullptr) return kSerTNotBuilt;
  FillHeader(*request, context->channelId);
  request->NetFnLUN = NetFnLUNCoupleConstruct(kTermSysNetFn, 0);
  request->CmdId = kTermSysCommand;
  uint8_t count = 0;
  const uint32_t result =
      G_pTermSYSOEMRouteDecodeHookFun(context->channelId, text, n, &request->CmdData[0], &request->CmdData[1], &count);
  if (count >= kIpmiMsgDataBytes) return kSerTNotBuilt;
  request->CmdDataLen = static_cast<uint8_t>(count + 1);
  return result;
}
