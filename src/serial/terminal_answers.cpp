// The text that terminal mode sends for a message: a bracketed hexadecimal line for any response or request,
// and for the answer to a "SYS" command its own text ("[OK]", boot options, terminal configuration, health).
#include <iterator>
#include <string_view>

#include "core/byte_io.h"
#include "core/enterprise_numbers.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "serial/terminal.h"

namespace {

constexpr uint8_t kResponseNetFn = kTermSysNetFn | 1;
constexpr uint8_t kNetFnShift = 2;
constexpr uint8_t kMaxHexBytes = 85;  // BinToHex's limit

// The health answer: verbose flag, ACPI power state, eight statuses.
constexpr uint8_t kHealthStatuses = 8;
constexpr uint8_t kHealthPowerRows = 8;
struct TitleText {
  const char* brief;
  const char* verbose;
};
constexpr TitleText sHealthCmdTitle[] = {
    {"PWR:", " Power:"},  {" H:", " Health:"},        {" T:", " Temperature:"},
    {" V:", " Voltage:"}, {" PS:", " Power System:"}, {" C:", " Cooling:"},
    {" D:", " Drives:"},  {" S:", " Security:"},      {" O:", " Other:"},
};
constexpr TitleText sHealthCmdPowerStatus[kHealthPowerRows] = {
    {"ON", "ON"}, {"S1", "S1"},   {"S2", "S2"},     {"S3", "S3"},
    {"S4", "S4"}, {"OFF", "OFF"}, {"SLP", "SLEEP"}, {"??", "??"},
};
constexpr uint8_t S_u8ACPIStateToHealthPowerState[] = {0, 1, 2, 3, 4, 5, 6, 5, 6, 6, 5};

// Boot option payload groups: the first of three bytes, the others of four.
constexpr uint8_t kBootFirstGroup = 3;
constexpr uint8_t kBootGroup = 4;
constexpr uint8_t kTcfgBytes = 2;

class Text {
 public:
  explicit Text(char* out) : out_(reinterpret_cast<uint8_t*>(out), kSerTTextMax) {}
  Text& Put(std::string_view s) {
    out_.Bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    return *this;
  }
  Text& Hex(const uint8_t* bytes, uint8_t n) {
    char hex[3 * kMaxHexBytes] = {};
    if (n > kMaxHexBytes) {
      tooLong_ = true;
      return *this;
    }
    return Put({hex, BinToHex(bytes, n, hex)});
  }
  Text& Newline(uint8_t selector) {
    char nl[2] = {};
    return Put({nl, SerTAppendOutputNewLine(selector, nl)});
  }
  bool Ok() const { return out_.Ok() && !tooLong_; }
  uint8_t Size() const { return static_cast<uint8_t>(out_.Size()); }

