// Session data access over the v1.5 world: Get Session Info by index, handle and ID (an ID is range-checked
// before it names anything), Close Session by command, and the session-less PET acknowledgement.
#include "session/session_access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "channel/data_access.h"
#include "platform/config_framework.h"
#include "session/session_table.h"
#include "unit/session/lan_world.h"
#include "v15_world.h"

namespace {

SessionTable& MainTable() { return *SessionTableOf(kChannelMain); }

// The world is started once per process and its session table is shared, so slots are freed both
// before and after each test.
class SessionAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    StartV15World();
    ResetSlots(MainTable());
  }
  void TearDown() override { ResetSlots(MainTable()); }

  // An active v1.5 session of the administrator in slot 4, as activation leaves it.
  void MakeActiveV15() {
    // The slot is written directly, without a login, so that its ID, user and peer are known
    // exactly.
    SessionSlot& slot = MainTable().slots[4];
    slot.type = 0x15;
    slot.state = kSlotStateActive;
    slot.userIndex = kAdminId - 1;
    slot.privilege = 3;
    // The ID bytes are slot index, counter, device byte and channel. A lookup by ID depends on
    // them matching the slot that holds them.
    slot.sessionId = {4, 0x21, MainTable().deviceByte, kChannelMain};
    slot.peer = UDPPeerFromIPv4(0xC0000263, 0x1234);  // 192.0.2.99
    // Writing the state by hand does not change the table's active count; it has to be recomputed
    // before a query reports it.
    IPMISessionCtrlRecountActive(MainTable());
  }

  // The request is taken by value, because the access call wants a writable pointer while the test
  // tables are const.
  SessInfoResponse Info(SessInfoRequest request) {
    SessInfoResponse response{};
    EXPECT_EQ(ChannelDataAccess(kChannelMain, kDaSessionInfo, &request, &response, 1), kDataAccessHandled);
    return response;
  }
};

TEST_F(SessionAccess, SessionInfoFindsTheSessionByIndexHandleAndId) {
  MakeActiveV15();
  // The first member is either a 1-based index among the active sessions or a selector saying that
  // a handle or an ID follows. A handle has the channel in its high nibble and the slot in the low
  // one, so channel 1 and slot 4 give 0x14. All three requests must produce the same answer.
  const SessInfoRequest requests[] = {
      {1, {}},                                                           // the first active session
      {kSessInfoByHandle, {kChannelMain << 4 | 4}},                      // its handle
      {kSessInfoById, {4, 0x21, MainTable().deviceByte, kChannelMain}},  // its ID
  };
  for (const SessInfoRequest& request : requests) {
    const SessInfoResponse info = Info(request);
    EXPECT_EQ(info.completionCode, 0x00);
    EXPECT_EQ(info.found, 1);
    EXPECT_EQ(info.sessionHandle, kChannelMain << 4 | 4);
    EXPECT_EQ(info.activeSessions, 1);
    EXPECT_EQ(info.userId, kAdminId);
    EXPECT_EQ(info.privilege, 3);
    EXPECT_EQ(info.channelByte, 0x01);  // a v1.5 session: bit 4 clear
    // The 12 bytes are the console's IP address (4), its MAC address (6) and its port (2).
    EXPECT_EQ(info.sessionDataLength, 12);
    EXPECT_EQ(Bytes(info.ipAddress, info.ipAddress + 4), (Bytes{192, 0, 2, 99}));
    // The port 0x1234 is reported low byte first.
    EXPECT_EQ(Bytes(info.port, info.port + 2), (Bytes{0x34, 0x12}));
  }
}

