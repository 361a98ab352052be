// The terminal-mode byte parser: lines, echo, line editing, continuation, the mux escapes, and its limits
// against endless lines and line noise.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "serial/terminal.h"

namespace {

std::string g_echo;

void RecordEcho(uint8_t /*port*/, uint8_t count, const uint8_t* bytes) {
  g_echo.append(reinterpret_cast<const char*>(bytes), count);
}

constexpr uint8_t kCanary = 0xA5;

class TerminalParser : public ::testing::Test {
 protected:
  void SetUp() override {
    g_echo.clear();
    buffer_.fill(kCanary);
    TermCmdHandlerInit(&state_, 0, RecordEcho, buffer_.data());
  }

  // Feeds every byte the way the driver does: it stops at a complete line or escape.
  uint8_t Feed(const std::string& bytes) {
    uint8_t result = kTermIdle;
    for (const char c : bytes) {
      result = TermCmdHandlerParse(&state_, static_cast<uint8_t>(c));
      EXPECT_LE(state_.length, kTermLineMax);
    }
    return result;
  }
  std::string Line() const { return {reinterpret_cast<const char*>(buffer_.data()), state_.length}; }
  // Nothing was written past the line's limit.
  bool BeyondLimitUntouched() const {
    for (size_t i = kTermLineMax; i < buffer_.size(); ++i) {
      if (buffer_[i] != kCanary) return false;
    }
    return true;
  }

