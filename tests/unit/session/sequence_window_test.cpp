// The sequence-number window: 15 ahead, 16 behind, duplicates refused, and counting that skips 0.
#include <gtest/gtest.h>

#include "session/session_table.h"

namespace {

struct WindowCase {
  const char* name;
  uint32_t last;
  uint16_t seen;
  uint32_t number;
  bool valid;
};

constexpr WindowCase kCases[] = {
    {"zero is never valid", 100, 0, 0, false},
    {"the last accepted again", 100, 0, 100, false},
    {"one ahead", 100, 0, 101, true},
    {"fifteen ahead", 100, 0, 115, true},
    {"sixteen ahead is outside", 100, 0, 116, false},
    {"one behind, not seen", 100, 0, 99, true},
    {"one behind, seen", 100, 0x0001, 99, false},
    {"sixteen behind, not seen", 100, 0, 84, true},
    {"sixteen behind, seen", 100, 0x8000, 84, false},
    {"seventeen behind is outside", 100, 0, 83, false},
    {"after FFFFFFFFh comes 1", 0xFFFFFFFFu, 0, 1, true},
    {"fifteen after FFFFFFFFh", 0xFFFFFFFFu, 0, 15, true},
    {"sixteen after FFFFFFFFh is outside", 0xFFFFFFFFu, 0, 16, false},
    {"behind 1 lies FFFFFFFFh", 1, 0, 0xFFFFFFFFu, true},
    {"two behind 2 lies FFFFFFFFh", 2, 0, 0xFFFFFFFFu, true},
};

class SequenceWindowCase : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SequenceWindowCase, Classifies) {
  const WindowCase& c = GetParam();
  const SessionSeqWindow window{c.last, c.seen};
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(c.number, &window), c.valid ? kSessionYes : kSessionNo) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Window, SequenceWindowCase, ::testing::ValuesIn(kCases));

TEST(SequenceWindow, FreshWindowAcceptsOneToFifteenOnly) {
  SessionSeqWindow window{};
  IPMISessionCtrlInitSessionSeqNo(0xFFFFFFFFu, &window);
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(1, &window), kSessionYes);
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(15, &window), kSessionYes);
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(16, &window), kSessionNo);
  // Everything behind a fresh window counts as seen, so old numbers cannot be replayed into it.
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(0xFFFFFFFEu, &window), kSessionNo);
}

TEST(SequenceWindow, ReplayIsRefusedOnceAccepted) {
  SessionSeqWindow window{};
  IPMISessionCtrlInitSessionSeqNo(0xFFFFFFFFu, &window);
  for (const uint32_t n : {9u, 7u, 12u}) {
    ASSERT_EQ(IPMISessionCtrlIsValidSessionSeqNo(n, &window), kSessionYes) << n;
    IPMISessionCtrlUpdateSessionSeqNo(n, &window);
    EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(n, &window), kSessionNo) << "replay of " << n;
  }
  EXPECT_EQ(window.last, 12u);
  // 9 is 3 behind 12 and was seen; 8 is 4 behind and was not.
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(9, &window), kSessionNo);
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(8, &window), kSessionYes);
}

TEST(SequenceWindow, MovingAheadKeepsSixteenBitsOfHistory) {
  SessionSeqWindow window{100, 0};
  IPMISessionCtrlUpdateSessionSeqNo(115, &window);
  EXPECT_EQ(window.last, 115u);
  EXPECT_EQ(window.seen, 1u << 14);  // 100 is now 15 behind
  IPMISessionCtrlUpdateSessionSeqNo(0, &window);
  EXPECT_EQ(window.last, 115u) << "0 changes nothing";
}

TEST(SequenceWindow, WrapsPastFFFFFFFFhWithoutZero) {
  SessionSeqWindow window{0xFFFFFFFEu, 0};
  IPMISessionCtrlUpdateSessionSeqNo(1, &window);  // 2 ahead: FFFFFFFFh is skipped, 0 does not exist
  EXPECT_EQ(window.last, 1u);
  EXPECT_EQ(window.seen, 1u << 1);
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(0xFFFFFFFFu, &window), kSessionYes);
  EXPECT_EQ(IPMISessionCtrlIsValidSessionSeqNo(0xFFFFFFFEu, &window), kSessionNo);
}

}  // namespace
