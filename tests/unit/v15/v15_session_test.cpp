// IPMI v1.5 sessions over loopback as a remote manager sees them: the pre-session commands, a login with MD5
// and with the straight password, commands and close within the session, and the datagrams that must leave
// every session as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "ipmistack/command.h"
#include "session/session_table.h"
#include "session/v15.h"
#include "support/wait_until.h"
#include "unit/session/lan_world.h"
#include "user/user_info.h"
#include "user/user_lockout.h"
#include "v15_world.h"

namespace {

constexpr uint8_t kGetDeviceId = 0x01;
constexpr uint8_t kGetSystemGuid = 0x37;
constexpr uint8_t kGetAuthCap = 0x38;
constexpr uint8_t kGetChallenge = 0x39;
constexpr uint8_t kActivate = 0x3A;
constexpr uint8_t kSetPrivilege = 0x3B;
constexpr uint8_t kCloseSession = 0x3C;
constexpr uint32_t kLoginFailureMessage = 153;
// The all-zero ID stands for no session in requests sent before login and in their replies.
const SessionId kNoSession{};

// Names are zero-padded or cut to 16 bytes. An empty name gives 16 zero bytes, the null user name;
// one of 16 characters has no terminator.
Bytes Name16(const std::string& name) {
  Bytes out(16, 0);
  std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 16));
  return out;
}

Bytes ChallengeRequest(uint8_t authType, const std::string& name) {
  Bytes data{authType};
  const Bytes padded = Name16(name);
  data.insert(data.end(), padded.begin(), padded.end());
  return data;
}

// The layout is type, privilege, the 16 challenge bytes and the outbound number, 22 bytes in all.
// The number goes low byte first: 0x11223344 is sent as 44 33 22 11.
Bytes ActivateRequest(uint8_t authType, uint8_t privilege, const Bytes& challenge, uint32_t outbound) {
  Bytes data{authType, privilege};
  data.insert(data.end(), challenge.begin(), challenge.end());
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(outbound >> (8 * i)));
  return data;
}

SessionTable& MainTable() { return *SessionTableOf(kChannelMain); }

// InSession advances nextInbound by itself. It does not touch nextOutbound, so a test must count
// each reply it receives.
struct Session {
  SessionId id;
  uint32_t nextInbound;   // the console's next sequence number
  uint32_t nextOutbound;  // what the BMC's next reply must carry
};

