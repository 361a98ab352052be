// Lockout: the decision over the ring of failure times, the lock that hides the privilege on one medium
// only, and unlocks that bring back exactly the privilege the user now has.
#include "user/user_lockout.h"

#include <vector>

#include "core/system_time.h"
#include "support/wait_until.h"
#include "user_fixture.h"

namespace {

// User IDs count from 1 and table indexes from 0, so user 3 is index 2. PutAccount and
// SetUserAccessRequest take the ID, the lockout functions the index.
constexpr uint8_t kUser = 3;
constexpr uint8_t kIndex = kUser - 1;
constexpr uint32_t kStart = 1'800'000'000;

class LockoutTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    PutAccount(kUser, "operator", "secret", kSmRoleAdministrator);
  }
  // The clock is set first so that the failure is recorded at the given second. A failed ASSERT
  // here returns from this helper alone, so the failure is then not recorded and the test goes on.
  void FailAt(uint32_t seconds, uint8_t channel = kLanChannel) {
    ASSERT_EQ(SysTimerSet(seconds), kSysTimeOk);
    UserLockoutProcess(kIndex, channel);
  }
  // The low nibble of the access byte holds the privilege; flags such as IPMI messaging sit above
  // it and are masked off.
  static uint8_t Privilege(uint8_t channel) { return UserInfoGetChannelAccess(channel, kIndex) & 0x0F; }
};

// Offsets are seconds after kStart, in the order the failures happen; locked is the state expected
// after the last one.
struct WindowCase {
  uint8_t maxFailures;
  uint32_t windowSeconds;
  std::vector<uint32_t> offsets;
  bool locked;
};

TEST_F(LockoutTest, LocksOnlyWhenEnoughFailuresFallWithinTheWindow) {
  // Only the latest maxFailures times matter. With 3 in 60 s, failures at 0, 40 and 70 span 70 s
  // and do not lock; one more at 75 leaves 40, 70 and 75, a span of 35 s, and locks. A window of 0
  // sets no time limit, so failures 5000 s apart still count together.
  const WindowCase cases[] = {
      {3, 60, {0, 20, 50}, true}, {3, 60, {0, 40, 70}, false}, {3, 60, {0, 40, 70, 75}, true}, {1, 60, {0}, true},
      {2, 0, {0, 5000}, true},    {2, 10, {0, 11}, false},     {3, 60, {0, 1}, false},
  };
  for (const WindowCase& c : cases) {
    // Each case needs a fresh table, or failures left by the case before would count towards its
    // lock.
    SetUp();
    G_sUserLANLockoutInfo = {0, c.maxFailures, c.windowSeconds, 0};
    for (uint32_t offset : c.offsets) FailAt(kStart + offset);
    EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel) != 0, c.locked)
        << "max " << int(c.maxFailures) << " window " << c.windowSeconds << " failures " << c.offsets.size();
    TearDown();
  }
}

TEST_F(LockoutTest, LockHidesThePrivilegeOnItsMediumOnly) {
  // One failure locks. With a lock time of 0 the test ends the lock itself by calling the timer's
  // function.
  G_sUserLANLockoutInfo = {0, 1, 0, 0};
  ASSERT_EQ(Privilege(kLanChannel), kPrivAdministrator);
  FailAt(kStart);
  EXPECT_EQ(Privilege(kLanChannel), kPrivNone);
  // The failure came in on channel 1, yet channel 3 is locked too: the state belongs to the
  // medium, not to the channel.
  EXPECT_EQ(Privilege(kSecondLanChannel), kPrivNone);
  EXPECT_EQ(Privilege(kSerialChannel), kPrivAdministrator);
  // The search compares all 16 bytes; the initializer fills the 8 after the name with zeros.
  const uint8_t name[kUserNameBytes] = {'o', 'p', 'e', 'r', 'a', 't', 'o', 'r'};
  EXPECT_EQ(UserInfoSearchByName(kLanChannel, name, 1), kUserNotFound);
  EXPECT_EQ(UserInfoSearchByName(kSerialChannel, name, 1), kIndex);
  // A plain index names the LAN lock of that user.
  UserLockoutTimeoutFunc(kIndex);
  EXPECT_EQ(Privilege(kLanChannel), kPrivAdministrator);
}

TEST_F(LockoutTest, UnlockDoesNotBringBackAPrivilegeRevokedDuringTheLock) {
  G_sUserLANLockoutInfo = {0, 1, 0, 0};
  FailAt(kStart);
  // The privilege limit is one value for all channels: revoking it on serial revokes it on LAN too.
  SetUserAccessRequest revoke{kSerialChannel, 0, kUser, kPrivNoAccess, 0};
  uint8_t cc = 0xEE;
  // The request goes over serial because setting access on a LAN channel would itself end the LAN
  // lock. Were the unlock to restore a privilege saved when the lock began, administrator would
  // come back below.
  ASSERT_EQ(UserInfoSetUserAccess(kSerialChannel, &revoke, &cc), 0u);
  ASSERT_EQ(cc, kCcUserOk);
  UserLockoutTimeoutFunc(kIndex);
  EXPECT_EQ(Privilege(kLanChannel), kPrivNone);
  EXPECT_EQ(Privilege(kSecondLanChannel), kPrivNone);
}

