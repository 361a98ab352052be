// The serial line's login: challenge and activation with each authentication type, privilege changes, the
// refusals outside a session, lockout counting, the close of a session and its inactivity timer, and the
// terminal-mode login without challenge.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "channel/framework.h"
#include "ipmistack/command.h"
#include "serial_world.h"
#include "support/os_layer.h"
#include "support/queued_messages.h"
#include "support/wait_until.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

namespace {

constexpr uint8_t kAuthNone = 0;
constexpr uint8_t kAuthMd5 = 2;
constexpr uint8_t kAuthPassword = 4;
constexpr uint8_t kCmdGetDeviceId = 0x01;
constexpr uint8_t kCmdSetPrivilege = 0x3B;
constexpr uint8_t kCmdCloseSession = 0x3C;

Bytes SessionIdBytes() { return Bytes(kSessionId.begin(), kSessionId.end()); }

TEST_F(SerialSessionTest, StraightPasswordAndMd5LoginsOpenTheSessionAtUserLevel) {
  for (const uint8_t authType : {kAuthPassword, kAuthMd5}) {
    SCOPED_TRACE(authType);
    const std::optional<Bytes> answer = Login(kAliceName, kAlicePassword, authType, 4);
    ASSERT_TRUE(answer);
    // Completion code, no per-message authentication, the session ID, inbound sequence 0, maximum privilege.
    const Bytes expected{0x00, 0x00, 0xFF, 0xFF, kSerialInstance, kSerialId, 0, 0, 0, 0, 4};
    EXPECT_EQ(*answer, expected);
    EXPECT_EQ(SingleSessCtrlRetrieveState(kSerialId), kSingleSessStateActive);
    uint8_t maximum = 0;
    uint8_t current = 0;
    ASSERT_EQ(SingleSessCtrlRetrievePrivilege(kSerialId, &maximum, &current), 0u);
    EXPECT_EQ(maximum, 4);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(Send(kNetFnApp, kCmdCloseSession, SessionIdBytes()), Bytes{0x00});
  }
}

TEST_F(SerialSessionTest, OnlyTheSessionCommandsAreServedWithoutASession) {
  EXPECT_EQ(Send(kNetFnApp, kCmdGetDeviceId, {}), Bytes{0xD5});
  EXPECT_FALSE(TakeQueuedRequest());
  // PET Acknowledge goes to the dispatcher; on another LUN it is refused.
  EXPECT_EQ(Send(0x04, 0x17, Bytes(12, 0)), std::nullopt);
  EXPECT_TRUE(TakeQueuedRequest());
  EXPECT_EQ(Send(0x04, 0x17, Bytes(12, 0), 1), Bytes{0xC2});
  // Get System GUID answers in any state.
  const std::optional<Bytes> guid = Send(kNetFnApp, 0x37, {});
  ASSERT_TRUE(guid);
  EXPECT_EQ(guid->size(), 17u);
  EXPECT_EQ(guid->at(0), 0x00);
  EXPECT_EQ(Send(kNetFnApp, 0x37, {}, 2), Bytes{0xC2});
}

TEST_F(SerialSessionTest, ActivateSessionRefusals) {
  const Bytes password = Password16(kAlicePassword);
  // Without a challenge; then a length, a zero sequence number, a type without enable.
  EXPECT_EQ(Activate(kAuthPassword, 4, password), Bytes{0x85});
  Bytes shortRequest{kAuthPassword, 4};
  shortRequest.insert(shortRequest.end(), password.begin(), password.end());
  EXPECT_EQ(Send(kNetFnApp, 0x3A, shortRequest), Bytes{0xC7});
  ASSERT_EQ(Challenge(kAliceName, kAuthPassword)->at(0), 0x00);
  Bytes zeroSequence{kAuthPassword, 4};
  zeroSequence.insert(zeroSequence.end(), password.begin(), password.end());
  zeroSequence.insert(zeroSequence.end(), {0, 0, 0, 0});
  EXPECT_EQ(Send(kNetFnApp, 0x3A, zeroSequence), Bytes{0xCC});
  EXPECT_EQ(Activate(kAuthMd5, 2, password), Bytes{0xCC}) << "MD5 is not enabled at user level";
  EXPECT_EQ(Activate(kAuthMd5, 4, password), Bytes{0xCC}) << "not the challenge's type";
  // Bob may not ask for more than user level.
  ASSERT_EQ(Challenge(kBobName, kAuthPassword)->at(0), 0x00);
  EXPECT_EQ(Activate(kAuthPassword, 3, Password16(kBobPassword)), Bytes{0x86});
  ASSERT_TRUE(Login(kBobName, kBobPassword, kAuthPassword, 2));
  EXPECT_EQ(Activate(kAuthPassword, 2, Password16(kBobPassword)), Bytes{0x81}) << "a session is active";
  EXPECT_EQ(Challenge(kBobName, kAuthPassword), Bytes{0xD5});
}

TEST_F(SerialSessionTest, UnknownNamesAreRefusedAndReported) {
  EXPECT_EQ(Challenge("nobody", kAuthPassword), Bytes{0x81});
  EXPECT_EQ(Challenge("", kAuthPassword), Bytes{0x82});
  EXPECT_EQ(Challenge(kAliceName, 0x14), Bytes{0xCC}) << "reserved bits of the type byte";
  EXPECT_EQ(SingleSessCtrlRetrieveState(kSerialId), kSingleSessStateNone);
}

TEST_F(SerialSessionTest, EveryWrongPasswordCountsTowardsTheLockout) {
  G_sUserSERLockoutInfo = UserLockoutInfo{.generateEvent = 0, .maxFailures = 3, .window = 0, .lockTime = 0};
  ASSERT_EQ(Challenge(kAliceName, kAuthPassword)->at(0), 0x00);
  for (uint8_t attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(Activate(kAuthPassword, 4, Password16("guess")), Bytes{0xCC});
    EXPECT_EQ(SingleSessCtrlRetrieveState(kSerialId), kSingleSessStateChallenge) << "the challenge stays";
  }
  EXPECT_TRUE(SerialLocked(kAliceId));
  // The right password after the lock no longer opens a session.
  const std::optional<Bytes> answer = Activate(kAuthPassword, 4, Password16(kAlicePassword));
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->at(0), 0x00);
  EXPECT_NE(SingleSessCtrlRetrieveState(kSerialId), kSingleSessStateActive);
}

