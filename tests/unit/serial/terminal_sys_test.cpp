// The "SYS" commands of terminal mode: the command-line parser, the rules the server shares with it, the text
// of the answers, and the hexadecimal helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/enterprise_numbers.h"
#include "ipmistack/command.h"
#include "serial/terminal.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ParseCase {
  std::string text;
  uint8_t privilege;
  uint8_t code;
  uint8_t subCode = 0;
  Bytes arguments = {};
};

TEST(TerminalSysParse, CommandLinesBecomeSubCodesOrErrors) {
  constexpr uint8_t kU = kPrivUser, kO = kPrivOperator, kA = kPrivAdministrator;
  const ParseCase cases[] = {
      {"SYS RESET", kO, kCcOk, 0x21},
      {"SYS RESET", kU, kCcInsufficientPrivilege},
      {"SYS RESET NOW", kU, kCcInvalidCommand},  // malformed before the privilege
      {"SYS power off", kO, kCcOk, 0x31, {0x01}},
      {"sys Power On", kO, kCcOk, 0x31, {0x00}},
      {"SYS POWER ON", kU, kCcInsufficientPrivilege},
      {"SYS POWER ON 1", kO, kCcInvalidCommand},
      {"SYS POWER UP", kO, kCcInvalidCommand},
      {"SYS SET BOOT 80 04 00 00 00", kO, kCcOk, 0x01, {0x80, 0x04, 0x00, 0x00, 0x00}},
      {"SYS SET BOOT C0 04 00 00 00", kO, kCcInsufficientPrivilege},
      {"SYS SET BOOT C0 04 00 00 00", kA, kCcOk, 0x01, {0xC0, 0x04, 0x00, 0x00, 0x00}},
      {"SYS SET BOOT C0 04 00 00", kO, kCcInsufficientPrivilege},  // the persistent bit before the count
      {"SYS SET BOOT 80 04 00 00", kO, kCcReqDataLenInvalid},
      {"SYS SET BOOT 8004 00 00 00", kO, kCcReqDataLenInvalid},
      {"SYS SET BOOT 80 04 00 00 00", kU, kCcInsufficientPrivilege},
      {"SYS SET BOOTOPT 05 80", kO, kCcOk, 0x02, {0x05, 0x80}},
      {"SYS SET BOOTOPT 85 40 00", kO, kCcInsufficientPrivilege},
      {"SYS SET BOOTOPT 05 40", kA, kCcOk, 0x02, {0x05, 0x40}},
      {"SYS SET BOOTOPT", kO, kCcReqDataLenInvalid},
      {"SYS SET BOOTOPT 01 02 03 04 05 06 07 08 09 0A 0B", kA, kCcReqDataLenInvalid},
      {"SYS SET TCFG", kA, kCcOk, 0x12},
      {"SYS SET TCFG", kO, kCcInsufficientPrivilege},
      {"SYS SET TCFG -V E7 11", kA, kCcOk, 0x03, {0x27, 0x11}},
      {"SYS SET TCFG -n 27 11", kA, kCcOk, 0x03, {0x67, 0x11}},
      {"SYS SET TCFG -V 27", kA, kCcReqDataLenInvalid},
      {"SYS SET TCFG -V 27 11", kO, kCcInsufficientPrivilege},
      {"SYS SET TCFG -X 27 11", kA, kCcInvalidCommand},
      {"SYS GET BOOTOPT 05 00 00", kO, kCcOk, 0x11, {0x05, 0x00, 0x00}},
      {"SYS GET BOOTOPT 05 00", kO, kCcReqDataLenInvalid},
      {"SYS GET BOOT 05 00 00", kO, kCcInvalidCommand},
      {"SYS HEALTH QUERY", kU, kCcOk, 0x41, {0x00}},
      {"SYS HEALTH QUERY  -v ", kU, kCcOk, 0x41, {0x01}},
      {"SYS HEALTH QUERY -V X", kU, kCcInvalidCommand},
      {"SYS HEALTH QUERY", kPrivCallback, kCcInsufficientPrivilege},
      {"SYS IDENTIFY", kO, kCcOk, 0x51, {0x00}},
      {"SYS IDENTIFY -ON", kO, kCcOk, 0x51, {0x00}},
      {"SYS IDENTIFY -ON 0A", kO, kCcOk, 0x51, {0x00, 0x0A}},
      {"SYS IDENTIFY -ON 0A 0B", kO, kCcReqDataLenInvalid},
      {"SYS IDENTIFY -ON 0A 0B", kU, kCcInsufficientPrivilege},
      {"SYS IDENTIFY -OFF", kO, kCcOk, 0x51, {0x01}},
      {"SYS IDENTIFY -OFF 1", kU, kCcInvalidCommand},
      {"SYS IDENTIFY -OFF", kU, kCcInsufficientPrivilege},
      {"SYS IDENTIFYX", kA, kCcInvalidCommand},
      {"SYS SETX BOOT 80 04 00 00 00", kA, kCcInvalidCommand},
      {"SYS FOO", kA, kCcInvalidCommand},
      {"SYS SET", kA, kCcInvalidCommand},
  };
  for (const ParseCase& c : cases) {
    TermSysCommand command{};
    EXPECT_EQ(SerTParseSYSCmd(c.text.data(), static_cast<uint8_t>(c.text.size()), c.privilege, &command), c.code)
        << c.text;
    if (c.code != kCcOk) continue;
    EXPECT_EQ(command.subCode, c.subCode) << c.text;
    EXPECT_EQ(Bytes(command.arguments, command.arguments + command.count), c.arguments) << c.text;
  }
}

