// The life of a slot: inactivity timers, time-outs that act only on a fired timer, failed-login counting of
// an RMCP+ setup that timed out, idle reclaim on the monotonic clock, and close.
#include <gtest/gtest.h>

#include <cstring>

#include "channel/framework.h"
#include "network/lan_channels.h"
#include "session/session_events.h"
#include "session/session_service_internal.h"
#include "session/session_table.h"
#include "support/wait_until.h"
#include "unit/session/lan_world.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

namespace {

// A user table of four for the setup time-outs to count against; user index 1 is the one logging in.
UserRecord g_users[4];
constexpr uint8_t kLoggingIn = 1;

void UseSmallUserTable() {
  G_sUserTable.userCount = 4;
  G_sUserTable.records = g_users;
  G_sUserLANLockoutInfo = {.generateEvent = 0, .maxFailures = 3, .window = 0, .lockTime = 0};
  UserLockoutState& state = g_users[kLoggingIn].lanLockout;
  state.failureCount.store(0);
  state.locked.store(0);
}

uint8_t Failures() { return g_users[kLoggingIn].lanLockout.failureCount.load(); }
std::atomic<uint8_t>& Pending() { return g_users[kLoggingIn].lanLockout.attemptPending; }

class SlotLife : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLanWorld();
    table_ = SessionTableOf(kChannelMain);
    ASSERT_NE(table_, nullptr);
    ResetSlots(*table_);
  }
  void TearDown() override { ResetSlots(*table_); }
  bool IsFree(uint8_t k) {
    _lx_SemaphoreGet(&table_->semaphore, kLxWaitForever);
    const bool free = table_->slots[k].state == kSlotStateFree;
    _lx_SemaphorePut(&table_->semaphore);
    return free;
  }
  SessionTable* table_ = nullptr;
};

TEST_F(SlotLife, FiredTimerClosesTheSession) {
  MakeActiveV20(*table_, 3, 0x11);
  ASSERT_EQ(IPMISessionCtrlResetInactTimer(kChannelMain, 3, 20), 0u);
  EXPECT_TRUE(WaitUntil([&] { return IsFree(3); }, std::chrono::seconds(3)));
  EXPECT_EQ(table_->activeCount, 0);
  EXPECT_EQ(table_->slots[3].expired.load(), 0) << "close clears the flag for the slot's next session";
}

TEST_F(SlotLife, StaleTimeoutEventLeavesALiveSession) {
  // Slot 1's event (lower number) is posted without its timer having fired; slot 2's timer really fires.
  MakeActiveV20(*table_, 1, 0x21);
  MakeActiveV20(*table_, 2, 0x22);
  ASSERT_LT(table_->slots[1].sessionEvent, table_->slots[2].sessionEvent);
  ASSERT_EQ(SetSessTaskEvent(table_->slots[1].sessionEvent), 0u);
  ASSERT_EQ(IPMISessionCtrlResetInactTimer(kChannelMain, 2, 20), 0u);
  ASSERT_TRUE(WaitUntil([&] { return IsFree(2); }, std::chrono::seconds(3)));
  EXPECT_EQ(table_->slots[1].state, kSlotStateActive);
  EXPECT_EQ(table_->activeCount, 1);
}

TEST_F(SlotLife, FiredSlotIsNotRestartedByTraffic) {
  MakeActiveV20(*table_, 5, 0x55);
  table_->slots[5].expired.store(1);  // fired; the close is still queued
  table_->slots[5].lastActivity = 7;
  EXPECT_EQ(IPMISessionCtrlStartInactTimer(kChannelMain, 5), 0u);
  EXPECT_EQ(table_->slots[5].lastActivity, 7u);
}

TEST_F(SlotLife, ActivityIsStampedOnTheMonotonicClock) {
  MakeActiveV20(*table_, 6, 0x66);
  table_->slots[6].lastActivity = 0;
  ASSERT_EQ(IPMISessionCtrlResetInactTimer(kChannelMain, 6, 60000), 0u);
  const uint32_t now = IPMISessionCtrlMonotonicSeconds();
  EXPECT_LE(now - table_->slots[6].lastActivity, 1u);
  EXPECT_EQ(IPMISessionCtrlResetInactTimer(kChannelMain, 6, 0), 1u) << "0 ms is refused";
  EXPECT_EQ(IPMISessionCtrlResetInactTimer(kChannelMain, 8, 1000), 1u) << "no active slot 8";
}

struct ReclaimCase {
  uint32_t idleSeconds;
  bool closed;
};

class Reclaim : public SlotLife, public ::testing::WithParamInterface<ReclaimCase> {};

TEST_P(Reclaim, ClosesOnlyWhatIdledPastTheLimit) {
  const ReclaimCase& c = GetParam();
  MakeActiveV20(*table_, 0, 0x01);
  const uint32_t now = 100000;
  table_->slots[0].lastActivity = now - c.idleSeconds;
  _lx_SemaphoreGet(&table_->semaphore, kLxWaitForever);
  ReclaimIdleSessions(*table_, now);
  _lx_SemaphorePut(&table_->semaphore);
  EXPECT_EQ(table_->slots[0].state == kSlotStateFree, c.closed) << c.idleSeconds << " s idle";
}

// The limit is G_u32SessionIdleReclaimTime = 63000 ms.
INSTANTIATE_TEST_SUITE_P(Idle, Reclaim,
                         ::testing::Values(ReclaimCase{0, false}, ReclaimCase{63, false}, ReclaimCase{64, true},
                                           ReclaimCase{600, true}));

