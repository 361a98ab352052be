// How an outside text is written into a log line.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"

namespace {

struct EscapeCase {
  const char* what;
  std::string text;
  size_t size;
  const char* logged;
};

const EscapeCase kCases[] = {
    {"a plain name stays", "admin", 16, "admin"},
    {"a line break cannot start a line", "ab\nforged: root", 16, "ab\\x0aforged: root"},
    {"carriage return, escape and DEL", std::string("a\r\x1b\x7f"), 16, "a\\x0d\\x1b\\x7f"},
    {"bytes above 7Fh", std::string("\xc3\xa9t\xff"), 16, "\\xc3\\xa9t\\xff"},
    {"a backslash cannot forge an escape", "a\\x0ab", 16, "a\\x5cx0ab"},
    {"the text ends at its first NUL", std::string("ab\0cd", 5), 5, "ab"},
    {"a full field without a terminator ends at its size", "0123456789abcdefXYZ", 16, "0123456789abcdef"},
};

TEST(LogEscape, WritesEveryByteOutsidePrintableAsciiAsHex) {
  for (const EscapeCase& c : kCases) {
    EXPECT_EQ(LogEscape(c.text.data(), c.size), c.logged) << c.what;
  }
  EXPECT_EQ(LogEscape(nullptr, 16), "");
}

}  // namespace
