// Who may activate, deactivate and change SOL, and what the payload queries report: the checks of
// activation, the holder of the payload, and the ways SOL ends (deactivation, session close, mux switch).
#include <gtest/gtest.h>

#include "channel/data_access.h"
#include "os/guards.h"
#include "serial/serial_mux.h"
#include "session/payload_manager.h"
#include "session/rmcpplus.h"
#include "sol/sol.h"
#include "sol/sol_config.h"
#include "sol_world.h"
#include "support/wait_until.h"

namespace {

constexpr uint8_t kAdmin = 4;
constexpr uint8_t kOperator = 3;
constexpr uint8_t kUser = 2;

class SolActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartSolWorld());
    ASSERT_NO_FATAL_FAILURE(ResetSolWorld());
  }
  void TearDown() override { ResetSolWorld(); }
};

TEST_F(SolActivationTest, ActivationChecksAnswerInOrder) {
  struct Case {
    const char* what;
    uint8_t enable;
    uint8_t authentication;
    uint8_t privilege;
    uint8_t aux;
    uint8_t authAlgorithm;
    uint8_t confidentiality;
    uint8_t code;
  };
  const Case cases[] = {
      {"reserved bit 5", 1, 0x02, kAdmin, 0x20, 0, 0, 0xCC},
      {"both serial alert bits", 1, 0x02, kAdmin, 0x0C, 0, 0, 0xCC},
      {"below the SOL privilege", 1, 0x03, kUser, 0x00, 0, 0, 0xD4},
      {"SOL disabled", 0, 0x02, kAdmin, 0x00, 0, 0, 0x81},
      {"forced encryption not requested", 1, 0x82, kAdmin, 0x40, 1, 1, 0x84},
      {"forced encryption waived without a cipher", 1, 0x82, kAdmin, 0x00, 0, 0, 0x00},
      {"forced authentication not requested", 1, 0x42, kAdmin, 0x00, 1, 0, 0xCC},
      {"forced authentication waived without an algorithm", 1, 0x42, kAdmin, 0x00, 0, 0, 0x00},
      {"encryption without authentication", 1, 0x02, kAdmin, 0x80, 0, 1, 0xCC},
      {"encryption with authentication", 1, 0x02, kAdmin, 0xC0, 1, 1, 0x00},
      {"startup handshake", 1, 0x02, kAdmin, 0x02, 0, 0, 0x00},
  };
  SessionSlot& holder = MainTable().slots[kHolderSlot];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    G_au8PSSOLConfig.enable = c.enable;
    G_au8PSSOLConfig.authentication = c.authentication;
    holder.v20.authAlgorithm = c.authAlgorithm;
    holder.v20.confidentialityAlgorithm = c.confidentiality;
    EXPECT_EQ(Activate(kHolder, c.privilege, c.aux), c.code);
    EXPECT_EQ(IsInSOL(kSOLIdentifier), c.code == 0 ? 1 : 0);
    if (c.code == 0) {
      EXPECT_EQ(Deactivate(kHolder), 0);
    }
  }
}

TEST_F(SolActivationTest, ASecondActivationIsRefusedFromAnySession) {
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  EXPECT_EQ(Activate(kHolder, kAdmin), 0x80);
  EXPECT_EQ(Activate(kOther, kAdmin), 0x80);
  EXPECT_EQ(SOLGetSessionHandle(kSOLIdentifier), kHolder);
}

TEST_F(SolActivationTest, OnlyTheHolderOrAPrivilegedSessionMayChangeOrEndSol) {
  G_au8PSSOLConfig.authentication = kOperator;  // SOL privilege Operator; the other session is a User
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  const uint8_t flags = G_sSOLOutboundHandler.payloadFlags;
  EXPECT_EQ(SuspendResume(kOther, 0), 0x83);
  EXPECT_EQ(SuspendResume(kOther, 1), 0x83);
  EXPECT_EQ(G_sSOLOutboundHandler.payloadFlags, flags);
  EXPECT_EQ(Deactivate(kOther), 0xD4);
  EXPECT_EQ(IsInSOL(kSOLIdentifier), 1);
  EXPECT_EQ(SuspendResume(kHolder, 3), 0x80);
  EXPECT_EQ(Deactivate(kHolder, {1, 0, 0, 0}), 0xCC);
  EXPECT_EQ(Deactivate(kHolder), 0);
  EXPECT_EQ(Deactivate(kHolder), 0x80);
  EXPECT_EQ(SuspendResume(kHolder, 0), 0x83);
}

