// Session events: 64 numbers, delivered in number order on the session-event task, reusable after cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "session/session_events.h"
#include "support/wait_until.h"
#include "unit/session/lan_world.h"

namespace {

std::mutex g_mutex;
std::vector<uint32_t> g_delivered;
std::atomic<int32_t> g_lowToPost{-1};
std::atomic<int32_t> g_highToPost{-1};

void Recorder(uint32_t number) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_delivered.push_back(number);
}

// Posts the high number first, then the low one, while the task is busy with this callback.
void Poster(uint32_t number) {
  Recorder(number);
  SetSessTaskEvent(static_cast<uint32_t>(g_highToPost.load()));
  SetSessTaskEvent(static_cast<uint32_t>(g_lowToPost.load()));
}

std::vector<uint32_t> Delivered() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_delivered;
}

class SessionEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLanWorld();
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.clear();
  }
  void TearDown() override {
    for (const int32_t number : mine_) CancelSessEvent(static_cast<uint32_t>(number));
  }
  int32_t Register(SessEventCallback callback) {
    const int32_t number = RegisterSessEvent(&callback);
    if (number != kSessEventNone) mine_.push_back(number);
    return number;
  }
  std::vector<int32_t> mine_;
};

TEST_F(SessionEvents, SixtyFifthRegistrationIsRefused) {
  while (Register(Recorder) != kSessEventNone) {
  }
  const SessEventCallback callback = Recorder;
  EXPECT_EQ(RegisterSessEvent(&callback), kSessEventNone);
  // A cancelled number is the next one given out.
  const int32_t reused = mine_[mine_.size() / 2];
  CancelSessEvent(static_cast<uint32_t>(reused));
  EXPECT_EQ(RegisterSessEvent(&callback), reused);
}

TEST_F(SessionEvents, EventsSetTogetherArriveInNumberOrder) {
  const int32_t trigger = Register(Poster);
  const int32_t a = Register(Recorder);
  const int32_t b = Register(Recorder);
  ASSERT_NE(b, kSessEventNone);
  ASSERT_EQ(a / 32, b / 32) << "both in one flag group";
  g_lowToPost = std::min(a, b);
  g_highToPost = std::max(a, b);
  ASSERT_EQ(SetSessTaskEvent(static_cast<uint32_t>(trigger)), 0u);
  ASSERT_TRUE(WaitUntil([] { return Delivered().size() >= 3; }, std::chrono::seconds(3)));
  const std::vector<uint32_t> got = Delivered();
  EXPECT_EQ(got[1], static_cast<uint32_t>(std::min(a, b)));
  EXPECT_EQ(got[2], static_cast<uint32_t>(std::max(a, b)));
}

TEST_F(SessionEvents, EventOfAnEmptyEntryIsConsumed) {
  const int32_t empty = Register(Recorder);
  const int32_t sentinel = Register(Recorder);
  ASSERT_EQ(empty / 32, sentinel / 32);
  CancelSessEvent(static_cast<uint32_t>(empty));
  mine_.erase(mine_.begin());
  SetSessTaskEvent(static_cast<uint32_t>(empty));
  SetSessTaskEvent(static_cast<uint32_t>(sentinel));
  ASSERT_TRUE(WaitUntil([] { return !Delivered().empty(); }, std::chrono::seconds(3)));
  // Registered again, the number is not called for the flag set while it was empty.
  ASSERT_EQ(Register(Recorder), empty);
  SetSessTaskEvent(static_cast<uint32_t>(sentinel));
  ASSERT_TRUE(WaitUntil([] { return Delivered().size() >= 2; }, std::chrono::seconds(3)));
  for (const uint32_t number : Delivered()) EXPECT_EQ(number, static_cast<uint32_t>(sentinel));
}

TEST_F(SessionEvents, OutOfRangeNumbersAreRefused) {
  EXPECT_EQ(SetSessTaskEvent(kSessEventCount), 1u);
  CancelSessEvent(kSessEventCount);  // nothing to clear, nothing breaks
  const SessEventCallback callback = Recorder;
  EXPECT_EQ(RegisterSessEvent(nullptr), kSessEventNone);
  const int32_t number = Register(callback);
  EXPECT_GE(number, 0);
}

}  // namespace
