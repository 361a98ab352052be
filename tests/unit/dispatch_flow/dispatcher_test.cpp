// The request and response dispatchers: admission to the queues, the firewall step, the bridge hook, the
// words the queue monitor shows, the routing of responses by LUN, the order of channel events, the stop.
#include "dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/system_objects.h"
#include "dispatch/forwarding.h"
#include "dispatch_fixture.h"
#include "ipmistack/command.h"

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_record.Clear();
    ASSERT_EQ(RegisterOEMMsgBridgeFunction(RecordingHook), kBridgeHookReplaced);
  }
  void TearDown() override {
    while (DispatchNextRequest(kLxNoWait)) {
    }
    while (DispatchNextResponse(kLxNoWait)) {
    }
    RegisterOEMMsgBridgeFunction(GetDefaultMsgBridgeFunction());
  }
};

TEST_F(DispatcherTest, RefusesAddsUntilInitializationCompletes) {
  EXPECT_EQ(g_addBeforeInitResult, kDispatchNotInitialized);
  IPMIMsg msg = MakeRequest(0x06, 0x01, {});
  EXPECT_EQ(IPMIMessageQueueAppend(&msg), kDispatchQueued);
}

TEST_F(DispatcherTest, FullRequestQueueRefusesTheEleventhAndHeadAddsGoFirst) {
  for (uint8_t i = 0; i < kIPMIMsgQueueSlots - 1; ++i) {
    IPMIMsg msg = MakeRequest(0x06, i, {});
    ASSERT_EQ(IPMIMessageQueueAdd(&msg, kDispatchToTail), kDispatchQueued) << int{i};
  }
  IPMIMsg urgent = MakeRequest(0x06, 0x99, {});
  ASSERT_EQ(IPMIMessageQueueAdd(&urgent, kDispatchToHead), kDispatchQueued);
  IPMIMsg eleventh = MakeRequest(0x06, 0x42, {});
  EXPECT_EQ(IPMIMessageQueueAdd(&eleventh, kDispatchToTail), kDispatchQueueBusy);

  for (uint8_t i = 0; i < kIPMIMsgQueueSlots; ++i) ASSERT_TRUE(DispatchNextRequest(kLxNoWait));
  EXPECT_FALSE(DispatchNextRequest(kLxNoWait));
  ASSERT_EQ(g_record.hooked.size(), kIPMIMsgQueueSlots);
  EXPECT_EQ(g_record.hooked[0].CmdId, 0x99);
  for (uint8_t i = 1; i < kIPMIMsgQueueSlots; ++i) EXPECT_EQ(g_record.hooked[i].CmdId, i - 1);
  // The queue takes requests again once it has room.
  EXPECT_EQ(IPMIMessageQueueAdd(&eleventh, kDispatchToTail), kDispatchQueued);
}

TEST_F(DispatcherTest, FullResponseQueueRefusesToo) {
  for (uint8_t i = 0; i < kIPMIMsgQueueSlots; ++i) {
    IPMIMsg msg = MakeResponse(0x07, i, {0x00}, 0x00, 0);
    ASSERT_EQ(RespMessageQueueAdd(&msg, kDispatchToTail), kDispatchQueued);
  }
  IPMIMsg extra = MakeResponse(0x07, 0x20, {0x00}, 0x00, 0);
  EXPECT_EQ(RespMessageQueueAdd(&extra, kDispatchToTail), kDispatchQueueBusy);
}

