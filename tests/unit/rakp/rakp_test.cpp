// RMCP+ session setup and in-session traffic against a console that computes its half on its own: the RAKP
// codes and keys agree, refusals carry their status codes, and a setup refused or abandoned keeps no key.
#include "session/rakp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "rakp_world.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kCmdGetSystemGuid = 0x37;
constexpr uint8_t kCmdCloseSession = 0x3C;
constexpr uint8_t kCmdDcmiCapabilities = 0x01;
constexpr uint8_t kRoleUser = 0x02;
constexpr uint8_t kRoleAdmin = 0x04;
constexpr uint8_t kRoleAdminByName = 0x14;  // name-only lookup
constexpr uint8_t kRoleOem = 0x05;
constexpr uint8_t kIpmbCompletionCode = 6;

SessionTable& Table() { return *SessionTableOf(kChannelMain); }

Bytes IdBytes(uint32_t id) {
  return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
          static_cast<uint8_t>(id >> 24)};
}

// The active slot whose session ID the console was given, or null.
SessionSlot* ActiveSlotOf(uint32_t bmcSessionId) {
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    SessionSlot& slot = Table().slots[k];
    const uint8_t* id = reinterpret_cast<const uint8_t*>(&slot.sessionId);
    if (slot.state == kSlotStateActive && std::memcmp(id, IdBytes(bmcSessionId).data(), 4) == 0) return &slot;
  }
  return nullptr;
}

class Rakp : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRakpWorld();
    ResetSlots(Table());
  }
  PlusConsole console;
};

TEST_F(Rakp, LoginAgreesWithTheConsoleAndActivatesInAnActiveSlotThatKeepsItsOwnEvent) {
  uint32_t events[kActiveSlots];
  for (uint8_t k = 0; k < kActiveSlots; ++k) events[k] = Table().slots[k].sessionEvent;

  ASSERT_TRUE(console.Login()) << "RAKP 2 code " << console.rakp2CodeMatched << ", RAKP 4 ICV "
                               << console.rakp4IcvMatched;
  ASSERT_TRUE(console.Settled()) << "the receive thread has finished with RAKP 3";
  EXPECT_EQ(console.maxPrivilege, kRoleAdmin);
  SessionSlot* slot = ActiveSlotOf(console.bmcSessionId);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->maxPrivilege, kRoleAdmin);
  EXPECT_EQ(slot->privilege, 2) << "a new session starts at User";
  // The idle time-out of the active slot must fire its own event, not that of the setup slot it came from.
  EXPECT_EQ(slot->sessionEvent, events[slot->slotIndex]);
  for (uint8_t k = 0; k < kSetupSlots; ++k) EXPECT_EQ(SetupSlot(Table(), k).state, kSlotStateFree);

  console.SendInSession(IpmbRequest(kNetFnApp, kCmdCloseSession, IdBytes(console.bmcSessionId)));
  const std::optional<Bytes> reply = console.ReceiveInSession();
  ASSERT_TRUE(reply.has_value()) << "Close Session is answered, protected with the session's keys";
  EXPECT_EQ(reply->at(kIpmbCompletionCode), kCcOk);
  ASSERT_TRUE(console.Settled());
  EXPECT_EQ(ActiveSlotOf(console.bmcSessionId), nullptr);
}

TEST_F(Rakp, ReplayedOrChangedDatagramsAreDroppedAndTheSessionLives) {
  ASSERT_TRUE(console.Login());
  const Bytes guidRequest = IpmbRequest(kNetFnApp, kCmdGetSystemGuid, {});
  console.SendInSession(guidRequest, 1);
  ASSERT_TRUE(console.ReceiveInSession().has_value());
  console.SendInSession(guidRequest, 1);
  EXPECT_TRUE(console.Settled()) << "a replay gets no answer";
  console.SendInSession(guidRequest, 2, /*corrupt=*/true);
  EXPECT_TRUE(console.Settled()) << "a changed byte gets no answer";
  console.SendInSession(guidRequest, 2);
  EXPECT_TRUE(console.ReceiveInSession().has_value()) << "the window did not move for the changed datagram";
}

struct Rakp1Refusal {
  const char* what;
  std::string name;
  uint8_t role;
  uint8_t status;
};

void PrintTo(const Rakp1Refusal& c, std::ostream* out) { *out << c.what; }

class Rakp1Refusals : public Rakp, public ::testing::WithParamInterface<Rakp1Refusal> {};

TEST_P(Rakp1Refusals, AnswerTheirStatusAndGiveNoRakp2) {
  const Rakp1Refusal& c = GetParam();
  ASSERT_EQ(console.Open(0, 1, 1, 0), kRakpStatusOk);
  EXPECT_EQ(console.Rakp1(c.name, c.role, kReservedPassword), c.status) << c.what;
  ASSERT_TRUE(console.Settled());
  for (uint8_t k = 0; k < kSetupSlots; ++k) EXPECT_NE(SetupSlot(Table(), k).state, kSlotStateSetup3) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, Rakp1Refusals,
    ::testing::Values(Rakp1Refusal{"unknown name", "mallory", kRoleAdmin, kRakpUnauthorizedName},
                      Rakp1Refusal{"name longer than 16", std::string(17, 'a'), kRoleAdmin, kRakpInvalidNameLength},
                      Rakp1Refusal{"OEM role off the management port", kAdminName, kRoleOem, kRakpInvalidRole},
                      Rakp1Refusal{"special name without access", kReservedNoAccessName, kRoleAdmin,
                                   kRakpUnauthorizedRoleOrPrivilege},
                      Rakp1Refusal{"special name without access, by name", kReservedNoAccessName, kRoleAdminByName,
                                   kRakpUnauthorizedRoleOrPrivilege},
                      Rakp1Refusal{"special name, disabled", kReservedDisabledName, kRoleAdmin, kRakpUnauthorizedName}),
    [](const ::testing::TestParamInfo<Rakp1Refusal>& param) { return "Case" + std::to_string(param.index); });