  std::array<uint8_t, 255> buffer_{};
  TermCmdHandlerState state_{};
};

struct LineCase {
  const char* name;
  std::string input;
  bool lineEditing;
  uint8_t result;
  std::string line;  // checked when the result is a complete line or escape
};

TEST_F(TerminalParser, CollectsLinesAsTyped) {
  const LineCase cases[] = {
      {"plain request", "[18 00 01]\r", true, kTermComplete, "[18 00 01]"},
      {"backspaces", "[18 00 01\b\b\b01]\r", true, kTermComplete, "[18 0001]"},
      {"delete key",
       "[18 00 0\x7F"
       "01]\r",
       true, kTermComplete, "[18 00 01]"},
      {"continuation", "[18 0\\\r0 01]\r", true, kTermComplete, "[18 00 01]"},
      {"leading text ignored", "abc[18 00 01]\r", true, kTermComplete, "[18 00 01]"},
      {"trailing text kept", "[18 00 01]xyz\r", true, kTermComplete, "[18 00 01]xyz"},
      {"trailing text resets", "[18 00 01]xyz\r", false, kTermIdle, ""},
      {"second bracket ignored", "[[18 01 02]\r", true, kTermComplete, "[18 01 02]"},
      {"bracket restarts", "[18 [01 02]\r", true, kTermComplete, "[01 02]"},
      {"empty brackets", "[]\r", true, kTermIdle, ""},
      {"illegal character", "[ab=c]\r", true, kTermIdle, ""},
      {"ESC newline resumes", "[18 00\x1b\r 01]\r", true, kTermComplete, "[18 00 01]"},
      {"switch to the BMC", "\x1b(", true, kTermEscToBmc, "\x1b("},
      {"switch to the system", "xy\x1bQ", true, kTermEscToSystem, "\x1bQ"},
      {"two ESC reset", "\x1b\x1b(", true, kTermIdle, ""},
      {"backspace without editing", "[18 00\b01]\r", false, kTermIdle, ""},
      {"backspace back to the bracket", "[1\b18 00 01]\r", true, kTermComplete, "[18 00 01]"},
      {"delete the closing bracket", "[18 00 01]\b 02]\r", true, kTermComplete, "[18 00 01 02]"},
  };
  for (const LineCase& c : cases) {
    SetUp();
    TermCmdHandlerSetLineEdit(&state_, c.lineEditing ? 1 : 0);
    EXPECT_EQ(Feed(c.input), c.result) << c.name;
    if (c.result != kTermIdle) {
      EXPECT_EQ(Line(), c.line) << c.name;
    }
  }
}

TEST_F(TerminalParser, EchoesWhatItIsTypedWithTheConfiguredSequences) {
  Feed("[18 00 01]\r");
  EXPECT_EQ(g_echo, "[18 00 01]\r\n");

  SetUp();
  Feed("[1\b");
  EXPECT_EQ(g_echo, "[1\b \b");
  TermCmdHandlerSetDelCtrlChar(&state_, 0);
  TermCmdHandlerSetOutputNewLineChar(&state_, 5);
  g_echo.clear();
  Feed("\b\x1b\r");
  EXPECT_EQ(g_echo, "\x7F\n") << "DEL for a delete, nothing for ESC, LF for the newline";

  SetUp();
  TermCmdHandlerSetLineEdit(&state_, 0);
  TermCmdHandlerSetEcho(&state_, 0);
  Feed("[18 00 01]\r");
  EXPECT_EQ(g_echo, "");
  EXPECT_EQ(state_.length, 10);
}

TEST_F(TerminalParser, RefusedSettingsKeepTheirValue) {
  EXPECT_EQ(TermCmdHandlerSetOutputNewLineChar(&state_, 6), 1u);
  EXPECT_EQ(TermCmdHandlerSetInputNewLineChar(&state_, 3), 1u);
  EXPECT_EQ(TermCmdHandlerSetDelCtrlChar(&state_, 2), 1u);
  EXPECT_EQ(TermCmdHandlerSetLineEdit(&state_, 2), 1u);
  EXPECT_EQ(TermCmdHandlerSetEMSDetect(&state_, 4), 1u);
  Feed("[1\b\r");
  EXPECT_EQ(g_echo, "[1\b \b\r\n");
  EXPECT_EQ(TermCmdHandlerSetEMSDetect(&state_, 1), 0u);
  EXPECT_EQ(state_.flags & kTermFlagEmsMask, 0x10);
}

TEST_F(TerminalParser, NulAsNewlineMakesCrReset) {
  TermCmdHandlerSetInputNewLineChar(&state_, 2);
  EXPECT_EQ(Feed("[18 00 01]\r"), kTermIdle);
  EXPECT_EQ(Feed(std::string("[18 00 01]") + '\0'), kTermComplete);
  EXPECT_EQ(Line(), "[18 00 01]");
}

TEST_F(TerminalParser, EightyColumnsAllowOnlyLineControl) {
  EXPECT_EQ(Feed(std::string(79, 'a') + "[xyz"), kTermOpen) << "the bracket fits in column 80, the rest not";
  EXPECT_EQ(Line(), "[");
  EXPECT_EQ(g_echo, std::string(79, 'a') + "[");
  EXPECT_EQ(Feed("\r"), kTermIdle);
  EXPECT_EQ(state_.column, 0);
  EXPECT_EQ(Feed("[18 00 01]\r"), kTermComplete);
}

TEST_F(TerminalParser, EndlessLinesStopAtTheLimit) {
  struct Endless {
    const char* name;
    bool lineEditing;
    std::string chunk;  // repeated; each variant once let the line run past its buffer
  };
  const Endless cases[] = {
      {"continuation without editing", false, "aaaaaaaaaa\\\r"},
      {"ESC newline without editing", false, "aaaaaaaaaa\x1b\r"},
      {"continuation with editing", true, "aaaaaaaaaa\\\r"},
      {"trailing text after the bracket", true, "]aaaaaaaaa\\\r"},
  };
  for (const Endless& c : cases) {
    SetUp();
    TermCmdHandlerSetLineEdit(&state_, c.lineEditing ? 1 : 0);
    Feed("[");
    for (int i = 0; i < 60; ++i) Feed(c.chunk);
    EXPECT_TRUE(BeyondLimitUntouched()) << c.name;
    Feed("\x01\r");
    EXPECT_EQ(Feed("[18 00 01]\r"), kTermComplete) << c.name;
    EXPECT_EQ(Line(), "[18 00 01]") << c.name;
  }
}

TEST_F(TerminalParser, BracketAtTheLimitEndsTheLine) {
  std::string line = "[" + std::string(120, '1') + "]";
  ASSERT_EQ(line.size(), kTermLineMax);
  EXPECT_EQ(Feed(line.substr(0, 79) + "\\\r" + line.substr(79)), kTermClosed);
  EXPECT_EQ(Feed("x"), kTermIdle) << "no byte is stored past the limit";
  EXPECT_TRUE(BeyondLimitUntouched());

  SetUp();
  const std::string full = "[" + std::string(121, '1');
  EXPECT_EQ(Feed(full.substr(0, 79) + "\\\r" + full.substr(79)), kTermFull);
  EXPECT_EQ(Feed("\b]\r"), kTermComplete) << "delete, then the closing bracket fits";
  EXPECT_EQ(state_.length, kTermLineMax);
}

TEST_F(TerminalParser, NoiseNeverHarmsTheNextLine) {
  std::mt19937 random(8);
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 400; ++i) {
      const uint8_t r = TermCmdHandlerParse(&state_, static_cast<uint8_t>(random()));
      if (r == kTermComplete || r == kTermEscToBmc || r == kTermEscToSystem) {
        TermCmdHandlerReset(&state_);
      }
      ASSERT_LE(state_.length, kTermLineMax);
    }
    ASSERT_TRUE(BeyondLimitUntouched());
    Feed("\x01\r");
    ASSERT_EQ(Feed("[18 00 01]\r"), kTermComplete);
    ASSERT_EQ(Line(), "[18 00 01]");
    TermCmdHandlerReset(&state_);
  }
}

TEST_F(TerminalParser, WaitingLineLosesTheNextByte) {
  EXPECT_EQ(Feed("[18 00 01]\r"), kTermComplete);
  EXPECT_EQ(Feed("["), kTermIdle);
  EXPECT_EQ(Feed("\x1b("), kTermEscToBmc);
  EXPECT_EQ(Feed("["), kTermIdle);
}

TEST(TerminalLegalChars, PrintableButBracesTildeAndEquals) {
  for (uint32_t b = 0; b < 256; ++b) {
    const bool control = b == 0x00 || b == 0x08 || b == 0x0D || b == 0x1B || b == 0x7F;
    const bool printable = b >= 0x20 && b <= 0x7C && b != '=';
    EXPECT_EQ(IsLegalChar(b), control || printable ? 1u : 0u) << b;
  }
}

}  // namespace