// Whatever the command's privilege, a request the firewall blocks is answered once, with D4h, and the bridge
// hook never sees it; the same command on another channel passes.
TEST_F(DispatcherTest, BlockedRequestGetsOneD4hAndGoesNoFurther) {
  ASSERT_TRUE(FirewallDisableCommand(kLanId, 0x06, 0x01));
  IPMIMsg blocked = MakeRequest(0x06, 0x01, {}, 0x31, kPrivAdministrator);
  IPMIMsg other = MakeRequest(0x06, 0x01, {}, 0x51, kPrivUser);
  ASSERT_EQ(IPMIMessageQueueAppend(&blocked), kDispatchQueued);
  ASSERT_EQ(IPMIMessageQueueAppend(&other), kDispatchQueued);
  ASSERT_TRUE(DispatchNextRequest(kLxNoWait));
  ASSERT_TRUE(DispatchNextRequest(kLxNoWait));

  ASSERT_EQ(g_record.sent.size(), 1u);
  EXPECT_EQ(g_record.sent[0].channelId, kLanId);
  EXPECT_EQ(g_record.sent[0].slot, 1);
  EXPECT_EQ(g_record.sent[0].msg.NetFnLUN >> 2, 0x07);
  EXPECT_EQ(g_record.sent[0].msg.CmdDataLen, 1);
  EXPECT_EQ(g_record.sent[0].msg.CmdData[0], kCcInsufficientPrivilege);
  ASSERT_EQ(g_record.hooked.size(), 1u);
  EXPECT_EQ(g_record.hooked[0].SrcChn, 0x51);
}

TEST_F(DispatcherTest, RequestQueueShowsTheDispatchedRequestToTheMonitor) {
  IPMIMsg msg = MakeRequest(0x0A, 0x11, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5}, 0x72);
  msg.RqSeqLUN = 0x2D;
  ASSERT_EQ(IPMIMessageQueueAppend(&msg), kDispatchQueued);
  ASSERT_TRUE(DispatchNextRequest(kLxNoWait));
  EXPECT_EQ(G_sIPMIMessageQueue.Extra.load(), 0x722D0A11u);
  EXPECT_EQ(G_sIPMIMessageQueue.Extra2.load(), 0xA1B2C3D4u);
}

struct ExtraCase {
  const char* what;
  uint8_t netFn;
  uint8_t cmd;
  std::initializer_list<uint8_t> data;
  uint32_t extra2;
};

TEST(DispatchExtraWordsTest, ShowsAtMostFourDataBytesAndNoSecret) {
  const ExtraCase cases[] = {
      {"no data", 0x06, 0x01, {}, 0},
      {"two bytes", 0x06, 0x01, {0x12, 0x34}, 0x12340000u},
      {"Set User Password", 0x06, 0x47, {0x02, 0x02, 'p', 'a', 's', 's'}, 0},
      {"Set Channel Security Keys", 0x06, 0x56, {0x01, 0x01, 0x00, 0x11, 0x22}, 0},
  };
  for (const ExtraCase& c : cases) {
    const IPMIMsg msg = MakeRequest(c.netFn, c.cmd, c.data, 0x70);
    const DispatchExtraWords words = DispatchExtraWordsOf(msg);
    EXPECT_EQ(words.extra2, c.extra2) << c.what;
    EXPECT_EQ(words.extra, 0x70040000u | uint32_t{c.netFn} << 8 | c.cmd) << c.what;
  }
}

TEST_F(DispatcherTest, RegisteringNoHookKeepsTheCurrentOne) {
  EXPECT_EQ(RegisterOEMMsgBridgeFunction(nullptr), kBridgeHookKept);
  IPMIMsg msg = MakeRequest(0x06, 0x01, {});
  ASSERT_EQ(IPMIMessageQueueAppend(&msg), kDispatchQueued);
  ASSERT_TRUE(DispatchNextRequest(kLxNoWait));
  EXPECT_EQ(g_record.hooked.size(), 1u);
  EXPECT_EQ(GetDefaultMsgBridgeFunction(), FwdBridgeMessage);
}

TEST_F(DispatcherTest, ResponsesGoByTheirRequesterLun) {
  for (uint8_t lun = 0; lun < 4; ++lun) {
    IPMIMsg msg = MakeResponse(0x07, 0x01, {0x00}, 0x00, lun);
    msg.CmdId = lun;
    ASSERT_EQ(RespMessageQueueAdd(&msg, kDispatchToTail), kDispatchQueued);
  }
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(DispatchNextResponse(kLxNoWait));
  ASSERT_EQ(g_record.toBmc.size(), 1u);
  EXPECT_EQ(g_record.toBmc[0].CmdId, 0);
  ASSERT_EQ(g_record.toReceiveQueue.size(), 1u);
  EXPECT_EQ(g_record.toReceiveQueue[0].CmdId, 2);
  EXPECT_TRUE(g_record.hooked.empty());
  EXPECT_TRUE(g_record.sent.empty());
}