TEST_F(LockoutTest, LoginThatCompletesDuringTheLockLeavesTheLockToExpire) {
  G_sUserLANLockoutInfo = {0, 2, 0, 0};
  FailAt(kStart);
  UserLockoutState* state = UserLockoutLANState(kIndex);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(UserLockoutLoginSucceeded(kIndex, kLanChannel), 0u);  // unlocked: the failure is forgotten
  EXPECT_EQ(state->failureCount.load(), 0);
  // The failure at kStart no longer counts, so it takes both of these to reach the limit of two.
  FailAt(kStart + 1);
  FailAt(kStart + 2);
  ASSERT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 1u);
  // Set by hand to show that the call clears it even when it returns 1 for a locked user and
  // leaves the lock standing.
  state->attemptPending = 1;
  EXPECT_EQ(UserLockoutLoginSucceeded(kIndex, kLanChannel), 1u);
  EXPECT_EQ(state->attemptPending.load(), 0);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 1u);
  UserLockoutTimeoutFunc(kIndex);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 0u);
}

TEST_F(LockoutTest, SetUserAccessUnlocksOnlyItsMedium) {
  G_sUserLANLockoutInfo = {0, 1, 0, 0};
  G_sUserSERLockoutInfo = {0, 1, 0, 0};
  FailAt(kStart, kLanChannel);
  FailAt(kStart, kSerialChannel);
  // The lock was raised on channel 1 and the request names channel 3; since both are LAN, the lock
  // ends and the new operator limit shows on channel 1.
  SetUserAccessRequest request{kSecondLanChannel, 0, kUser, kPrivOperator, 0};
  uint8_t cc = 0xEE;
  UserInfoSetUserAccess(kSecondLanChannel, &request, &cc);
  ASSERT_EQ(cc, kCcUserOk);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 0u);
  EXPECT_EQ(Privilege(kLanChannel), kPrivOperator);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kSerialChannel), 1u);
  EXPECT_EQ(Privilege(kSerialChannel), kPrivNone);
}

TEST_F(LockoutTest, TimerEndsTheLockAfterTheLockTime) {
  G_sUserLANLockoutInfo = {0, 1, 0, 10};  // 10 ticks
  FailAt(kStart);
  ASSERT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 1u);
  EXPECT_TRUE(WaitUntil([] { return UserLockoutIsLocked(kIndex, kLanChannel) == 0; }));
}

TEST_F(LockoutTest, ResetToDefaultKeepsARunningLockAndItsTimer) {
  G_sUserLANLockoutInfo = {0, 1, 0, 10};
  FailAt(kStart);
  ASSERT_EQ(UserInfoResetToDefault(), 0u);
  // The reset must spare the timer handle along with the lock, since the timer is what ends the
  // lock below.
  EXPECT_NE(Record(kUser).lanLockout.unlockTimer, nullptr);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 1u);
  EXPECT_TRUE(WaitUntil([] { return UserLockoutIsLocked(kIndex, kLanChannel) == 0; }));
}

// A new LAN policy starts the LAN counting afresh, while serial failures and a lock already in force stay.
TEST_F(LockoutTest, NewLanPolicyForgetsLanFailuresOnly) {
  constexpr uint8_t kOtherUser = 4;
  PutAccount(kOtherUser, "guest", "secret", kSmRoleAdministrator);
  const UserLockoutInfo twoFailures{0, 2, 0, 0};
  UserLockoutApplyLANPolicy(twoFailures);
  G_sUserSERLockoutInfo = twoFailures;
  ASSERT_EQ(SysTimerSet(kStart), kSysTimeOk);
  // Two failures within the same second count as two, so this user is locked before the policy is
  // applied again.
  UserLockoutProcess(kOtherUser - 1, kLanChannel);
  UserLockoutProcess(kOtherUser - 1, kLanChannel);
  ASSERT_EQ(UserLockoutIsLocked(kOtherUser - 1, kLanChannel), 1u);
  FailAt(kStart + 1, kLanChannel);
  FailAt(kStart + 1, kSerialChannel);

  // The values are the same as before, yet applying them still clears the LAN failure of kUser at
  // kStart + 1.
  UserLockoutApplyLANPolicy(twoFailures);
  EXPECT_EQ(G_sUserLANLockoutInfo.maxFailures, 2);
  FailAt(kStart + 2, kLanChannel);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 0u);  // the first failure was forgotten
  FailAt(kStart + 3, kLanChannel);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 1u);
  // Serial still holds its failure from kStart + 1, so this second one reaches the limit.
  FailAt(kStart + 2, kSerialChannel);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kSerialChannel), 1u);  // serial failures are not the LAN policy's
  EXPECT_EQ(UserLockoutIsLocked(kOtherUser - 1, kLanChannel), 1u);
}

TEST_F(LockoutTest, OtherMediaAndIndexesAreIgnored) {
  G_sUserLANLockoutInfo = {0, 1, 0, 0};
  // None of these calls names a LAN or serial lock: the system interface keeps no lockout state,
  // index 200 lies beyond the user table, and twice the serial selector stands for no medium.
  UserLockoutProcess(kIndex, kSystemChannel);
  UserLockoutProcess(200, kLanChannel);
  UserLockoutTimeoutFunc(kIndex + 2 * kLockoutSerialSelector);
  EXPECT_EQ(UserLockoutIsLocked(kIndex, kLanChannel), 0u);
  EXPECT_EQ(UserLockoutStateForChannel(kIndex, kSystemChannel), nullptr);
}

}  // namespace