// These tests send real datagrams and then look into the same process's session table. They must
// therefore wait for a reply or for Settled before reading a slot.
class V15Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    StartV15World();
    ResetSlots(MainTable());
    // Tests compare the whole message list, so entries from an earlier test have to go first.
    ClearSoftwareMessages();
  }
  void TearDown() override { ResetSlots(MainTable()); }

  std::optional<V15Reply> PreSession(uint8_t cmd, const Bytes& data, uint8_t lun = 0) {
    // Without a session the packet carries no authentication and sequence 0. An empty result means
    // that no well-formed reply came in time.
    console_.Send(kAuthNone, 0, kNoSession, IpmbRequest(kNetFnApp, cmd, data, 1, lun));
    return console_.Receive();
  }

  // Challenge and activation; the reply to Activate Session is checked as a console would check it.
  std::optional<Session> Login(uint8_t authType, const std::string& password = kAdminPassword) {
    // An empty result covers both a refused challenge and an unanswered activation. Silence is how
    // a wrong password or a locked user shows, so tests look for has_value() to be false.
    const std::optional<V15Reply> challenge = PreSession(kGetChallenge, ChallengeRequest(authType, kAdminName));
    if (!challenge || challenge->cc() != 0x00) return std::nullopt;
    const Bytes data = challenge->data();
    // The reply data is a 4-byte temporary session ID followed by the 16-byte challenge.
    EXPECT_EQ(data.size(), 20u);
    const SessionId temp{data[0], data[1], data[2], data[3]};
    const Bytes challengeBytes(data.begin() + 4, data.end());

    // The console chooses this number, and the BMC must use it for its first reply and count up
    // from there. Four different bytes also reveal a wrong byte order.
    constexpr uint32_t kInitialOutbound = 0x11223344;
    const Bytes activate =
        IpmbRequest(kNetFnApp, kActivate, ActivateRequest(authType, 4, challengeBytes, kInitialOutbound));
    // The activation still has sequence 0 and the temporary ID. It is signed with the password
    // under test, while the reply below is checked against the real one.
    console_.Send(authType, 0, temp, activate, password);
    const std::optional<V15Reply> reply = console_.Receive();
    if (!reply) return std::nullopt;
    EXPECT_EQ(reply->cc(), 0x00);
    EXPECT_EQ(reply->sequence, kInitialOutbound);
    // The code is computed again from the reply's own ID, message and sequence, so a reply signed
    // over other values, or with another password, fails here.
    EXPECT_EQ(reply->authCode,
              ConsoleAuthCode(authType, kAdminPassword, reply->sessionId, reply->message, reply->sequence));
    // The answer holds the type (1 byte), the session ID (4), the first inbound number (4, low
    // byte first) and the maximum privilege (1).
    const Bytes answer = reply->data();
    EXPECT_EQ(answer.size(), 10u);
    if (answer.size() != 10u) return std::nullopt;
    EXPECT_EQ(answer[0], authType);
    EXPECT_EQ(Bytes(answer.begin() + 5, answer.begin() + 9), (Bytes{1, 0, 0, 0}));  // first inbound number
    EXPECT_EQ(answer[9], 4);                                                        // maximum privilege
    // From here on the ID in the answer replaces the temporary one. The activation reply used up
    // 0x11223344, so the next reply must carry 0x11223345.
    return Session{{answer[1], answer[2], answer[3], answer[4]}, 1, kInitialOutbound + 1};
  }

  std::optional<V15Reply> InSession(uint8_t authType, Session& session, uint8_t cmd, const Bytes& data) {
    // The number moves on with each send, even if no answer comes, so no inbound number is used
    // twice through this helper.
    console_.Send(authType, session.nextInbound++, session.id, IpmbRequest(kNetFnApp, cmd, data, 2));
    return console_.Receive();
  }

  V15Console console_;
};

TEST_F(V15Sessions, PreSessionCommandsCheckTheirRequests) {
  struct Case {
    const char* what;
    uint8_t cmd;
    Bytes data;
    uint8_t lun;
    uint8_t cc;
  };
  // 0xC7 stands for a wrong request length, 0xCC for an invalid field and 0xC2 for a command not
  // valid on that LUN. Channel 0x0E means the channel the request arrives on. Privileges 0 and 6
  // lie just outside the valid range of 1 to 5. Type 0x12 has MD5 in its low nibble, so accepting
  // it would mean that the high nibble had been ignored.
  const Case cases[] = {
      {"auth capabilities", kGetAuthCap, {0x0E, 0x04}, 0, 0x00},
      {"auth capabilities, 3 bytes", kGetAuthCap, {0x0E, 0x04, 0x00}, 0, 0xC7},
      {"auth capabilities, privilege 0", kGetAuthCap, {0x0E, 0x00}, 0, 0xCC},
      {"auth capabilities, privilege 6", kGetAuthCap, {0x0E, 0x06}, 0, 0xCC},
      {"auth capabilities, reserved bits", kGetAuthCap, {0x3E, 0x04}, 0, 0xCC},
      {"auth capabilities, LUN 1", kGetAuthCap, {0x0E, 0x04}, 1, 0xC2},
      {"system GUID", kGetSystemGuid, {}, 0, 0x00},
      {"system GUID with data", kGetSystemGuid, {0x00}, 0, 0xC7},
      {"device ID with data", kGetDeviceId, {0x00}, 0, 0xC7},
      {"challenge, LUN 1", kGetChallenge, ChallengeRequest(kAuthMd5, kAdminName), 1, 0xC2},
      {"challenge, short", kGetChallenge, {kAuthMd5, 'a'}, 0, 0xC7},
      {"challenge, type 3", kGetChallenge, ChallengeRequest(3, kAdminName), 0, 0xCC},
      {"challenge, high nibble", kGetChallenge, ChallengeRequest(0x12, kAdminName), 0, 0xCC},
  };
  for (const Case& c : cases) {
    const std::optional<V15Reply> reply = PreSession(c.cmd, c.data, c.lun);
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(reply->cmd(), c.cmd) << c.what;
    EXPECT_EQ(reply->cc(), c.cc) << c.what;
    // Refusals too are sent without authentication and with the zero session ID.
    EXPECT_EQ(reply->authType, kAuthNone) << c.what;
    EXPECT_EQ(reply->sessionId, kNoSession) << c.what;
  }
  const std::optional<V15Reply> caps = PreSession(kGetAuthCap, {0x0E, 0x04});
  ASSERT_TRUE(caps.has_value());
  const Bytes data = caps->data();
  ASSERT_EQ(data.size(), 8u);
  EXPECT_EQ(data[0], 0x01);  // the channel the request came on
  // Bit 2 stands for MD5 and bit 4 for the straight password: 0x04 | 0x10 = 0x14, the value the
  // test world enables for the administrator level.
  EXPECT_EQ(data[1], 0x14);  // MD5 and password at administrator level
  EXPECT_EQ(PreSession(kGetSystemGuid, {})->data().size(), 16u);
}