 private:
  ByteWriter out_;
  bool tooLong_ = false;
};

void BootOptionText(Text& text, const SerTOutputContext& context, std::span<const uint8_t> payload) {
  text.Put("[OK ");
  uint8_t group = kBootFirstGroup;
  while (!payload.empty()) {
    const uint8_t n = static_cast<uint8_t>(std::min<size_t>(group, payload.size()));
    text.Hex(payload.data(), n);
    payload = payload.subspan(n);
    if (payload.empty()) {
      text.Put("]");
    } else {
      text.Newline(context.newline).Put(" ");
    }
    group = kBootGroup;
  }
}

void TcfgText(Text& text, const SerTOutputContext& context, std::span<const uint8_t> payload) {
  uint8_t bytes[2 * kTcfgBytes] = {};
  ByteReader(payload).CopyTo(bytes);
  text.Put("[OK ").Newline(context.newline).Put("V:").Hex(bytes, kTcfgBytes);
  text.Newline(context.newline).Put("N:").Hex(bytes + kTcfgBytes, kTcfgBytes).Put("]");
}

void HealthText(Text& text, const SerTOutputContext& context, std::span<const uint8_t> payload) {
  ByteReader in(payload);
  const bool verbose = in.U8() != 0;
  const uint8_t acpi = in.U8();
  uint8_t statuses[kHealthStatuses] = {};
  in.CopyTo(statuses);
  const auto title = [&](uint8_t row) { return verbose ? sHealthCmdTitle[row].verbose : sHealthCmdTitle[row].brief; };

  text.Put("[OK ");
  if (verbose) text.Newline(context.newline);
  text.Put(title(0));
  if (acpi < std::size(S_u8ACPIStateToHealthPowerState)) {
    const TitleText& power = sHealthCmdPowerStatus[S_u8ACPIStateToHealthPowerState[acpi]];
    text.Put(verbose ? power.verbose : power.brief);
  }
  for (uint8_t i = 0; i < kHealthStatuses; ++i) {
    if (verbose) text.Newline(context.newline);
    char status[20] = {};
    text.Put(title(static_cast<uint8_t>(i + 1))).Put({status, SerTHealthStatusText(statuses[i], verbose, status)});
  }
  text.Put("]");
}

bool IsSysAnswer(const IPMIMsg& msg) {
  return (msg.NetFnLUN >> kNetFnShift) == kResponseNetFn && msg.CmdId == kTermSysCommand;
}

// A completion code of the server, as two hexadecimal digits.
void ErrorText(Text& text, uint8_t code) {
  char digits[2] = {};
  DigitToASCII(code, digits);
  text.Put("[ERR ").Put({digits, 2}).Put("]");
}

// The SYS answer's text: an error, the built-in text or the OEM extension's.
void SysAnswerText(Text& text, const SerTOutputContext& context, const IPMIMsg& msg) {
  ByteReader in(msg.CmdData, msg.CmdDataLen);
  const uint8_t code = in.U8();
  if (code != kCcOk) return ErrorText(text, code);
  const uint32_t iana = in.U24Le();
  if (!in.Ok() || iana != kTerminalSysEnterpriseNumber) {
    text.Put(kSerTErrUnspecified);
    return;
  }
  const std::span<const uint8_t> body = in.Rest();  // the sub-code, then its payload

  // The encoders read the answer without the enterprise number: completion code, sub-code, payload.
  IPMIMsg answer = msg;
  ByteWriter data(answer.CmdData, sizeof answer.CmdData);
  data.U8(code).Bytes(body);
  answer.CmdDataLen = static_cast<uint8_t>(data.Size());
  const uint8_t subCode = ByteReader(body).U8();  // 0, a built-in answer, when there is none
  char out[kSerTTextMax] = {};
  const uint8_t n = subCode < kTermSysOemTextFirst ? SerTEncodeSYSCmd(&context, &answer, out)
                                                   : SerTEncodeOEMCmd(&context, &answer, out);
  text.Put({out, std::min<uint8_t>(n, kSerTTextMax)});
}

}  // namespace

uint8_t SerTEncodeSYSCmd(const SerTOutputContext* context, const IPMIMsg* response, char* text) {
  Text out(text);
  ByteReader in(response->CmdData, response->CmdDataLen);
  in.Skip(1);  // the completion code
  const uint8_t subCode = in.U8();
  if (!in.Ok()) return 0;
  const std::span<const uint8_t> payload = in.Rest();
  switch (subCode) {
    case kTermSysSetBoot:
    case kTermSysSetBootOption:
    case kTermSysSetTcfg:
    case kTermSysReset:
    case kTermSysPower:
    case kTermSysIdentify:
      out.Put("[OK]");
      break;
    case kTermSysGetBootOption:
      BootOptionText(out, *context, payload);
      break;
    case kTermSysGetTcfg:
      TcfgText(out, *context, payload);
      break;
    case kTermSysHealth:
      HealthText(out, *context, payload);
      break;
    default:
      return 0;
  }
  return out.Ok() ? out.Size() : 0;
}

bool SerTEncodeMessage(const SerTOutputContext* context, const IPMIMsg* msg, char* text, uint8_t* length) {
  Text out(text);
  *length = 0;
  if (IsSysAnswer(*msg)) {
    SysAnswerText(out, *context, *msg);
    if (out.Size() == 0) return out.Ok();  // an answer without text sends nothing
  } else {
    // NetFn/LUN, sequence, command, then the data (a response's completion code first).
    uint8_t bytes[kMaxHexBytes] = {};
    ByteWriter frame(bytes, sizeof bytes);
    frame.U8(msg->NetFnLUN).U8(msg->RqSeqLUN).U8(msg->CmdId).Bytes({msg->CmdData, msg->CmdDataLen});
    if (!frame.Ok()) return false;
    out.Put("[").Hex(bytes, static_cast<uint8_t>(frame.Size())).Put("]");
  }
  out.Newline(context->newline);
  if (!out.Ok()) return false;
  *length = out.Size();
  return true;
}