TEST_F(Rakp, ConsoleRefusalForgetsTheKeyAndTheNextRakp1ReadsItAgain) {
  ASSERT_EQ(console.Open(0, 1, 1, 0), kRakpStatusOk);
  ASSERT_EQ(console.Rakp1(kAdminName, kRoleAdmin, kAdminPassword), kRakpStatusOk);
  // The console refuses the BMC: the setup goes back to waiting for RAKP 1, without a key.
  EXPECT_EQ(console.Rakp3(kRakpInvalidIntegrityCheck, kAdminPassword, /*sendCode=*/false), kRakpIllegalParameter);
  ASSERT_TRUE(console.Settled());
  bool keyCleared = false;
  for (uint8_t k = 0; k < kSetupSlots; ++k) {
    const SessionSlot& setup = SetupSlot(Table(), k);
    if (setup.state != kSlotStateSetup1) continue;
    const uint8_t zero[sizeof setup.key] = {};
    keyCleared = std::memcmp(setup.key, zero, sizeof zero) == 0;
  }
  EXPECT_TRUE(keyCleared);
  // A proof made with the cleared key opens nothing: in that state RAKP 3 is not even read.
  console.Rakp3(kRakpStatusOk, std::string());
  ASSERT_TRUE(console.Settled());
  EXPECT_EQ(ActiveSlotOf(console.bmcSessionId), nullptr);
  // The next RAKP 1 takes the user's key again, and the exchange agrees with the real password.
  ASSERT_EQ(console.Rakp1(kAdminName, kRoleAdmin, kAdminPassword), kRakpStatusOk);
  EXPECT_TRUE(console.rakp2CodeMatched);
  EXPECT_EQ(console.Rakp3(kRakpStatusOk, kAdminPassword), kRakpStatusOk);
  EXPECT_TRUE(console.rakp4IcvMatched);
}

TEST_F(Rakp, WrongProofIsRefusedAndTheSetupMayStillProveItself) {
  ASSERT_EQ(console.Open(0, 1, 1, 0), kRakpStatusOk);
  ASSERT_EQ(console.Rakp1(kAdminName, kRoleAdmin, kAdminPassword), kRakpStatusOk);
  EXPECT_EQ(console.Rakp3(kRakpStatusOk, "not-the-password"), kRakpInvalidIntegrityCheck);
  ASSERT_TRUE(console.Settled());
  EXPECT_EQ(ActiveSlotOf(console.bmcSessionId), nullptr);
  EXPECT_EQ(console.Rakp3(kRakpStatusOk, kAdminPassword), kRakpStatusOk);
  ASSERT_TRUE(console.Settled());
  EXPECT_NE(ActiveSlotOf(console.bmcSessionId), nullptr);
}

TEST_F(Rakp, SessionLessDcmiCapabilitiesIsAnsweredWithDcmiOff) {
  ASSERT_EQ(G_u32DcmiInitMode, 0u);
  const Bytes request = IpmbRequest(kNetFnGroupExtension, kCmdDcmiCapabilities, {0xDC, 0x01});
  console.SendSetup(0x00, request);
  const std::optional<PlusDatagram> answer = console.Receive();
  ASSERT_TRUE(answer.has_value()) << "the DCMI handler decides, not the RMCP+ layer";
  EXPECT_EQ(answer->sessionId, 0u);
  ASSERT_GT(answer->payload.size(), kIpmbCompletionCode);
  EXPECT_EQ(answer->payload[kIpmbCompletionCode], kCcInvalidCommand) << "DCMI is off";
}

TEST_F(Rakp, TheLowerPrivilegeOfRakp1IsTheSessionsMaximum) {
  ASSERT_EQ(console.Open(0, 1, 1, 0), kRakpStatusOk);
  EXPECT_EQ(console.maxPrivilege, kRoleAdmin) << "role 0 takes the highest privilege the suites allow";
  ASSERT_EQ(console.Rakp1(kAdminName, kRoleUser, kAdminPassword), kRakpStatusOk);
  ASSERT_EQ(console.Rakp3(kRakpStatusOk, kAdminPassword), kRakpStatusOk);
  ASSERT_TRUE(console.Settled());
  const SessionSlot* slot = ActiveSlotOf(console.bmcSessionId);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->maxPrivilege, kRoleUser);
}

TEST_F(Rakp, WithEightSessionsActiveOpenSessionFindsNoResources) {
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    _lx_SemaphoreGet(&Table().semaphore, kLxWaitForever);
    MakeActiveV20(Table(), k, static_cast<uint8_t>(100 + k));
    _lx_SemaphorePut(&Table().semaphore);
  }
  EXPECT_EQ(console.Open(0, 1, 1, 0), kRakpInsufficientResources);
  ASSERT_TRUE(console.Settled());
  for (uint8_t k = 0; k < kSetupSlots; ++k) EXPECT_EQ(SetupSlot(Table(), k).state, kSlotStateFree);
}

}  // namespace
