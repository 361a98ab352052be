// The start of the KCS test program's board, and the moves of the host's driver and of the dispatcher.
#include "unit/kcs/kcs_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include "channel/framework.h"
#include "channel/kcs/kcs.h"
#include "core/slot_queue.h"
#include "core/startup.h"
#include "ipmistack/channel.h"

BeforeStart g_beforeStart;

namespace {

constexpr LxWaitOption kEventWaitTicks = 500;
constexpr uint32_t kRunTimeBytes = 256;

const MemorySizeFunction kNoSizes[] = {nullptr};
const SysInitFunctionEntry kNoRows[] = {{"end", 0, 0, nullptr}};

class KcsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RTOS_LogInit();
    _lx_ThreadInitialize();
    _lx_TimerInitialize();
    std::thread([] { _lx_thread_schedule(); }).detach();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_EQ(CreatIPMIMsgEvent(), 0);
    ASSERT_EQ(CreateIPMIMsgQueue(), 0);
    ASSERT_EQ(KCSChannelInit(), 0);
    std::thread([] { KCSListenTask(0); }).detach();
    ObserveBeforeStart();
  }

  // Until the start completes the queue refuses with 301, and the host's driver must be left to time out.
  static void ObserveBeforeStart() {
    SeqpacketClient host(kHostSocket);
    ASSERT_TRUE(host.Connected());
    g_beforeStart.received = Deliver(host, kHostId, {0x18, 0x01});
    g_beforeStart.queued = TakeQueued().has_value();

    ASSERT_EQ(SystemInitWith(reinterpret_cast<uintptr_t>(_lx_set_run_time_memory_size(kRunTimeBytes)),
                             {.memorySizes = kNoSizes, .preInit = kNoRows, .postInit = kNoRows}),
              0u);
    ASSERT_TRUE(Deliver(host, kHostId, {0x18, 0x04}));
    const std::optional<IPMIMsg> second = TakeQueued();
    ASSERT_TRUE(second.has_value());
    Answer(*second, {0x00, 0x55, 0x00});
    g_beforeStart.firstAnswer = host.Receive();
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new KcsEnvironment);

}  // namespace

bool Deliver(const SeqpacketClient& client, uint8_t channelId, const std::vector<uint8_t>& packet) {
  if (!client.Send(packet)) return false;
  uint32_t actual = 0;
  const uint32_t bit = ChannelEventBits(channelId, kChannelEventReceived);
  if (_lx_EventFlagsGet(&G_IPMIMessageEvent, bit, kLxOrClear, &actual, kEventWaitTicks) != kLxSuccess) return false;
  ChannelReciveMsg(channelId);
  return true;
}

std::optional<IPMIMsg> TakeQueued() {
  IPMIMsg msg{};
  if (QueueReceive(&G_sIPMIMessageQueue, &msg, kLxNoWait) != kQueueOk) return std::nullopt;
  return msg;
}

void Answer(const IPMIMsg& request, const std::vector<uint8_t>& ccAndData) {
  IPMIMsg response = request;
  response.NetFnLUN = static_cast<uint8_t>(request.NetFnLUN + 0x04);
  response.CmdDataLen = static_cast<uint8_t>(ccAndData.size());
  std::copy(ccAndData.begin(), ccAndData.end(), response.CmdData);
  ChannelSendMsg(request.SrcChn, &response);
}
