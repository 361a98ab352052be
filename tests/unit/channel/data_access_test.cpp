// Channel data access: the row is asked before the chain of the code's class, the most recently registered
// handler first; disabled channels and unknown classes decline; busy rows answer 8.
#include "channel/data_access.h"

#include <gtest/gtest.h>

#include <vector>

#include "channel/framework.h"
#include "channel_fixture.h"

namespace {

struct ChainCall {
  char handler;
  uint8_t requester;  // channel ID or handle, as given to the handler
};
std::vector<ChainCall> g_chainCalls;
uint32_t g_resultA = kDataAccessNotHandled;
uint32_t g_resultB = kDataAccessNotHandled;
uint32_t g_resultBehindEnd = kDataAccessHandled;

uint32_t HandlerA(uint8_t requester, uint16_t, void*, void*, uint32_t) {
  g_chainCalls.push_back({'A', requester});
  return g_resultA;
}
uint32_t HandlerB(uint8_t requester, uint16_t, void*, void*, uint32_t) {
  g_chainCalls.push_back({'B', requester});
  return g_resultB;
}
uint32_t HandlerBehindEnd(uint8_t requester, uint16_t, void*, void*, uint32_t) {
  g_chainCalls.push_back({'E', requester});
  return g_resultBehindEnd;
}

// Registrations last for the program, as they do in the firmware. Class 1: B then A registered; class 2
// ends at a node without a handler; classes 4-6 have none.
ChannelDataAccessNode g_nodeA{HandlerA, nullptr};
ChannelDataAccessNode g_nodeB{HandlerB, nullptr};
ChannelDataAccessNode g_nodeBehindEnd{HandlerBehindEnd, nullptr};
ChannelDataAccessNode g_nodeWithoutHandler{nullptr, nullptr};
ChannelDataAccessNode g_nodeOfBadCode{HandlerA, nullptr};

std::string Order() {
  std::string order;
  for (const ChainCall& call : g_chainCalls) order += call.handler;
  return order;
}

class ChannelDataAccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterChannelDataAccessHandler(0x100, &g_nodeB);
    RegisterChannelDataAccessHandler(0x1FF, &g_nodeA);
    RegisterChannelDataAccessHandler(0x100, &g_nodeA);  // the head again: no change
    RegisterChannelDataAccessHandler(0x100, &g_nodeB);  // deeper in the chain: must not close a loop
    RegisterChannelDataAccessHandler(0x200, &g_nodeBehindEnd);
    RegisterChannelDataAccessHandler(0x200, &g_nodeWithoutHandler);
    RegisterChannelDataAccessHandler(0x700, &g_nodeOfBadCode);
    RegisterChannelDataAccessHandler(0x300, nullptr);
  }
  void SetUp() override {
    ResetOperationLog();
    g_chainCalls.clear();
    g_resultA = g_resultB = kDataAccessNotHandled;
  }
};

TEST_F(ChannelDataAccessTest, ChainIsAskedMostRecentFirstAndEachNodeOnce) {
  EXPECT_EQ(ChannelDataAccess(kNoChannelId, kDaCloseSession, nullptr, nullptr, 0), kDataAccessNotHandled);
  EXPECT_EQ(Order(), "AB");
  g_chainCalls.clear();
  g_resultB = kDataAccessHandled;
  EXPECT_EQ(ChannelDataAccess(kNoChannelId, kDaCloseSession, nullptr, nullptr, 0), kDataAccessHandled);
  g_chainCalls.clear();
  g_resultA = kDataAccessBusy;
  EXPECT_EQ(ChannelDataAccess(kNoChannelId, kDaCloseSession, nullptr, nullptr, 0), kDataAccessBusy);
  EXPECT_EQ(Order(), "A") << "the first answer other than 7 decides";
}

TEST_F(ChannelDataAccessTest, ChannelWithoutARowGoesStraightToTheChain) {
  g_resultA = kDataAccessHandled;
  EXPECT_EQ(ChannelDataAccess(kNoChannelId, kDaSessionInfo, nullptr, nullptr, 1), kDataAccessHandled);
  EXPECT_TRUE(g_ops.rowAccesses.empty());
  ASSERT_EQ(g_chainCalls.size(), 1u);
  EXPECT_EQ(g_chainCalls[0].requester, kNoChannelId);
}

