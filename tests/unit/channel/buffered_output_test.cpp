// Buffered output, driven as a channel drives it: sends through the framework, transmit reports and timer
// expiries through the row's operations, all under the channel's lock.
#include "channel/buffered_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "channel/framework.h"
#include "channel_fixture.h"

namespace {

constexpr uint8_t kDepth = 12;
constexpr uint16_t kEntrySize = 254;
constexpr uint32_t kLongTimeoutMs = 600000;  // no timer fires unless a test shortens it
constexpr uint8_t kHandle = MakeSessionLessChannelHandle(kSerialId);

uint8_t g_transmitBuffer[kEntrySize];
uint8_t g_stagingBuffer[kEntrySize];
std::vector<uint8_t> g_queueMemory;

// Transmissions, as first bytes of the entries: the command of an encoded message.
std::mutex g_transmittedLock;
std::vector<uint8_t> g_transmitted;
bool g_encoderFails = false;

uint32_t Encode(uint8_t, uint8_t, IPMIMsg* msg, uint8_t* buffer) {
  if (g_encoderFails) return 0;
  buffer[0] = msg->CmdId;
  std::memcpy(buffer + 1, msg->CmdData, msg->CmdDataLen);
  return msg->CmdDataLen + 1u;
}

uint32_t Transmit(uint8_t, uint8_t* buffer) {
  const std::lock_guard lock(g_transmittedLock);
  g_transmitted.push_back(buffer[0]);
  return 0;
}

std::vector<uint8_t> Transmitted() {
  const std::lock_guard lock(g_transmittedLock);
  return g_transmitted;
}

// Reads the state machine the way its callers do: under the channel's lock.
template <typename T>
T Locked(T (*read)(const ChannelBufOutputSM&)) {
  EXPECT_EQ(LockChannel(kSerialId, 1), kChannelLocked);
  const T value = read(g_serialOutput);
  UnlockChannel(kSerialId);
  return value;
}
uint8_t State() {
  return Locked<uint8_t>([](const ChannelBufOutputSM& sm) { return sm.state; });
}
uint8_t Queued() {
  return Locked<uint8_t>([](const ChannelBufOutputSM& sm) { return sm.queued; });
}

uint32_t SendCommand(uint8_t cmd) {
  IPMIMsg msg = MakeRequest(0x06, cmd, {0x55});
  return ChannelSendMsg(kHandle, &msg);
}

class BufferedOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_serialOutput.depth = kDepth;
    g_serialOutput.entrySize = kEntrySize;
    g_serialOutput.timeout = kLongTimeoutMs;
    g_serialOutput.transmitBuffer = g_transmitBuffer;
    g_serialOutput.stagingBuffer = g_stagingBuffer;
    g_serialOutput.pEncodeFunc = Encode;
    g_serialOutput.transmit = Transmit;
    g_queueMemory.resize(CalcChannelBufOutputSMMemSize(&g_serialOutput));
    ASSERT_EQ(CreateChannelBufOutputSM(&g_serialOutput, g_queueMemory.data(),
                                       static_cast<uint32_t>(g_queueMemory.size()), kSerialId),
              kBufOutputOk);
  }
  void SetUp() override { SetRetries(0); }
  void TearDown() override {
    // Give up whatever is still in flight or queued, so that every test starts free.
    for (int i = 0; i <= kDepth && State() != kBufOutputFree; ++i) ChannelTimerExpiry(kSerialId, 1);
    ASSERT_EQ(State(), kBufOutputFree);
    const std::lock_guard lock(g_transmittedLock);
    g_transmitted.clear();
    g_encoderFails = false;
  }
  static void SetRetries(uint8_t retries) {
    ASSERT_EQ(LockChannel(kSerialId, 1), kChannelLocked);
    g_serialOutput.retries = retries;
    UnlockChannel(kSerialId);
  }
};

TEST(BufferedOutputSizeTest, QueueMemoryIsTheSlotQueueOfDepthEntries) {
  ChannelBufOutputSM sm{};
  sm.depth = kDepth;
  sm.entrySize = kEntrySize;
  EXPECT_EQ(CalcChannelBufOutputSMMemSize(&sm), QueueCalcSize(kEntrySize, kDepth));
}

TEST(BufferedOutputCreateTest, IncompleteConfigurationOrMissingMemoryIsRefused) {
  static uint8_t buffer[8];
  static uint8_t memory[64];
  const auto configure = [](ChannelBufOutputSM& sm) {
    sm.depth = 1;
    sm.entrySize = sizeof buffer;
    sm.transmitBuffer = buffer;
    sm.stagingBuffer = buffer;
    sm.pEncodeFunc = Encode;
    sm.transmit = Transmit;
  };
  const std::vector<void (*)(ChannelBufOutputSM&)> breakages = {
      [](ChannelBufOutputSM& sm) { sm.depth = 0; },
      [](ChannelBufOutputSM& sm) { sm.entrySize = 0; },
      [](ChannelBufOutputSM& sm) { sm.transmitBuffer = nullptr; },
      [](ChannelBufOutputSM& sm) { sm.stagingBuffer = nullptr; },
      [](ChannelBufOutputSM& sm) { sm.pEncodeFunc = nullptr; },
      [](ChannelBufOutputSM& sm) { sm.transmit = nullptr; },
  };
  for (size_t i = 0; i < breakages.size(); ++i) {
    ChannelBufOutputSM sm{};
    configure(sm);
    breakages[i](sm);
    EXPECT_EQ(CreateChannelBufOutputSM(&sm, memory, sizeof memory, kIpmbId), kBufOutputNotCreated) << "breakage " << i;
  }
  ChannelBufOutputSM sm{};
  configure(sm);
  EXPECT_EQ(CreateChannelBufOutputSM(&sm, nullptr, 0, kIpmbId), kBufOutputNotCreated);
}

