// The "SYS" text commands of terminal mode: the privilege and argument rules of each sub-code (shared with the
// server of the terminal OEM request, so that a request typed in hexadecimal meets the same checks), the
// parser that turns a command line into a sub-code and its arguments, and the text of the answers.
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "serial/terminal.h"

namespace {

constexpr TermSysRule kRules[] = {
    {kTermSysSetBoot, kPrivOperator, 5, 5},      {kTermSysSetBootOption, kPrivOperator, 1, 10},
    {kTermSysSetTcfg, kPrivAdministrator, 2, 2}, {kTermSysGetBootOption, kPrivOperator, 3, 3},
    {kTermSysGetTcfg, kPrivAdministrator, 0, 0}, {kTermSysReset, kPrivOperator, 0, 0},
    {kTermSysPower, kPrivOperator, 1, 1},        {kTermSysHealth, kPrivUser, 1, 1},
    {kTermSysIdentify, kPrivOperator, 1, 2},
};

constexpr uint8_t kBootFlagsParameter = 5;
constexpr uint8_t kParameterSelectorMask = 0x7F;
constexpr uint8_t kBootFlagsPersistent = 0x40;

// Persistent boot flags are the administrator's, whether set as boot flags or as boot option parameter 5.
uint8_t ArgumentPrivilege(uint8_t subCode, const uint8_t* arguments, uint8_t count) {
  if (subCode == kTermSysSetBoot && count >= 1 && (arguments[0] & kBootFlagsPersistent) != 0) {
    return kPrivAdministrator;
  }
  if (subCode == kTermSysSetBootOption && count >= 2 &&
      (arguments[0] & kParameterSelectorMask) == kBootFlagsParameter && (arguments[1] & kBootFlagsPersistent) != 0) {
    return kPrivAdministrator;
  }
  return kPrivNone;
}

}  // namespace

const TermSysRule* TermSysFindRule(uint8_t subCode) {
  for (const TermSysRule& rule : kRules) {
    if (rule.subCode == subCode) return &rule;
  }
  return nullptr;
}

uint8_t TermSysCheckRequest(uint8_t subCode, const uint8_t* arguments, uint8_t count, uint8_t privilege) {
  const TermSysRule* rule = TermSysFindRule(subCode);
  if (rule == nullptr) return kCcInvalidDataField;
  if (privilege < rule->privilege) return kCcInsufficientPrivilege;
  if (privilege < ArgumentPrivilege(subCode, arguments, count)) return kCcInsufficientPrivilege;
  if (count < rule->minArguments || count > rule->maxArguments) return kCcReqDataLenInvalid;
  return kCcOk;
}

namespace {

constexpr uint8_t kCommandWordMax = 8;
constexpr uint8_t kThirdWordMax = 7;
constexpr uint8_t kSysWordMax = 3;
constexpr uint8_t kPowerOn = 0x00;
constexpr uint8_t kPowerOff = 0x01;
constexpr uint8_t kHealthBrief = 0x00;
constexpr uint8_t kHealthVerbose = 0x01;
constexpr uint8_t kIdentifyOn = 0x00;
constexpr uint8_t kIdentifyOff = 0x01;
constexpr uint8_t kTcfgTargetMask = 0xC0;
constexpr uint8_t kTcfgTargetNonVolatile = 0x40;

// The words of a capitalized command line and the text after the third.
struct SysLine {
  std::string_view command;
  std::string_view third;
  std::string_view rest;
};

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}
bool Blank(std::string_view text) { return SerTIsAllSpace(text.data(), static_cast<uint8_t>(text.size())) != 0; }

uint8_t Check(const TermSysCommand& command, uint8_t privilege) {
  return TermSysCheckRequest(command.subCode, command.arguments, command.count, privilege);
}
uint8_t WithArguments(TermSysCommand& command, uint8_t subCode, std::string_view hex, uint8_t maximum) {
  command.subCode = subCode;
  command.count = SerTHexToBin(true, hex.data(), static_cast<uint8_t>(hex.size()), command.arguments, maximum);
  return command.count;
}
uint8_t Fixed(TermSysCommand& command, uint8_t subCode, std::initializer_list<uint8_t> arguments) {
  command.subCode = subCode;
  command.count = 0;
  for (const uint8_t a : arguments) command.arguments[command.count++] = a;
  return command.count;
}