TEST_F(V15Sessions, UnknownNamesAreRefusedAndReported) {
  // The empty name becomes 16 zero bytes. It gets a code of its own, 0x82 for the null user, where
  // an unknown name gets 0x81.
  const std::optional<V15Reply> nullName = PreSession(kGetChallenge, ChallengeRequest(kAuthMd5, ""));
  ASSERT_TRUE(nullName.has_value());
  EXPECT_EQ(nullName->cc(), 0x82);
  const std::optional<V15Reply> unknown = PreSession(kGetChallenge, ChallengeRequest(kAuthMd5, "mallory"));
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->cc(), 0x81);
  // Each refused name must leave exactly one message.
  EXPECT_EQ(SoftwareMessages(), (std::vector<uint32_t>{kLoginFailureMessage, kLoginFailureMessage}));
  // No slot was taken for them.
  for (uint8_t k = 0; k < kActiveSlots; ++k) EXPECT_EQ(MainTable().slots[k].state, kSlotStateFree);
}

// The same session is run once for each authentication type; only the way the code is formed
// differs.
class V15Login : public V15Sessions, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(V15Login, ChallengeActivateCommandAndClose) {
  const uint8_t authType = GetParam();
  std::optional<Session> session = Login(authType);
  ASSERT_TRUE(session.has_value());

  const std::optional<V15Reply> privilege = InSession(authType, *session, kSetPrivilege, {0x04});
  ASSERT_TRUE(privilege.has_value());
  EXPECT_EQ(privilege->cc(), 0x00);
  // The reply returns the privilege level now in force.
  EXPECT_EQ(privilege->data(), (Bytes{0x04}));
  // This checks the number and then counts the reply, so the close below is expected to carry the
  // one after it.
  EXPECT_EQ(privilege->sequence, session->nextOutbound++);
  EXPECT_EQ(privilege->sessionId, session->id);
  EXPECT_EQ(privilege->authCode,
            ConsoleAuthCode(authType, kAdminPassword, privilege->sessionId, privilege->message, privilege->sequence));
  uint8_t active = 0;
  ASSERT_EQ(IPMISessionCtrlGetActSessionNum(kChannelMain, &active), 0u);
  EXPECT_EQ(active, 1);

  // Close Session names its target by the 4-byte ID; here the session closes itself.
  const Bytes ownId(session->id.begin(), session->id.end());
  const std::optional<V15Reply> closed = InSession(authType, *session, kCloseSession, ownId);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->cc(), 0x00);
  EXPECT_EQ(closed->sequence, session->nextOutbound);
  // The answer leaves before the close runs; once the receive thread has settled the slot is free.
  ASSERT_TRUE(console_.Settled());
  EXPECT_EQ(MainTable().activeCount, 0);

  // The closed session answers nothing more.
  console_.Send(authType, session->nextInbound, session->id, IpmbRequest(kNetFnApp, kSetPrivilege, {0x00}, 3));
  // The packet had the next unused inbound number and a new request number, so the silence comes
  // from the closed session and not from a repeated number.
  EXPECT_TRUE(console_.Settled());
}

INSTANTIATE_TEST_SUITE_P(AuthTypes, V15Login, ::testing::Values(kAuthMd5, kAuthPassword));