TEST_F(SerialSessionTest, AGoodLoginForgetsEarlierFailures) {
  G_sUserSERLockoutInfo = UserLockoutInfo{.generateEvent = 0, .maxFailures = 5, .window = 0, .lockTime = 0};
  ASSERT_EQ(Challenge(kAliceName, kAuthPassword)->at(0), 0x00);
  EXPECT_EQ(Activate(kAuthPassword, 4, Password16("guess")), Bytes{0xCC});
  EXPECT_EQ(Activate(kAuthPassword, 4, Password16("guess again")), Bytes{0xCC});
  EXPECT_EQ(SerialFailures(kAliceId), 2);
  ASSERT_EQ(Activate(kAuthPassword, 4, Password16(kAlicePassword))->at(0), 0x00);
  EXPECT_EQ(SerialFailures(kAliceId), 0);
}

TEST_F(SerialSessionTest, ClosingForgetsTheCodeOfTheChallenge) {
  ASSERT_TRUE(Login(kAliceName, kAlicePassword, kAuthPassword, 4));
  ASSERT_EQ(Send(kNetFnApp, kCmdCloseSession, SessionIdBytes()), Bytes{0x00});
  const SingleSessRecord& record = Record();
  EXPECT_TRUE(std::all_of(std::begin(record.authCode), std::end(record.authCode), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(std::begin(record.password), std::end(record.password), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Activate(kAuthPassword, 4, Password16(kAlicePassword)), Bytes{0x85});
}

TEST_F(SerialSessionTest, SetSessionPrivilegeLevel) {
  ASSERT_TRUE(Login(kAliceName, kAlicePassword, kAuthPassword, 3));
  struct Case {
    uint8_t wanted;
    Bytes answer;
  };
  const Case cases[] = {
      {0, {0x00, 2}},  // the current level
      {1, {0xCC}},     // callback cannot be asked for
      {6, {0xCC}},     // out of range
      {5, {0x80}},     // OEM
      {4, {0x80}},     // above the session's maximum
      {3, {0x00, 3}},  // granted
      {0, {0x00, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(Send(kNetFnApp, kCmdSetPrivilege, {c.wanted}), c.answer);
  }
  EXPECT_EQ(Send(kNetFnApp, kCmdSetPrivilege, {2, 0}), Bytes{0xC7});
  SingleSessSetChnlPrivLimit(kSerialId, 2);
  EXPECT_EQ(Send(kNetFnApp, kCmdSetPrivilege, {3}), Bytes{0x81}) << "above the channel's limit";
}

TEST_F(SerialSessionTest, InASessionRequestsAreQueuedWithTheSessionPrivilege) {
  ASSERT_TRUE(Login(kAliceName, kAlicePassword, kAuthPassword, 4));
  EXPECT_EQ(Send(kNetFnApp, kCmdGetDeviceId, {}), std::nullopt);
  const std::optional<IPMIMsg> queued = TakeQueuedRequest();
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->CmdId, kCmdGetDeviceId);
  EXPECT_EQ(queued->Priv, 2);
  EXPECT_EQ(queued->SrcChn, kSerialId << 4);
  // Close Session: another ID goes to the dispatcher, the session's own with a fifth byte is refused.
  EXPECT_EQ(Send(kNetFnApp, kCmdCloseSession, {0x01, 0x02, 0x03, 0x04}), std::nullopt);
  EXPECT_TRUE(TakeQueuedRequest());
  Bytes withExtra = SessionIdBytes();
  withExtra.push_back(0);
  EXPECT_EQ(Send(kNetFnApp, kCmdCloseSession, withExtra), Bytes{0xC7});
  EXPECT_EQ(SingleSessCtrlRetrieveState(kSerialId), kSingleSessStateActive);
}

TEST_F(SerialSessionTest, ADisabledChannelAnswersNothing) {
  Record().accessByte = 0x38;
  EXPECT_EQ(Send(kNetFnApp, 0x37, {}), std::nullopt);
  EXPECT_EQ(Challenge(kAliceName, kAuthPassword), std::nullopt);
}

TEST_F(SerialSessionTest, AnIdleSessionIsClosedByItsTimer) {
  SingleSessSetInactTimeoutValue(kSerialId, 1);
  ASSERT_TRUE(Login(kAliceName, kAlicePassword, kAuthPassword, 4));
  const TimerInfo timer = InfoOf(&Record().inactivityTimer);
  EXPECT_STREQ(timer.name, "SIN1");
  EXPECT_EQ(timer.active, 1);
  EXPECT_EQ(timer.reschedule, 3000u) << "one unit of the time-out is 30 s";
  // Let the period run out at once: the timer's own expiry closes the session.
  ASSERT_EQ(_lx_TimerDeactivate(&Record().inactivityTimer), 0u);
  ASSERT_EQ(_lx_TimerChange(&Record().inactivityTimer, 1, 1), 0u);
  ASSERT_EQ(_lx_TimerActivate(&Record().inactivityTimer), 0u);
  EXPECT_TRUE(WaitUntil([] { return SingleSessCtrlRetrieveState(kSerialId) == kSingleSessStateNone; }));
  EXPECT_EQ(Send(kNetFnApp, kCmdGetDeviceId, {}), Bytes{0xD5});
}

TEST_F(SerialSessionTest, WithoutTimeOutTheTimerStaysStopped) {
  ASSERT_TRUE(Login(kAliceName, kAlicePassword, kAuthPassword, 4));
  EXPECT_EQ(InfoOf(&Record().inactivityTimer).active, 0);
}

TEST_F(SerialSessionTest, ShortcutLogin) {
  G_sUserSERLockoutInfo = UserLockoutInfo{.generateEvent = 0, .maxFailures = 5, .window = 0, .lockTime = 0};
  const Bytes password = Password20(kBobPassword);
  const Bytes bob = Name16(kBobName);
  // Bob's straight password is enabled at user level only: the session opens there.
  ASSERT_EQ(SingleSessCtrlShortcut(kSerialId, bob.data(), password.data()), 1u);
  uint8_t maximum = 0;
  uint8_t current = 0;
  SingleSessCtrlRetrievePrivilege(kSerialId, &maximum, &current);
  EXPECT_EQ(current, 2);
  EXPECT_EQ(maximum, 2);
  EXPECT_EQ(SingleSessCtrlShortcut(kSerialId, bob.data(), password.data()), 0u) << "already open";

  // A wrong password ends the open session, which the answer reports; without a session it reports nothing.
  uint8_t wrong[kSingleSessShortcutPasswordBytes] = {'x'};
  EXPECT_EQ(SingleSessCtrlShortcut(kSerialId, bob.data(), wrong), 1u);
  EXPECT_EQ(SingleSessCtrlRetrieveState(kSerialId), kSingleSessStateNone);
  EXPECT_EQ(SerialFailures(kBobId), 1);
  EXPECT_EQ(SingleSessCtrlShortcut(kSerialId, bob.data(), wrong), 0u);
  EXPECT_EQ(SingleSessCtrlShortcut(kSerialId, Name16("nobody").data(), password.data()), 0u);
}

TEST_F(SerialSessionTest, ShortcutWrongPasswordsLockTheUserOut) {
  G_sUserSERLockoutInfo = UserLockoutInfo{.generateEvent = 0, .maxFailures = 2, .window = 0, .lockTime = 0};
  uint8_t wrong[kSingleSessShortcutPasswordBytes] = {'x'};
  const Bytes alice = Name16(kAliceName);
  EXPECT_EQ(SingleSessCtrlShortcut(kSerialId, alice.data(), wrong), 0u);
  EXPECT_EQ(SingleSessCtrlShortcut(kSerialId, alice.data(), wrong), 0u);
  EXPECT_TRUE(SerialLocked(kAliceId));
  EXPECT_EQ(SingleSessCtrlShortcut(kSerialId, alice.data(), Password20(kAlicePassword).data()), 0u);
}

TEST_F(SerialSessionTest, SessionInfoSeesTheSerialSession) {
  ASSERT_TRUE(Login(kAliceName, kAlicePassword, kAuthPassword, 4));
  SessInfoRequest request{kSessInfoById, {0xFF, 0xFF, kSerialInstance, kSerialId}};
  SessInfoResponse response{};
  EXPECT_EQ(SingleSessGetSessInfo(request, response), 1u);
  EXPECT_EQ(response.userId, kAliceId);
  EXPECT_EQ(response.sessionHandle, kSerialId << 4);
  EXPECT_EQ(response.privilege, 2);
}

// Audit records name the serial requester by the session's user, never by what follows a full name field.
TEST_F(SerialSessionTest, TheRequesterIsTheSessionUserAndNoMore) {
  ASSERT_TRUE(Login(kAliceName, kAlicePassword, kAuthPassword, 4));
  char out[kChannelUserIdBytes];
  ASSERT_EQ(GetChannelUserID(kSerialId << 4, out), 0u);
  EXPECT_STREQ(out, kAliceName);
  std::memset(Record().userName, 'n', sizeof Record().userName);  // a name that fills its field
  ASSERT_EQ(GetChannelUserID(kSerialId << 4, out), 0u);
  EXPECT_EQ(std::string(out), std::string(kSingleSessNameBytes, 'n'));
}

// The serial channel sets the time-out and the service mode while other tasks read them: every read takes the
// record's lock as the writes do (TSan reports the race otherwise) and sees only values that were written.
TEST_F(SerialSessionTest, TimeOutAndServiceModeAreReadUnderTheRecordsLock) {
  constexpr uint8_t kTimeouts[] = {3, 5};
  constexpr uint8_t kModes[] = {kSingleSessServiceBasic, kSingleSessServiceTerminal};
  std::set<uint8_t> allowedTimeouts{SingleSessGetInactTimeout(kSerialId), 3, 5};
  std::set<uint8_t> allowedModes{SingleSessGetCustomField(kSerialId), kSingleSessServiceBasic,
                                 kSingleSessServiceTerminal};
  std::atomic<bool> reading{false};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!reading) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      SingleSessSetInactTimeoutValue(kSerialId, kTimeouts[i % 2]);
      SingleSessCtrlService(kSerialId, kModes[i % 2]);
    }
    done = true;
  });
  std::set<uint8_t> timeouts;
  std::set<uint8_t> modes;
  reading = true;
  while (!done) {
    timeouts.insert(SingleSessGetInactTimeout(kSerialId));
    modes.insert(SingleSessGetCustomField(kSerialId));
  }
  writer.join();
  for (const uint8_t seen : timeouts) EXPECT_TRUE(allowedTimeouts.contains(seen)) << int{seen};
  for (const uint8_t seen : modes) EXPECT_TRUE(allowedModes.contains(seen)) << int{seen};
  EXPECT_EQ(SingleSessGetInactTimeout(kSerialId), 5);
  EXPECT_EQ(SingleSessGetCustomField(kSerialId), kSingleSessServiceTerminal);
}

}  // namespace