struct EventCase {
  const char* what;
  uint32_t flags;
  std::vector<MessageEventCall> calls;
};

TEST(MessageEventsTest, ServesChannelsInAscendingOrderAndEventsInBitOrder) {
  using A = MessageEventAction;
  const EventCase cases[] = {
      {"nothing", 0, {}},
      {"channel 3 and 0 received", 0x1001, {{0, A::kReceive}, {3, A::kReceive}}},
      {"done and failed", 0x60, {{1, A::kTransmitDone}, {1, A::kTransmitFailed}}},
      {"the unused fourth bit", 0x88888888u, {}},
      {"channel 7, the last with bits", 0x60000000u, {{7, A::kTransmitDone}, {7, A::kTransmitFailed}}},
  };
  for (const EventCase& c : cases) {
    const MessageEventCalls got = MessageEventCallsOf(c.flags);
    const std::vector<MessageEventCall> calls(got.calls.begin(), got.calls.begin() + got.count);
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

TEST(MessageEventsTest, EveryBitSetServesEightChannelsThreeTimes) {
  const MessageEventCalls got = MessageEventCallsOf(0xFFFFFFFFu);
  ASSERT_EQ(got.count, kMessageEventMaxCalls);
  for (uint32_t i = 0; i < got.count; ++i) EXPECT_EQ(got.calls[i].channelId, i / 3) << i;
}

// Disabling is for good, so the story is told in a child process.
TEST(DispatchDisableTest, RefusesEveryAddAndTakesNothingMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RegisterOEMMsgBridgeFunction(RecordingHook);
        g_record.Clear();
        IPMIMsg msg = MakeRequest(0x06, 0x01, {});
        const bool queued = IPMIMessageQueueAppend(&msg) == kDispatchQueued;
        IPMIMessageDispatchDisable();
        const bool refused = IPMIMessageQueueAppend(&msg) == kDispatchQueueBusy &&
                             RespMessageQueueAdd(&msg, kDispatchToTail) == kDispatchQueueBusy;
        const bool parked = !DispatchNextRequest(kLxNoWait) && g_record.hooked.empty();
        std::_Exit(queued && refused && parked && IsIPMIMessageDispatchDisabled() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The tasks block on their queues and wake for each message: every request and response queued from
// another thread is served, with no tick to wait for. Told in a child process, since the tasks never end.
TEST(DispatcherTaskTest, TasksServeWhatArrivesWhileTheyWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RegisterOEMMsgBridgeFunction(RecordingHook);
        g_record.Clear();
        static LxThread requests = nullptr;
        static LxThread responses = nullptr;
        void* const stack = reinterpret_cast<void*>(uintptr_t{0x1000});
        _lx_ThreadCreate(&requests, "IPMIDsp", IPMIMessageDispatcherTask, 0, stack, 4096, 32, 0, 1, kLxStartAtOnce);
        _lx_ThreadCreate(&responses, "RespDsp", RespMessageDispatcherTask, 0, stack, 4096, 32, 0, 1, kLxStartAtOnce);
        constexpr size_t kMessages = 25;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto done = [] {
          const std::lock_guard guard(g_record.lock);
          return g_record.hooked.size() == kMessages && g_record.toBmc.size() == kMessages;
        };
        for (size_t i = 0; i < kMessages; ++i) {
          IPMIMsg req = MakeRequest(0x06, static_cast<uint8_t>(i), {});
          IPMIMsg resp = MakeResponse(0x07, static_cast<uint8_t>(i), {0x00}, 0x00, 0);
          // A full queue refuses; the task makes room.
          while (IPMIMessageQueueAppend(&req) != kDispatchQueued && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          while (RespMessageQueueAdd(&resp, kDispatchToTail) != kDispatchQueued &&
                 std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        while (!done() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        bool inOrder = done();
        for (size_t i = 0; inOrder && i < kMessages; ++i) inOrder = g_record.hooked[i].CmdId == i;
        std::_Exit(inOrder ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
