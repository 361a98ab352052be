// The start of the mailbox test program's board, and the frames the host sends.
#include "unit/mailbox/mailbox_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include "channel/mailbox/mailbox.h"
#include "ipmistack/entry.h"
#include "ipmistack/mailbox.h"
#include "support/controller_start.h"
#include "support/system_init.h"

BeforeStart g_beforeStart;

namespace {

constexpr uint32_t kRunTimeBytes = 256;

class MailboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartChannelsAndRequestQueue());
    ASSERT_EQ(MBoxChannelInit(), kInitRowOk);
    std::thread([] { MBoxListenTask(0); }).detach();
    ObserveBeforeStart();
  }

  static void ObserveBeforeStart() {
    SeqpacketClient host(kMailboxSocket);
    ASSERT_TRUE(host.Connected());
    g_beforeStart.received = Deliver(host, Frame(0x18, 0x01, {}));
    g_beforeStart.queued = TakeQueued().has_value();
    g_beforeStart.pendingAfter = MBoxPendingCount();

    ASSERT_EQ(SystemInitWithoutRows(reinterpret_cast<uintptr_t>(_lx_set_run_time_memory_size(kRunTimeBytes))), 0u);
    ASSERT_TRUE(Deliver(host, Frame(0x18, 0x04, {})));
    const std::optional<IPMIMsg> second = TakeQueued();
    ASSERT_TRUE(second.has_value());
    Answer(*second, {0x00, 0x55, 0x00});
    g_beforeStart.firstAnswer = host.Receive();
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MailboxEnvironment);

}  // namespace

std::vector<uint8_t> Frame(uint8_t netFnLun, uint8_t cmd, const std::vector<uint8_t>& data, uint8_t noResponse,
                           uint8_t checksumError, std::optional<uint16_t> lengthField) {
  const uint16_t length = lengthField.value_or(static_cast<uint16_t>(data.size() + kMBoxHeaderBytes));
  std::vector<uint8_t> frame{0xA5,
                             noResponse,
                             static_cast<uint8_t>(length & 0xFF),
                             static_cast<uint8_t>(length >> 8),
                             0x00,
                             0x11,
                             0x22,
                             0x33,
                             netFnLun,
                             cmd};
  for (uint8_t byte : data) frame.push_back(byte);  // an insert trips GCC 12's bounds warning
  uint8_t sum = 0;
  for (uint8_t byte : frame) sum = static_cast<uint8_t>(sum + byte);
  frame[kMBoxOffsetChecksum] = static_cast<uint8_t>(0x100 - sum + checksumError);
  return frame;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  for (uint8_t byte : second) first.push_back(byte);
  return first;
}