TEST_F(SolActivationTest, ASystemInterfaceWithoutASessionEndsSol) {
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  EXPECT_EQ(Deactivate(kKcsRequester), 0);
  EXPECT_EQ(IsInSOL(kSOLIdentifier), 0);
  // The payload is free again: another session can take it.
  EXPECT_EQ(Activate(kOther, kAdmin), 0);
}

TEST_F(SolActivationTest, QueriesReportTheHolderAndThePort) {
  auto status = [] {
    PayloadStatusRequest request{kPayloadTypeSol};
    PayloadStatusResponse response{};
    PayloadMgrPayloadActionHandleFunction(kChannelMain, kDaPayloadActivationStatus, &request, &response, 10);
    return response;
  };
  auto instance = [] {
    PayloadInstanceRequest request{kPayloadTypeSol, kSOLPayloadInstance};
    PayloadInstanceResponse response{};
    SOLPayloadHandlerCallBackFunc(kPayloadOpInstanceInfo, &request, &response, 0, 10);
    return response;
  };
  EXPECT_EQ(status().instanceCapacity, 1);
  EXPECT_EQ(status().activation[0], 0);
  EXPECT_EQ(instance().info[0], kSOLNoSession);
  EXPECT_EQ(instance().info[4], kSolHardwarePort + 1);
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  EXPECT_EQ(status().activation[0], 1);
  EXPECT_EQ(instance().info[0], kHolder);
}

TEST_F(SolActivationTest, PacketsFromOtherSessionsOrWhileIdleAreRefused) {
  uint8_t packet[] = {1, 0, 0, 0, 'x'};
  PayloadInRecord in{kChannelMain, kHolder, kPayloadTypeSol, sizeof packet, packet};
  PayloadReply reply{};
  EXPECT_EQ(SOLPayloadHandlerCallBackFunc(kPayloadOpInboundData, &in, &reply, 0, 10), kPayloadHandlerRefused);
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  in.sessionHandle = kOther;
  EXPECT_EQ(SOLPayloadHandlerCallBackFunc(kPayloadOpInboundData, &in, &reply, 0, 10), kPayloadHandlerRefused);
  const std::lock_guard<std::mutex> lock(Host().lock);
  EXPECT_TRUE(Host().received.empty());
}

TEST_F(SolActivationTest, SolEndsWithItsSession) {
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  PayloadMgrNotifyCloseSession(kOther);
  EXPECT_EQ(IsInSOL(kSOLIdentifier), 1);
  PayloadMgrNotifyCloseSession(kHolder);
  EXPECT_TRUE(WaitUntil([] { return IsInSOL(kSOLIdentifier) == 0; }));
  EXPECT_EQ(Activate(kOther, kAdmin), 0);
}