TEST_F(V15Sessions, WrongPasswordIsSilentAndEveryTryCounts) {
  // The BMC sends nothing for a bad code, so Login gives up after its receive timeout and returns
  // empty.
  EXPECT_FALSE(Login(kAuthMd5, "not-the-password").has_value());
  EXPECT_EQ(SoftwareMessages(), (std::vector<uint32_t>{kLoginFailureMessage}));
  // The slot keeps its challenge; another wrong password on it counts too, the same one resent does not.
  uint8_t k = 0;
  while (k < kActiveSlots && MainTable().slots[k].state != kSlotStateSetup1) ++k;
  // The search above stops at kActiveSlots when no slot is waiting for activation, and that value
  // must not be used as an index.
  ASSERT_LT(k, kActiveSlots);
  // Login does not hand out the temporary ID and the challenge of a failed try, so they are read
  // from the slot.
  const SessionSlot& slot = MainTable().slots[k];
  const SessionId temp{slot.v15.tempSessionId.slotIndex, slot.v15.tempSessionId.counter,
                       slot.v15.tempSessionId.deviceByte, slot.v15.tempSessionId.channelId};
  const Bytes challenge(slot.v15.challenge, slot.v15.challenge + 16);
  // Both rounds send identical bytes. The first is a new wrong code and counts; the second is
  // recognised as a repeat and does not.
  for (int resent = 0; resent < 2; ++resent) {
    console_.Send(kAuthMd5, 0, temp, IpmbRequest(kNetFnApp, kActivate, ActivateRequest(kAuthMd5, 4, challenge, 5)),
                  "still-wrong");
    // Besides proving the silence, this waits until the datagram has been handled, so the messages
    // read afterwards are complete.
    EXPECT_TRUE(console_.Settled());
  }
  // One message comes from the failed Login and one from the two identical datagrams.
  EXPECT_EQ(SoftwareMessages(), (std::vector<uint32_t>{kLoginFailureMessage, kLoginFailureMessage}));
}

TEST_F(V15Sessions, ActivationChecksChallengeAndPrivilege) {
  struct Case {
    const char* what;
    uint8_t privilege;
    bool wrongChallenge;
    uint8_t cc;
  };
  // 0x86 says that the requested privilege exceeds the limit: level 5 is above the user's
  // administrator level, 4. Level 0 is no valid request at all and gets 0xCC, as does a challenge
  // that does not match.
  const Case cases[] = {
      {"OEM privilege", 5, false, 0x86}, {"wrong challenge", 4, true, 0xCC}, {"privilege 0", 0, false, 0xCC}};
  for (const Case& c : cases) {
    const std::optional<V15Reply> challenge = PreSession(kGetChallenge, ChallengeRequest(kAuthMd5, kAdminName));
    ASSERT_TRUE(challenge.has_value());
    const Bytes data = challenge->data();
    const SessionId temp{data[0], data[1], data[2], data[3]};
    Bytes bytes(data.begin() + 4, data.end());
    // The byte is changed before Send computes the code, so the packet is correctly signed. Only
    // the comparison with the stored challenge can refuse it, and unlike a wrong password this is
    // answered.
    if (c.wrongChallenge) bytes[0] ^= 0xFF;
    console_.Send(kAuthMd5, 0, temp,
                  IpmbRequest(kNetFnApp, kActivate, ActivateRequest(kAuthMd5, c.privilege, bytes, 7)));
    const std::optional<V15Reply> reply = console_.Receive();
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(reply->cc(), c.cc) << c.what;
    // The slot is freed so that the next case starts with an empty table.
    ResetSlots(MainTable());
  }
}

// A v1.5 datagram never reaches an RMCP+ session, whatever ID and address it carries.
TEST_F(V15Sessions, RmcpPlusSlotsAreNotV15Sessions) {
  // Slot 3 becomes an active RMCP+ session, and the ID below matches its slot, counter, device
  // byte and channel. Only the session's type is left to keep the v1.5 packets out.
  MakeActiveV20(MainTable(), 3, 0x44);
  MainTable().slots[3].privilege = 4;
  const SessionId id{3, 0x44, MainTable().deviceByte, kChannelMain};
  // Four datagrams go out: an ordinary command and an activation, each without a code and with an
  // MD5 code.
  for (uint8_t authType : {kAuthNone, kAuthMd5}) {
    console_.Send(authType, 1, id, IpmbRequest(kNetFnApp, kSetPrivilege, {0x04}));
    console_.Send(authType, 2, id, IpmbRequest(kNetFnApp, kActivate, ActivateRequest(authType, 4, Bytes(16), 9)));
  }
  EXPECT_TRUE(console_.Settled());
  EXPECT_EQ(MainTable().slots[3].type, kSlotTypeV20);
  EXPECT_EQ(MainTable().slots[3].state, kSlotStateActive);
}