TEST_F(SlotLife, ShortReclaimSettingShortensTheLimit) {
  const uint32_t saved = G_u32SessionIdleReclaimTime;
  G_u32SessionIdleReclaimTime = 2000;
  MakeActiveV20(*table_, 0, 0x01);
  table_->slots[0].lastActivity = 1000;
  _lx_SemaphoreGet(&table_->semaphore, kLxWaitForever);
  ReclaimIdleSessions(*table_, 1003);
  _lx_SemaphorePut(&table_->semaphore);
  G_u32SessionIdleReclaimTime = saved;
  EXPECT_EQ(table_->slots[0].state, kSlotStateFree);
}

TEST_F(SlotLife, CloseWipesKeysRecountsAndLeavesTheIdUnmatchable) {
  MakeActiveV20(*table_, 4, 0x44);
  MakeActiveV20(*table_, 5, 0x45);
  table_->activeCount = 0;  // a count already wrong must not wrap to 255
  IPMISessionCtrlCloseSession(kChannelMain, 4, kCloseByCommand);
  EXPECT_EQ(table_->activeCount, 1);
  const SessionSlot& slot = table_->slots[4];
  EXPECT_EQ(slot.type, kSlotTypeFree);
  const uint8_t zero[32] = {};
  EXPECT_EQ(std::memcmp(slot.key, zero, sizeof slot.key), 0);
  EXPECT_EQ(std::memcmp(slot.v20.sik, zero, sizeof slot.v20.sik), 0);
  const uint8_t id[4] = {4, 0x44, 0, kChannelMain};
  EXPECT_EQ(slot.sessionId.counter, 0x44) << "the ID stays behind";
  EXPECT_EQ(IPMISessionCtrlIsValidIPMISessionID(kChannelMain, nullptr, kSlotTypeV20, id), kSessionNo);
}

class SetupTimeout : public SlotLife {
 protected:
  void SetUp() override {
    SlotLife::SetUp();
    UseSmallUserTable();
    SessionSlot& setup = SetupSlot(*table_, 2);
    setup.type = kSlotTypeV20;
    setup.state = kSlotStateSetup3;  // RAKP 2 sent, its code owes a proof
    setup.v20.keyProofOwed = 1;
    setup.userIndex = kLoggingIn;
    std::memcpy(setup.userName, "sixteen-letters!", 16);  // all 16 used: no terminator
    std::memset(setup.key, 0x77, sizeof setup.key);
    Pending().store(1);
  }
  bool SetupFree() {
    _lx_SemaphoreGet(&table_->semaphore, kLxWaitForever);
    const bool free = SetupSlot(*table_, 2).state == kSlotStateFree;
    _lx_SemaphorePut(&table_->semaphore);
    return free;
  }
};

TEST_F(SetupTimeout, CountsOneFailedLoginAndFreesTheSlot) {
  SessionSlot& setup = SetupSlot(*table_, 2);
  ASSERT_EQ(_lx_TimerChange(&setup.timer, 2, 0), kLxSuccess);
  ASSERT_EQ(_lx_TimerActivate(&setup.timer), kLxSuccess);
  ASSERT_TRUE(WaitUntil([&] { return SetupFree(); }, std::chrono::seconds(3)));
  EXPECT_EQ(Failures(), 1u);
  EXPECT_EQ(Pending().load(), 0) << "one setup counts once";
  EXPECT_EQ(setup.userIndex, kNoUser);
  const uint8_t zero[20] = {};
  EXPECT_EQ(std::memcmp(setup.key, zero, sizeof setup.key), 0);
}

TEST_F(SetupTimeout, EventWithoutFiredTimerChangesNothing) {
  SessionSlot& setup = SetupSlot(*table_, 2);
  IPMISessionCtrlOnTempSessionTimeout(setup.sessionEvent);
  EXPECT_EQ(setup.state, kSlotStateSetup3);
  EXPECT_EQ(Failures(), 0u);
  EXPECT_EQ(Pending().load(), 1);
}

TEST_F(SetupTimeout, ASetupThatDisclosedNoCodeDoesNotCount) {
  SessionSlot& setup = SetupSlot(*table_, 2);
  setup.state = kSlotStateSetup1;
  setup.v20.keyProofOwed = 0;
  setup.expired.store(1);
  IPMISessionCtrlOnTempSessionTimeout(setup.sessionEvent);
  EXPECT_EQ(setup.state, kSlotStateFree);
  EXPECT_EQ(Failures(), 0u);
}

}  // namespace

namespace {

// The requester of a message on a LAN session: the slot's user and peer while it is active, nothing otherwise.
TEST_F(SlotLife, RequesterIsTheActiveSessionsUserAndPeer) {
  MakeActiveV20(*table_, 2, 1);
  SessionSlot& slot = table_->slots[2];
  std::memcpy(slot.userName, "sixteen-chars-ab", sizeof slot.userName);  // a full name has no NUL
  slot.peer = {.family = kPeerFamilyIPv4, .address = {}, .scopeId = 0, .port = 623};
  const uint32_t peer = 0xC000020A;  // 192.0.2.10, host order
  std::memcpy(slot.peer.address, &peer, sizeof peer);
  const auto handle = static_cast<uint8_t>(kChannelMain << 4 | 2);

  char out[kChannelUserIdBytes];
  ASSERT_EQ(GetChannelUserID(handle, out), kChannelUserIdOk);
  EXPECT_STREQ(out, "sixteen-chars-ab");
  EXPECT_STREQ(out + 64, "192.0.2.10");

  EXPECT_EQ(GetChannelUserID(static_cast<uint8_t>(kChannelMain << 4 | 3), out), kChannelUserIdFailed) << "a free slot";
  EXPECT_EQ(GetChannelUserID(static_cast<uint8_t>(kChannelMain << 4 | 0x0A), out), kChannelUserIdFailed)
      << "a setup slot";
}

}  // namespace