struct CheckCase {
  const char* name;
  uint8_t subCode;
  Bytes arguments;
  uint8_t privilege;
  uint8_t code;
};

// The server applies the same rules to a request typed in hexadecimal.
TEST(TerminalSysRules, ServerChecksPrivilegeAndArgumentCounts) {
  const CheckCase cases[] = {
      {"user resets", 0x21, {}, kPrivUser, kCcInsufficientPrivilege},
      {"user powers off", 0x31, {0x01}, kPrivUser, kCcInsufficientPrivilege},
      {"operator powers off", 0x31, {0x01}, kPrivOperator, kCcOk},
      {"power without argument", 0x31, {}, kPrivOperator, kCcReqDataLenInvalid},
      {"power with two", 0x31, {0x01, 0x00}, kPrivOperator, kCcReqDataLenInvalid},
      {"operator persistent boot flags", 0x01, {0xC0, 0, 0, 0, 0}, kPrivOperator, kCcInsufficientPrivilege},
      {"operator one-time boot flags", 0x01, {0x80, 0, 0, 0, 0}, kPrivOperator, kCcOk},
      {"boot flags short", 0x01, {0x80, 0, 0, 0}, kPrivAdministrator, kCcReqDataLenInvalid},
      {"operator persistent boot option", 0x02, {0x05, 0x40}, kPrivOperator, kCcInsufficientPrivilege},
      {"operator other boot option", 0x02, {0x04, 0x40}, kPrivOperator, kCcOk},
      {"boot option too long", 0x02, Bytes(11, 0), kPrivAdministrator, kCcReqDataLenInvalid},
      {"operator sets TCFG", 0x03, {0x27, 0x11}, kPrivOperator, kCcInsufficientPrivilege},
      {"operator reads TCFG", 0x12, {}, kPrivOperator, kCcInsufficientPrivilege},
      {"administrator reads TCFG", 0x12, {}, kPrivAdministrator, kCcOk},
      {"user health", 0x41, {0x00}, kPrivUser, kCcOk},
      {"user identify", 0x51, {0x00}, kPrivUser, kCcInsufficientPrivilege},
      {"identify three", 0x51, {0x00, 1, 2}, kPrivOperator, kCcReqDataLenInvalid},
      {"unknown sub-code", 0x05, {}, kPrivAdministrator, kCcInvalidDataField},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(TermSysCheckRequest(c.subCode, c.arguments.data(), static_cast<uint8_t>(c.arguments.size()), c.privilege),
              c.code)
        << c.name;
  }
}

IPMIMsg Response(uint8_t netFn, uint8_t command, const Bytes& data) {
  IPMIMsg msg{};
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2);
  msg.CmdId = command;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