TEST_F(SessionAccess, SessionIdsNamingNoSlotFindNothing) {
  MakeActiveV15();
  // The slot and channel bytes come from the requester and are used to pick a table and a slot, so
  // values beyond either must be turned down before any indexing.
  const SessInfoRequest requests[] = {
      {kSessInfoById, {9, 0x21, 0, kChannelMain}},   // slot byte beyond the table
      {kSessInfoById, {4, 0x21, 0, 200}},            // channel byte beyond every table
      {kSessInfoById, {0xFF, 0xFF, 0, 4}},           // a serial single session's ID, channel without a table
      {kSessInfoById, {4, 0x22, 0, kChannelMain}},   // a stale counter
      {kSessInfoByHandle, {kChannelMain << 4 | 5}},  // a free slot
      {2, {}},                                       // only one session is active
  };
  for (const SessInfoRequest& request : requests) {
    const SessInfoResponse info = Info(request);
    // Finding nothing is not an error: the code stays 0x00, found is 0, and the session counts are
    // still filled in.
    EXPECT_EQ(info.completionCode, 0x00);
    EXPECT_EQ(info.found, 0);
    EXPECT_EQ(info.activeSessions, 1);
    EXPECT_GE(info.possibleSessions, 8);
  }
}

TEST_F(SessionAccess, CloseByCommandNamesASessionByIdOrHandle) {
  struct Case {
    const char* what;
    SessCloseRequest request;
    uint8_t cc;
  };
  // All cases run against this one session, so their order matters. The refused requests come
  // first and must leave it open for the last case to close.
  MakeActiveV15();
  const uint8_t dev = MainTable().deviceByte;
  // A nonzero ID names the session; an all-zero ID makes the handle count instead. The two
  // failures have their own codes, 0x87 for an unknown ID and 0x88 for an unknown handle.
  const Case cases[] = {
      {"unknown ID", {0x11, 4, {4, 0x99, dev, kChannelMain}, 0}, 0x87},
      {"ID of a channel without table", {0x11, 4, {0xFF, 0xFF, 0, 4}, 0}, 0x87},
      {"free handle", {0x11, 4, {0, 0, 0, 0}, kChannelMain << 4 | 6}, 0x88},
      {"the session by ID", {0x11, 4, {4, 0x21, dev, kChannelMain}, 0}, 0x00},
  };
  for (const Case& c : cases) {
    // The 0xEE start value matches no expected code, so a handler that leaves the response
    // unwritten is noticed.
    SessCloseResponse response{0xEE};
    SessCloseRequest request = c.request;
    ASSERT_EQ(ChannelDataAccess(kChannelMain, kDaCloseSession, &request, &response, 1), kDataAccessHandled) << c.what;
    EXPECT_EQ(response.completionCode, c.cc) << c.what;
  }
  EXPECT_EQ(MainTable().slots[4].state, kSlotStateFree);
  EXPECT_EQ(MainTable().activeCount, 0);
}

TEST_F(SessionAccess, SessionLessPetAcknowledgeWithoutHandlerIsNotSupported) {
  V15Console console;
  // No authentication, sequence 0 and an all-zero session ID mark a packet outside any session.
  // Network function 0x04 with command 0x17 is PET Acknowledge, sent here with its 12 data bytes
  // zero.
  console.Send(kAuthNone, 0, {}, IpmbRequest(0x04, 0x17, Bytes(12, 0)));
  const std::optional<V15Reply> reply = console.Receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->cmd(), 0x17);
  // 0xC1 is the code for an invalid command: the request is answered, not dropped.
  EXPECT_EQ(reply->cc(), 0xC1);
}

TEST_F(SessionAccess, SecurityLevelSilencesTheChallenge) {
  V15Console console;
  // The data is 17 bytes: the authentication type, then the user name padded with zeros to 16.
  const Bytes request =
      IpmbRequest(0x06, 0x39, Bytes{kAuthMd5, 'a', 'l', 'i', 'c', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_NE(yvo_config_set_int("ipmi_security_level", 1, 1), 0);
  console.Send(kAuthNone, 0, {}, request);
  // Settled succeeds only when the pong is the first datagram to come back, which shows that no
  // challenge reply was sent.
  EXPECT_TRUE(console.Settled());
  // The setting outlives this test, so it must go back to 0. Sending the same request again then
  // shows that the level alone had silenced it.
  ASSERT_NE(yvo_config_set_int("ipmi_security_level", 0, 1), 0);
  console.Send(kAuthNone, 0, {}, request);
  const std::optional<V15Reply> reply = console.Receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->cc(), 0x00);
}

}  // namespace