uint8_t ParseTcfg(const SysLine& line, uint8_t privilege, TermSysCommand& command) {
  const std::string_view rest = SkipBlanks(line.rest);
  if (rest.empty()) {
    Fixed(command, kTermSysGetTcfg, {});
    return Check(command, privilege);
  }
  const bool isVolatile = rest.starts_with("-V");
  if (!isVolatile && !rest.starts_with("-N")) return kCcInvalidCommand;
  if (privilege < kPrivAdministrator) return kCcInsufficientPrivilege;
  if (WithArguments(command, kTermSysSetTcfg, rest.substr(2), 2) == 2) {
    command.arguments[0] =
        static_cast<uint8_t>((command.arguments[0] & ~kTcfgTargetMask) | (isVolatile ? 0 : kTcfgTargetNonVolatile));
  }
  return Check(command, privilege);
}

uint8_t ParseSet(const SysLine& line, uint8_t privilege, TermSysCommand& command) {
  if (line.third.starts_with("BOOTOPT")) {
    WithArguments(command, kTermSysSetBootOption, line.rest, kTermSysMaxArguments);
    return Check(command, privilege);
  }
  if (line.third.starts_with("BOOT")) {
    WithArguments(command, kTermSysSetBoot, line.rest, 5);
    return Check(command, privilege);
  }
  if (line.third.starts_with("TCFG")) return ParseTcfg(line, privilege, command);
  return kCcInvalidCommand;
}

uint8_t ParsePower(const SysLine& line, uint8_t privilege, TermSysCommand& command) {
  const bool on = line.third.starts_with("ON");
  if ((!on && !line.third.starts_with("OFF")) || !Blank(line.rest)) return kCcInvalidCommand;
  Fixed(command, kTermSysPower, {on ? kPowerOn : kPowerOff});
  return Check(command, privilege);
}

uint8_t ParseHealth(const SysLine& line, uint8_t privilege, TermSysCommand& command) {
  if (!line.third.starts_with("QUERY")) return kCcInvalidCommand;
  const std::string_view rest = SkipBlanks(line.rest);
  if (rest.empty()) {
    Fixed(command, kTermSysHealth, {kHealthBrief});
  } else if (rest.starts_with("-V") && Blank(rest.substr(2))) {
    Fixed(command, kTermSysHealth, {kHealthVerbose});
  } else {
    return kCcInvalidCommand;
  }
  return Check(command, privilege);
}

uint8_t ParseIdentify(const SysLine& line, uint8_t privilege, TermSysCommand& command) {
  if (line.third.empty()) {
    Fixed(command, kTermSysIdentify, {kIdentifyOn});
  } else if (line.third.starts_with("-OFF")) {
    if (!Blank(line.rest)) return kCcInvalidCommand;
    Fixed(command, kTermSysIdentify, {kIdentifyOff});
  } else if (line.third.starts_with("-ON")) {
    if (privilege < TermSysFindRule(kTermSysIdentify)->privilege) return kCcInsufficientPrivilege;
    Fixed(command, kTermSysIdentify, {kIdentifyOn});
    if (!Blank(line.rest)) {
      const uint8_t n =
          SerTHexToBin(true, line.rest.data(), static_cast<uint8_t>(line.rest.size()), &command.arguments[1], 1);
      if (n != 1) return kCcReqDataLenInvalid;
      command.count = 2;
    }
  } else {
    return kCcInvalidCommand;
  }
  return Check(command, privilege);
}

}  // namespace

uint8_t SerTParseSYSCmd(const char* text, uint8_t n, uint8_t privilege, TermSysCommand* command) {
  char upper[UINT8_MAX] = {};
  std::memcpy(upper, text, n);
  SerTStringToCapital(upper, n);
  char sys[kSysWordMax + 1] = {};
  char word[kCommandWordMax + 1] = {};
  char third[kThirdWordMax + 1] = {};
  SerTToken tokens[] = {{sys, kSysWordMax}, {word, kCommandWordMax}, {third, kThirdWordMax}};
  const uint8_t end = SerTScanner(upper, n, 3, tokens);
  const SysLine line{.command = {word, tokens[1].maximum},
                     .third = {third, tokens[2].maximum},
                     .rest = {upper + end, static_cast<size_t>(n - end)}};
  *command = {};
  if (line.command == "SET") return ParseSet(line, privilege, *command);
  if (line.command == "GET") {
    if (!line.third.starts_with("BOOTOPT")) return kCcInvalidCommand;
    WithArguments(*command, kTermSysGetBootOption, line.rest, 3);
    return Check(*command, privilege);
  }
  if (line.command == "RESET") {
    if (!line.third.empty()) return kCcInvalidCommand;
    Fixed(*command, kTermSysReset, {});
    return Check(*command, privilege);
  }
  if (line.command == "POWER") return ParsePower(line, privilege, *command);
  if (line.command == "HEALTH") return ParseHealth(line, privilege, *command);
  if (line.command == "IDENTIFY") return ParseIdentify(line, privilege, *command);
  return kCcInvalidCommand;
}
