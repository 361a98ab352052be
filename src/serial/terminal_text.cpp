// Text helpers of terminal mode: splitting a line into words, hexadecimal pairs to bytes, capitals, blanks,
// the output newline and the health status texts.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "serial/terminal.h"

namespace {

constexpr char kBlank = ' ';

bool IsBlank(char c) { return c == kBlank; }

struct StatusText {
  const char* brief;
  const char* verbose;
};
constexpr StatusText sHealthCmdStatus[] = {
    {"??", "Unknown"},           {"ok", "OK"}, {"nc", "Non-critical"}, {"cr", "Critical"}, {"nr", "Non-recoverable"},
    {"uf", "Unspecified fault"},
};

// Output newline selectors (high nibble of terminal configuration byte 2).
constexpr uint8_t kNewlineNone = 0x00;
constexpr uint8_t kNewlineNul = 0x20;
constexpr uint8_t kNewlineCr = 0x30;
constexpr uint8_t kNewlineLfCr = 0x40;
constexpr uint8_t kNewlineLf = 0x50;

}  // namespace

uint8_t SerTScanner(const char* text, uint8_t length, uint8_t count, SerTToken* tokens) {
  uint8_t pos = 0;
  for (uint8_t t = 0; t < count; ++t) {
    while (pos < length && IsBlank(text[pos])) ++pos;
    const uint8_t room = static_cast<uint8_t>(tokens[t].maximum + 1);
    uint8_t stored = 0;
    for (; pos < length && !IsBlank(text[pos]); ++pos) {
      if (stored < room) tokens[t].buffer[stored++] = text[pos];
    }
    tokens[t].maximum = stored;
  }
  return pos;
}

uint8_t SingleHexToBin(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<uint8_t>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<uint8_t>(digit - 'A' + 10);
  if (digit >= 'a' && digit <= 'f') return static_cast<uint8_t>(digit - 'a' + 10);
  return 0xFF;
}

uint8_t SerTHexToBin(bool strict, const char* text, uint8_t length, uint8_t* out, uint8_t maximum) {
  uint8_t count = 0;
  uint8_t pos = 0;
  const auto fail = [&] {
    std::memset(out, 0, maximum);
    return uint8_t{0};
  };
  while (true) {
    while (pos < length && IsBlank(text[pos])) ++pos;
    if (pos >= length) return count;
    if (pos + 1 >= length || count >= maximum) return fail();
    const uint8_t high = SingleHexToBin(text[pos]);
    const uint8_t low = SingleHexToBin(text[pos + 1]);
    if (high > 0x0F || low > 0x0F) return fail();
    out[count++] = static_cast<uint8_t>(high << 4 | low);
    pos = static_cast<uint8_t>(pos + 2);
    if (strict && pos < length && !IsBlank(text[pos])) return fail();
  }
}

void SerTStringToCapital(char* text, uint8_t length) {
  for (uint8_t i = 0; i < length; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
}

uint32_t SerTIsAllSpace(const char* text, uint8_t length) {
  for (uint8_t i = 0; i < length; ++i) {
    if (!IsBlank(text[i]) && text[i] != '\0') return 0;
  }
  return 1;
}

uint8_t SerTAppendOutputNewLine(uint8_t selector, char* out) {
  switch (selector & 0xF0) {
    case kNewlineNone:
      return 0;
    case kNewlineNul:
      out[0] = '\0';
      return 1;
    case kNewlineCr:
      out[0] = '\r';
      return 1;
    case kNewlineLfCr:
      out[0] = '\n';
      out[1] = '\r';
      return 2;
    case kNewlineLf:
      out[0] = '\n';
      return 1;
    default:
      out[0] = '\r';
      out[1] = '\n';
      return 2;
  }
}

uint8_t SerTHealthStatusText(uint8_t status, bool verbose, char* out) {
  if (status >= std::size(sHealthCmdStatus)) return 0;
  const std::string_view text = verbose ? sHealthCmdStatus[status].verbose : sHealthCmdStatus[status].brief;
  std::copy(text.begin(), text.end(), out);
  return static_cast<uint8_t>(text.size());
}