TEST_F(ChannelDataAccessTest, RowIsAskedFirstAndOnlyItsDeclineReachesTheChain) {
  g_ops.rowAccessResult = kDataAccessHandled;
  EXPECT_EQ(ChannelDataAccess(kLan01Id, kDaSetChannelAccess, nullptr, nullptr, 1), kDataAccessHandled);
  EXPECT_TRUE(g_chainCalls.empty());
  g_ops.rowAccessResult = kDataAccessNotHandled;
  g_resultB = kDataAccessHandled;
  EXPECT_EQ(ChannelDataAccess(kLan01Id, kDaSetChannelAccess, nullptr, nullptr, 1), kDataAccessHandled);
  EXPECT_EQ(g_ops.rowAccesses.size(), 2u);
  EXPECT_EQ(Order(), "AB");
  EXPECT_EQ(g_chainCalls[0].requester, kLan01Id);
}

TEST_F(ChannelDataAccessTest, DisabledChannelDeclinesWithoutAskingAnyone) {
  g_resultA = kDataAccessHandled;
  DisableChannel(kLan01Id);
  const uint32_t result = ChannelDataAccess(kLan01Id, kDaSetChannelAccess, nullptr, nullptr, 1);
  EnableChannel(kLan01Id);
  EXPECT_EQ(result, kDataAccessNotHandled);
  EXPECT_TRUE(g_ops.rowAccesses.empty());
  EXPECT_TRUE(g_chainCalls.empty());
}

TEST_F(ChannelDataAccessTest, BusyRowAnswersBusy) {
  ASSERT_EQ(LockChannel(kLan01Id, 1), kChannelLocked);
  const uint32_t result = ChannelDataAccess(kLan01Id, kDaSetChannelAccess, nullptr, nullptr, 0);
  UnlockChannel(kLan01Id);
  EXPECT_EQ(result, kDataAccessBusy);
  EXPECT_TRUE(g_ops.rowAccesses.empty());
}

TEST_F(ChannelDataAccessTest, CodesWithoutAnyHandlerDecline) {
  struct Case {
    uint8_t channelId;
    uint16_t code;
  };
  constexpr Case kCases[] = {
      {kNoChannelId, kDaIpStatistics},
      {kNoChannelId, kDaNetFnSupport},
      {kNoChannelId, kDaSubFunctionSupport},
      {kNoChannelId, 0x700},
      {kNoChannelId, 0xFFFF},
      {kMboxId, kDaSetSessionLessPrivilege},
      {kNoChannelId, kDaGetUserAccess},  // class 2's chain starts with a node without a handler
  };
  g_resultA = g_resultB = kDataAccessHandled;
  for (const Case& c : kCases) {
    EXPECT_EQ(ChannelDataAccess(c.channelId, c.code, nullptr, nullptr, 0), kDataAccessNotHandled)
        << "code " << std::hex << c.code;
  }
  EXPECT_TRUE(g_chainCalls.empty()) << "code 700h was never registered";
}

TEST_F(ChannelDataAccessTest, ByHandleTheChainSeesTheHandleAndSetUserAccessAsksTheTargetRow) {
  g_resultA = kDataAccessHandled;
  EXPECT_EQ(ChannelHandleDataAccess(0x32, kDaCloseSession, nullptr, nullptr, 1), kDataAccessHandled);
  ASSERT_EQ(g_ops.rowAccesses.size(), 1u);
  EXPECT_EQ(g_ops.rowAccesses[0].first, kLan01Id);
  ASSERT_EQ(g_chainCalls.size(), 1u);
  EXPECT_EQ(g_chainCalls[0].requester, 0x32);

  ResetOperationLog();
  g_chainCalls.clear();
  RegisterChannelDataAccessHandler(0x200, &g_nodeWithoutHandler);  // still the head: no change
  uint8_t setUserAccess[] = {kKcsHostId, 0x02, 0x90, 0x04, 0x00};
  EXPECT_EQ(ChannelHandleDataAccess(0x32, kDaSetUserAccess, setUserAccess, nullptr, 1), kDataAccessNotHandled);
  ASSERT_EQ(g_ops.rowAccesses.size(), 1u);
  EXPECT_EQ(g_ops.rowAccesses[0].first, kKcsHostId);
}

}  // namespace