TEST_F(SolActivationTest, AMuxSwitchToTheSystemClosesSolOnlyForRequestsAndForcedSwitches) {
  constexpr uint8_t muxPort = 0;  // SOL's own UART is the only mux port of this board
  struct Case {
    uint32_t operation;
    bool closes;
  };
  const Case cases[] = {{kMuxOpRequest, true}, {kMuxOpForce, true}, {kMuxOpAllow, false}, {kMuxOpBlock, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ASSERT_EQ(Activate(kHolder, kAdmin), 0);
    uint8_t info[2] = {muxPort, kMuxPositionSystem};
    uint32_t scratch = 0;
    EXPECT_EQ(SOLMuxCallBackFunc(c.operation | kMuxOpNotify, info, &scratch), 0u);
    EXPECT_EQ(IsInSOL(kSOLIdentifier), c.closes ? 0 : 1);
    if (!c.closes) {
      ASSERT_EQ(Deactivate(kHolder), 0);
    }
  }
}

TEST_F(SolActivationTest, AMuxSwitchThatFindsSolBusyClosesSolFromTheTask) {
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  uint8_t info[2] = {0, kMuxPositionSystem};
  uint32_t scratch = 0;
  {
    // The SOL task holds its semaphore while it waits for the mux service: the callback cannot close SOL.
    const SemaphoreGuard busy(G_txSOLSemaphore, kLxWaitForever);
    ASSERT_TRUE(busy);
    EXPECT_EQ(SOLMuxCallBackFunc(kMuxOpRequest | kMuxOpNotify, info, &scratch), 0u);
    EXPECT_EQ(IsInSOL(kSOLIdentifier), 1);
  }
  EXPECT_TRUE(WaitUntil([] { return IsInSOL(kSOLIdentifier) == 0; }));
}

TEST_F(SolActivationTest, EnteringAndLeavingSolSwitchesTheSerialSide) {
  auto rts = [] {
    const std::lock_guard<std::mutex> lock(Host().lock);
    return Host().lastRts;
  };
  const uint8_t before = G_sSOLSer.currentPosition;
  ASSERT_NE(before, kMuxPositionSol);
  ASSERT_EQ(Activate(kHolder, kAdmin), 0);
  EXPECT_EQ(G_sSOLSer.currentPosition, kMuxPositionSol);
  EXPECT_EQ(rts(), 1u);
  // Deactivation moves the mux back where it was and leaves RTS deasserted.
  ASSERT_EQ(Deactivate(kHolder), 0);
  EXPECT_EQ(G_sSOLSer.currentPosition, before);
  EXPECT_EQ(rts(), 0u);
  // The startup handshake keeps RTS deasserted until the console asks.
  ASSERT_EQ(Activate(kHolder, kAdmin, 0x02), 0);
  EXPECT_EQ(rts(), 0u);
  ASSERT_EQ(Deactivate(kHolder), 0);
  // Without a bit rate of its own, a SOL port with a UART of its own has none to take: the switch fails.
  G_au8VolatileSOLConfig[1] = 0;
  EXPECT_EQ(Activate(kHolder, kAdmin), 0xD5);
  EXPECT_EQ(IsInSOL(kSOLIdentifier), 0);
  EXPECT_EQ(SOLGetSessionHandle(kSOLIdentifier), kSOLNoSession);
}

TEST_F(SolActivationTest, WhileActiveSolVetoesMuxSwitchesAwayExceptToTheSystem) {
  constexpr uint8_t muxPort = 0;
  struct Case {
    uint32_t operation;
    uint8_t position;
    uint32_t activeAnswer;
  };
  const Case cases[] = {
      {kMuxOpQuery, kMuxPositionBmc, 0},        {kMuxOpRequest, kMuxPositionSystem, 0},
      {kMuxOpRequest, kMuxPositionBmc, 1},      {kMuxOpForce, kMuxPositionBmc, 1},
      {kMuxOpBlock, kMuxPositionSystem, 1},     {kMuxOpAllow, kMuxPositionBmc, 0},
      {kMuxOpAllow + 1, kMuxPositionSystem, 1},
  };
  for (const bool active : {false, true}) {
    if (active) {
      ASSERT_EQ(Activate(kHolder, kAdmin), 0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "active " << active << " operation " << c.operation << " position "
                                      << static_cast<int>(c.position));
      uint8_t info[2] = {muxPort, c.position};
      uint32_t scratch = 0;
      EXPECT_EQ(SOLMuxCallBackFunc(c.operation, info, &scratch), active ? c.activeAnswer : 0u);
    }
  }
  EXPECT_EQ(IsInSOL(kSOLIdentifier), 1);
}

}  // namespace