// A SYS answer: completion code, the enterprise number, then the sub-code and payload.
IPMIMsg SysAnswer(uint8_t code, const Bytes& body, uint32_t iana = kTerminalSysEnterpriseNumber) {
  Bytes data = {code, static_cast<uint8_t>(iana), static_cast<uint8_t>(iana >> 8), static_cast<uint8_t>(iana >> 16)};
  data.insert(data.end(), body.begin(), body.end());
  return Response(0x2F, 0xA0, data);
}

std::string Encode(const IPMIMsg& msg, uint8_t newline = 0x10) {
  const SerTOutputContext context{.channelId = 2, .newline = newline};
  char text[kSerTTextMax] = {};
  uint8_t length = 0xFF;
  if (!SerTEncodeMessage(&context, &msg, text, &length)) return "<does not fit>";
  return {text, length};
}

TEST(TerminalAnswers, ResponsesAndSysAnswersAsText) {
  EXPECT_EQ(Encode(Response(0x07, 0x01, {0x00, 0x20, 0x01})), "[1C 00 01 00 20 01]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcInvalidCommand, {})), "[ERR C1]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x21}, 4542)), "[ERR FF]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x21}), 0x50), "[OK]\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x12, 0x27, 0x11, 0x27, 0x11})), "[OK \r\nV:27 11\r\nN:27 11]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x11, 1, 2, 3, 4, 5, 6, 7, 8})), "[OK 01 02 03\r\n 04 05 06 07\r\n 08]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x11})), "[OK \r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x05})), "") << "no text, no newline";
  EXPECT_EQ(Encode(Response(0x2F, 0xA0, {0x00, 0xD9})), "[ERR FF]\r\n") << "an answer cut short";
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {})), "") << "no sub-code";
}

TEST(TerminalAnswers, HealthInBothForms) {
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x41, 0, 0x00, 1, 1, 1, 1, 1, 1, 1, 1})),
            "[OK PWR:ON H:ok T:ok V:ok PS:ok C:ok D:ok S:ok O:ok]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x41, 0, 0x08, 0, 2, 3, 4, 5, 6, 1, 1})),
            "[OK PWR:SLP H:?? T:nc V:cr PS:nr C:uf D: S:ok O:ok]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x41, 1, 0x0B, 1, 1, 1, 1, 1, 1, 1, 3}), 0x50),
            "[OK \n Power:\n Health:OK\n Temperature:OK\n Voltage:OK\n Power System:OK\n Cooling:OK\n Drives:OK\n"
            " Security:OK\n Other:Critical]\n");
}

TEST(TerminalAnswers, TextThatWouldNotFitIsNotSent) {
  EXPECT_EQ(Encode(Response(0x07, 0x01, Bytes(78, 0xAB))).size(), 3u * 81 - 1 + 2 + 2);
  EXPECT_EQ(Encode(Response(0x07, 0x01, Bytes(79, 0xAB))), "<does not fit>");
  EXPECT_EQ(Encode(Response(0x07, 0x01, Bytes(79, 0xAB)), 0x00).size(), 3u * 82 - 1 + 2);
}

TEST(TerminalText, HexPairsAndWords) {
  struct HexCase {
    const char* text;
    bool strict;
    uint8_t maximum;
    Bytes bytes;
  };
  const HexCase cases[] = {
      {"18 00 01", true, 245, {0x18, 0x00, 0x01}},
      {" 18  0a ", true, 245, {0x18, 0x0A}},
      {"1800 01", true, 245, {}},
      {"1800 01", false, 245, {0x18, 0x00, 0x01}},
      {"18 0", true, 245, {}},
      {"18 0g", true, 245, {}},
      {"   ", true, 245, {}},
      {"01 02 03", true, 2, {}},
  };
  for (const HexCase& c : cases) {
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const uint8_t n = SerTHexToBin(c.strict, c.text, static_cast<uint8_t>(std::strlen(c.text)), out,
                                   std::min<uint8_t>(c.maximum, sizeof(out)));
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.text;
    if (n == 0 && std::strlen(c.text) > 3) {
      EXPECT_EQ(out[0], 0) << c.text << ": output cleared";
    }
  }

  char first[4] = {}, second[4] = {};
  SerTToken tokens[] = {{first, 2}, {second, 2}};
  const char line[] = "  SYSTEM  PWD rest";
  EXPECT_EQ(SerTScanner(line, sizeof(line) - 1, 2, tokens), 13);
  EXPECT_EQ(std::string(first, tokens[0].maximum), "SYS") << "one character beyond the maximum shows the overflow";
  EXPECT_EQ(std::string(second, tokens[1].maximum), "PWD");
}

}  // namespace