// Activate Session aimed at an active session moves nothing of it unless it comes from that session.
TEST_F(V15Sessions, ForeignActivateLeavesAnActiveSessionAlone) {
  std::optional<Session> session = Login(kAuthMd5);
  ASSERT_TRUE(session.has_value());
  ASSERT_TRUE(InSession(kAuthMd5, *session, kSetPrivilege, {0x00}).has_value());  // now active
  // The Set Privilege reply above used one outbound number, which InSession does not count.
  ++session->nextOutbound;
  // The first byte of a session ID is the slot index.
  const uint8_t slot = session->id[0];
  const SessionSlot& before = MainTable().slots[slot];
  ASSERT_EQ(before.state, kSlotStateActive);
  // The reference above follows the live slot, so the number and the window are copied by value;
  // otherwise the later checks would compare the slot with itself.
  const uint32_t outbound = before.v15.outboundSeq;
  const SessionSeqWindow window = before.v15.inboundWindow;

  // The request carries outbound number 0x999 and is sent with sequence 5. Had either packet been
  // taken for the session, outboundSeq or the inbound window would differ afterwards.
  const Bytes activate = IpmbRequest(kNetFnApp, kActivate, ActivateRequest(kAuthNone, 4, Bytes(16), 0x999));
  console_.Send(kAuthNone, 5, {slot, 0, 0, 0}, activate);  // ID 0-ish naming the slot, no code
  console_.Send(kAuthNone, 5, session->id, activate);      // the true ID, but without its code
  EXPECT_TRUE(console_.Settled());
  EXPECT_EQ(MainTable().slots[slot].v15.outboundSeq, outbound);
  EXPECT_EQ(MainTable().slots[slot].v15.inboundWindow.last, window.last);
  EXPECT_EQ(MainTable().slots[slot].v15.inboundWindow.seen, window.seen);

  // The session carries on with its own next numbers, so neither direction was disturbed.
  const std::optional<V15Reply> still = InSession(kAuthMd5, *session, kSetPrivilege, {0x00});
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->cc(), 0x00);
  EXPECT_EQ(still->sequence, session->nextOutbound);
}

// A lock ends by its timer, whatever good packets the user's open sessions send meanwhile; and a correct
// password does not log a locked user in.
TEST_F(V15Sessions, LockExpiresWhileAnOpenSessionKeepsTalking) {
  // This session is opened before the policy is set, so it already exists when the user gets
  // locked.
  std::optional<Session> session = Login(kAuthMd5);
  ASSERT_TRUE(session.has_value());
  // Longer than the two silent logins below take, each waiting 2 s for an answer that does not come.
  constexpr uint32_t kLockTicks = 600;
  // A single failure is enough to lock, and the timer ends the lock after kLockTicks.
  G_sUserLANLockoutInfo = {0, 1, 0, kLockTicks};
  EXPECT_FALSE(Login(kAuthMd5, "wrong").has_value());
  // A reference to the live record, whose atomic flag is polled below while the lock runs out.
  const UserLockoutState& lockout = G_sUserTable.records[kAdminId - 1].lanLockout;
  ASSERT_EQ(lockout.locked.load(), 1);

  EXPECT_FALSE(Login(kAuthMd5).has_value());  // the right password, but locked
  // The lock stops new logins only; the session that was already open is still answered.
  const std::optional<V15Reply> reply = InSession(kAuthMd5, *session, kSetPrivilege, {0x00});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->cc(), 0x00);
  // The limit of 10 seconds has to exceed what remains of the lock time at this point.
  EXPECT_TRUE(WaitUntil([&] { return lockout.locked.load() == 0; }, std::chrono::seconds(10)));
  // The policy is global and the world sets it only once, so leaving it here would carry it into
  // later tests.
  G_sUserLANLockoutInfo = {};
  EXPECT_TRUE(Login(kAuthMd5).has_value());
}

}  // namespace