TEST_F(BufferedOutputTest, BurstBeyondTheDepthIsRefusedAndTheQueueDrainsInOrder) {
  EXPECT_EQ(SendCommand(0), kBufOutputOk);
  EXPECT_EQ(State(), kBufOutputFirst);
  for (uint8_t cmd = 1; cmd <= kDepth; ++cmd) EXPECT_EQ(SendCommand(cmd), kBufOutputOk) << int{cmd};
  EXPECT_EQ(SendCommand(kDepth + 1), kBufOutputQueueFull);
  EXPECT_EQ(Queued(), kDepth);
  EXPECT_EQ(Transmitted(), std::vector<uint8_t>{0});

  for (uint8_t done = 0; done <= kDepth; ++done) ChannelAsynchronousTransmitReport(kSerialId, 0);
  std::vector<uint8_t> expected;
  for (uint8_t cmd = 0; cmd <= kDepth; ++cmd) expected.push_back(cmd);
  EXPECT_EQ(Transmitted(), expected);
  EXPECT_EQ(State(), kBufOutputFree);
  EXPECT_EQ(Queued(), 0);
}

TEST_F(BufferedOutputTest, EncoderFailureRefusesTheMessageAndKeepsTheState) {
  g_encoderFails = true;
  EXPECT_EQ(SendCommand(1), kBufOutputNoCallback);
  EXPECT_EQ(State(), kBufOutputFree);
  g_encoderFails = false;
  ASSERT_EQ(SendCommand(1), kBufOutputOk);
  g_encoderFails = true;
  EXPECT_EQ(SendCommand(2), kBufOutputNoCallback);
  EXPECT_EQ(State(), kBufOutputFirst);
  EXPECT_EQ(Queued(), 0);
}

TEST_F(BufferedOutputTest, WithoutRetriesAFailedTransmissionEndsTheMessage) {
  ASSERT_EQ(SendCommand(1), kBufOutputOk);
  ChannelAsynchronousTransmitReport(kSerialId, 1);
  EXPECT_EQ(State(), kBufOutputFree);
}

TEST_F(BufferedOutputTest, RetriesRunDownOneFailureAtATimeWithoutResending) {
  SetRetries(5);
  ASSERT_EQ(SendCommand(1), kBufOutputOk);
  for (int failure = 1; failure <= 5; ++failure) {
    ChannelAsynchronousTransmitReport(kSerialId, 1);
    EXPECT_EQ(State(), kBufOutputFirst) << "failure " << failure;
  }
  ChannelAsynchronousTransmitReport(kSerialId, 1);
  EXPECT_EQ(State(), kBufOutputFree);
  EXPECT_EQ(Transmitted(), std::vector<uint8_t>{1});
}

TEST_F(BufferedOutputTest, FailureWithRetriesLeftKeepsTheQueueWaiting) {
  SetRetries(1);
  ASSERT_EQ(SendCommand(1), kBufOutputOk);
  ASSERT_EQ(SendCommand(2), kBufOutputOk);
  ChannelAsynchronousTransmitReport(kSerialId, 1);
  EXPECT_EQ(Transmitted(), std::vector<uint8_t>{1});
  ChannelAsynchronousTransmitReport(kSerialId, 1);  // no retry left: the next one goes
  EXPECT_EQ(Transmitted(), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(State(), kBufOutputFirst);
}

TEST_F(BufferedOutputTest, UnreportedTransmissionTimesOutOnTheChannelTimer) {
  ASSERT_EQ(LockChannel(kSerialId, 1), kChannelLocked);
  const uint32_t longTicks = g_serialOutput.timeout;
  g_serialOutput.timeout = 2;  // ticks
  UnlockChannel(kSerialId);

  const uint32_t before = g_serialTimeOuts.load();
  ASSERT_EQ(SendCommand(1), kBufOutputOk);
  ASSERT_EQ(SendCommand(2), kBufOutputOk);
  // The first expiry gives up message 1 for message 2, the next gives up message 2.
  EXPECT_TRUE(WaitUntil([] { return State() == kBufOutputFree; }));
  EXPECT_GE(g_serialTimeOuts.load() - before, 2u);
  EXPECT_EQ(Transmitted(), (std::vector<uint8_t>{1, 2}));

  ASSERT_EQ(LockChannel(kSerialId, 1), kChannelLocked);
  g_serialOutput.timeout = longTicks;
  UnlockChannel(kSerialId);
}

TEST_F(BufferedOutputTest, RawBytesGoOutAsTheyAreAndNeverBeyondAnEntry) {
  const uint8_t frame[] = {0x7E, 0x01, 0x02};
  ASSERT_EQ(LockChannel(kSerialId, 1), kChannelLocked);
  const uint32_t sent = ChannelBufOutputSMSendRawData(&g_serialOutput, kSerialId, sizeof frame, frame);
  const bool copied = std::memcmp(g_transmitBuffer, frame, sizeof frame) == 0;
  std::vector<uint8_t> tooLong(kEntrySize + 1u, 0x01);
  const uint32_t refused = ChannelBufOutputSMSendRawData(&g_serialOutput, kSerialId, 255, tooLong.data());
  UnlockChannel(kSerialId);
  EXPECT_EQ(sent, kBufOutputOk);
  EXPECT_TRUE(copied);
  EXPECT_EQ(refused, kBufOutputNoCallback);
  EXPECT_EQ(Transmitted(), std::vector<uint8_t>{0x7E});
}

}  // namespace