namespace {

uint8_t OemEncode(uint8_t /*channelId*/, uint8_t completionCode, const uint8_t* response, char* text) {
  return static_cast<uint8_t>(std::snprintf(text, kSerTTextMax, "[OEM %02X %02X]", completionCode, response[0]));
}
uint32_t OemDecode(uint8_t, const char*, uint8_t, uint8_t*, uint8_t*, uint8_t*) { return 0; }
uint8_t OemRoute(uint8_t, uint8_t, const uint8_t*, uint8_t, uint8_t*, uint8_t*) { return kCcOk; }
void OemShortcut(uint8_t, const char*, uint8_t) {}

TEST(TerminalOem, RegistrationNeedsAWordAndAWholeSetOfHooks) {
  const uint8_t word[kTermSysOemWordBytes] = {'V', 'E', 'N', 'D', 'O', 'R'};
  const TermSYSOEMHooks partial{.shortcut = nullptr, .decode = OemDecode, .encode = OemEncode, .route = nullptr};
  const TermSYSOEMHooks routed{.shortcut = nullptr, .decode = OemDecode, .encode = OemEncode, .route = OemRoute};
  const TermSYSOEMHooks shortcut{.shortcut = OemShortcut, .decode = nullptr, .encode = nullptr, .route = nullptr};
  EXPECT_EQ(SerTRegisterOEMSYSCmdHookFunctions(nullptr, &routed), 1u);
  EXPECT_EQ(SerTRegisterOEMSYSCmdHookFunctions(word, nullptr), 2u);
  EXPECT_EQ(SerTRegisterOEMSYSCmdHookFunctions(word, &partial), 2u);
  EXPECT_EQ(G_bRegistOEMSYSInfo, 0u);
  EXPECT_EQ(SerTRegisterOEMSYSCmdHookFunctions(word, &shortcut), 0u);
  EXPECT_EQ(G_pTermSYSOEMShortCutHandlerHookFun, OemShortcut);
  EXPECT_EQ(SerTRegisterOEMSYSCmdHookFunctions(word, &routed), 0u);
  EXPECT_EQ(G_bRegistOEMSYSInfo, 1u);
  EXPECT_EQ(G_pTermSYSOEMShortCutHandlerHookFun, nullptr) << "the later registration replaces the shortcut";
  EXPECT_EQ(G_pTermSYSOEMRouteHandlerHookFun, OemRoute);

  // Answers to OEM sub-codes from 81h are printed by the extension; 80h is still the built-in table's (no text).
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x81, 0x07})), "[OEM 00 81]\r\n");
  EXPECT_EQ(Encode(SysAnswer(kCcOk, {0x80, 0x07})), "");
}

TEST(TerminalOem, EnterpriseNumberGoesInFrontOfTheData) {
  IPMIMsg request{};
  request.CmdDataLen = 2;
  request.CmdData[0] = 0x31;
  request.CmdData[1] = 0x01;
  IPMIMsg out{};
  ASSERT_EQ(SerTMsgAddVEKIANA(&request, &out), 1u);
  EXPECT_EQ(Bytes(out.CmdData, out.CmdData + out.CmdDataLen), (Bytes{0xD9, 0x7E, 0x00, 0x31, 0x01}));
  request.CmdDataLen = kIpmiMsgDataBytes - 2;
  EXPECT_EQ(SerTMsgAddVEKIANA(&request, &out), 0u) << "no room for the three bytes";
  EXPECT_EQ(SerTMsgAddVEKIANA(nullptr, &out), 0u);
}

}  // namespace
