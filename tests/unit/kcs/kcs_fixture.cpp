// The start of the KCS test program's board, with what a request sent before the start had completed came to.
#include "unit/kcs/kcs_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include "channel/kcs/kcs.h"
#include "ipmistack/entry.h"
#include "support/controller_start.h"
#include "support/system_init.h"

BeforeStart g_beforeStart;

namespace {

constexpr uint32_t kRunTimeBytes = 256;

class KcsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartChannelsAndRequestQueue());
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

    ASSERT_EQ(SystemInitWithoutRows(reinterpret_cast<uintptr_t>(_lx_set_run_time_memory_size(kRunTimeBytes))), 0u);
    ASSERT_TRUE(Deliver(host, kHostId, {0x18, 0x04}));
    const std::optional<IPMIMsg> second = TakeQueued();
    ASSERT_TRUE(second.has_value());
    Answer(*second, {0x00, 0x55, 0x00});
    g_beforeStart.firstAnswer = host.Receive();
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new KcsEnvironment);

}  // namespace
