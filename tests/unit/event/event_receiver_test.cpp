// The event receiver's road: which sources may log, where a record is kept (SEL, event message buffer or
// nowhere), what PEF is handed, and the BMC's own events sent to a remote receiver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/services.h"
#include "event/event_msg_buf.h"
#include "event_fixture.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "sel/sel.h"
#include "support/recording_send.h"

namespace {

constexpr uint8_t kData[3] = {0x01, 0x02, 0x03};

uint8_t Log(uint8_t source, uint8_t sensorType = 0x01) {
  return EventRcvr(source, 0x4100, sensorType, 0x30, 0x01, kData);
}

using EventReceiver = EventTest;

TEST_F(EventReceiver, SourceSwitchBlocksOnlyTheSourcesItNames) {
  struct Case {
    uint16_t disabled;
    uint8_t source;
    uint8_t expected;
  };
  const Case cases[] = {
      {0x0000, kEventSourceBMC, kCcOk},
      {0x0000, kEventSourceChannel, kCcOk},
      {0x0000, 3, kCcUnspecified},
      {kEvRcvDisableBMC, kEventSourceBMC, kCcDestinationUnavailable},
      {kEvRcvDisableBMC, kEventSourceChannel, kCcOk},
      {kEvRcvDisableChannel, kEventSourceChannel, kCcDestinationUnavailable},
      {kEvRcvDisableChannel, kEventSourceSystemInterface, kCcOk},
      {kEvRcvDisableAll, kEventSourceBMC, kCcDestinationUnavailable},
      {kEvRcvDisableAll, kEventSourceChannel, kCcDestinationUnavailable},
      {kEvRcvDisableAll, 3, kCcDestinationUnavailable},
      {kEvRcvDisableAll, kEventSourceSystemInterface, kCcOk},
  };
  for (const Case& c : cases) {
    RestartSEL();
    EnableEvRcv(kEvRcvDisableAll);
    DisableEvRcv(c.disabled);
    EXPECT_EQ(Log(c.source), c.expected) << "switch " << c.disabled << " source " << int{c.source};
    EXPECT_EQ(SELRecords().size(), c.expected == kCcOk ? 1u : 0u) << "switch " << c.disabled;
  }
}

TEST_F(EventReceiver, RecordIsTheStandardSystemEventRecord) {
  PEFReadyAndBusy();
  ASSERT_EQ(EventRcvr(kEventSourceChannel, 0x8110, 0x07, 0x42, 0x81, kData), kCcOk);
  const std::vector<SELRecord> all = SELRecords();
  ASSERT_EQ(all.size(), 1u);
  const SELRecord& stored = all[0];
  const auto bytes = SELRecordToBytes(stored);
  EXPECT_EQ(bytes[2], kSELRecordTypeSystemEvent);
  EXPECT_EQ(bytes[7], 0x81);
  EXPECT_EQ(bytes[8], 0x10);
  EXPECT_EQ(bytes[9], kEvMRevision);
  EXPECT_EQ(bytes[10], 0x07);
  EXPECT_EQ(bytes[11], 0x42);
  EXPECT_EQ(bytes[12], 0x81);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.end()), (std::vector<uint8_t>{1, 2, 3}));
  const std::vector<SELRecord> offered = DrainPEFQueue();
  ASSERT_EQ(offered.size(), 1u) << "a caught-up receiver hands the stored record to PEF at once";
  EXPECT_EQ(SELRecordID(offered[0]), SELRecordID(stored));
  EXPECT_TRUE(WalkCaughtUp());
}

TEST_F(EventReceiver, LoggingDisabledSendsOrdinaryEventsToTheBufferOnly) {
  PEFReadyAndBusy();
  ASSERT_EQ(EnableEventMsgBuf(), kEMBOk);
  ASSERT_EQ(DisableSELLogging(), 0u);
  EXPECT_EQ(Log(kEventSourceChannel, 0x12), kCcOk);
  EXPECT_TRUE(SELRecords().empty());
  EXPECT_EQ(G_u8EMBRecordCount, 1);
  EXPECT_EQ(Log(kEventSourceSystemInterface, 0x12), kCcOk);
  EXPECT_EQ(SELRecords().size(), 1u) << "the system interface always tries the SEL";
  EXPECT_EQ(G_u8EMBRecordCount, 1);
  // The logging sensor tries the SEL too; while logging is off the SEL keeps it but answers D3h, so it is
  // buffered as well.
  EXPECT_EQ(Log(kEventSourceChannel, kSensorTypeEventLoggingDisabled), kCcOk);
  EXPECT_EQ(SELRecords().size(), 2u);
  EXPECT_EQ(G_u8EMBRecordCount, 2);
}

// How the SEL is brought to answer each code, and what the receiver makes of it.
enum class SELState { kFull, kLoggingOff, kHeld, kErasing, kUnusable };

void Bring(SELState state) {
  switch (state) {
    case SELState::kFull:
      RestartSEL(1);  // its one slot is kept for the record that tells the SEL is full
      break;
    case SELState::kLoggingOff:
      ASSERT_EQ(DisableSELLogging(), 0u);
      break;
    case SELState::kErasing:
      G_sSELProperties.flags |= kSELFlagEraseInProgress;
      break;
    case SELState::kUnusable:
      G_sSELProperties.flags |= kSELFlagUnavailable;
      break;
    case SELState::kHeld:
      break;
  }
}

TEST_F(EventReceiver, SELRefusalsDecideBetweenBufferAndFailure) {
  struct Case {
    const char* name;
    SELState state;
    uint8_t expected;
    bool buffered;
  };
  const Case cases[] = {
      {"full (C4h)", SELState::kFull, kCcOk, true},
      {"logging off, logging sensor (D3h)", SELState::kLoggingOff, kCcOk, true},
      {"busy (C0h)", SELState::kHeld, kCcBusy, false},
      {"erasing (81h)", SELState::kErasing, kCcBusy, false},
      {"unusable (FFh)", SELState::kUnusable, kCcUnspecified, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    PEFReadyAndBusy();
    ASSERT_EQ(EnableEventMsgBuf(), kEMBOk);
    Bring(c.state);
    // The event logging sensor is the one source-1 record that still tries a SEL whose logging is off.
    const uint8_t sensorType = c.state == SELState::kLoggingOff ? kSensorTypeEventLoggingDisabled : 0x01;
    uint8_t code = 0;
    if (c.state == SELState::kHeld) {
      const SemaphoreGuard held(G_sSELSemaphore, kLxNoWait);
      ASSERT_TRUE(held);
      code = Log(kEventSourceChannel, sensorType);
    } else {
      code = Log(kEventSourceChannel, sensorType);
    }
    EXPECT_EQ(code, c.expected) << c.name;
    EXPECT_EQ(G_u8EMBRecordCount, c.buffered ? 1 : 0) << c.name;
    const std::vector<SELRecord> offered = DrainPEFQueue();
    ASSERT_EQ(offered.size(), c.buffered ? 1u : 0u) << c.name;
    if (c.buffered) {
      EXPECT_EQ(SELRecordID(offered[0]), kSELRecordIDNone) << c.name << ": from the buffer";
    }
  }
}

TEST_F(EventReceiver, NeitherSELNorBufferStillReachesPEFAsStoredNowhere) {
  PEFReadyAndBusy();
  RestartSEL(1);  // its one slot is kept for the record that tells the SEL is full
  EXPECT_EQ(Log(kEventSourceBMC), kCcOutOfSpace);
  const std::vector<SELRecord> offered = DrainPEFQueue();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(SELRecordID(offered[0]), kSELRecordIDNone);
  EXPECT_NE(SELTimestamp(offered[0]), 0u) << "a record stored nowhere is stamped by PEF's queue";
}

TEST_F(EventReceiver, GeneratedEventTakesGeneratorFromTheRecord) {
  SELRecord record = EventRecord(0x05, 0x09);
  record.au8GeneratorID[0] = 0x21;
  record.au8GeneratorID[1] = 0x03;
  ASSERT_EQ(EmgrGenerateEvent(&record), kCcOk);
  const std::vector<SELRecord> stored = SELRecords();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(SELGeneratorID(stored[0]), 0x2103);
}

TEST_F(EventReceiver, GeneratedEventOutwaitsASELHeldLongerThanOneAdd) {
  std::atomic<bool> held{false};
  std::thread writer([&held] {
    const SemaphoreGuard lock(G_sSELSemaphore, kLxNoWait);
    held = static_cast<bool>(lock);
    // A slow store write: several times what one add waits for the SEL.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  while (!held) std::this_thread::yield();
  SELRecord record = EventRecord(0x2A, 0x2F);
  EXPECT_EQ(EmgrGenerateEvent(&record), kCcOk);
  writer.join();
  const std::vector<SELRecord> stored = SELRecords();
  ASSERT_EQ(stored.size(), 1u) << "the controller's own event was dropped while the SEL was busy";
  EXPECT_EQ(stored[0].u8SensorType, 0x2A);
}

TEST_F(EventReceiver, EventGenLogsLocallySendsRemotelyOrDoesNothing) {
  const uint8_t event[7] = {0x01, 0x03, 0x30, 0x01, 0x51, 0x52, 0x53};
  ASSERT_EQ(EventGen(event), kCcOk);
  std::vector<SELRecord> stored = SELRecords();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(SELGeneratorID(stored[0]), GetControllerAddress() << 8 | 0x03);
  EXPECT_EQ(stored[0].au8EventData[2], 0x53);

  G_u8EventReceiverID = 0x40;
  G_u8EventReceiverLUN = 1;
  {
    const std::lock_guard guard(g_sendLog.lock);
    g_sendLog.result = 1;  // the send fails; the generator is not told
  }
  EXPECT_EQ(EventGen(event), 0);
  {
    const std::lock_guard guard(g_sendLog.lock);
    ASSERT_EQ(g_sendLog.sent.size(), 1u);
    const SentMessage& sent = g_sendLog.sent[0];
    EXPECT_EQ(sent.channelId, kIpmbChannel);
    EXPECT_EQ(sent.msg.RsA, 0x40);
    EXPECT_EQ(sent.msg.NetFnLUN, 0x04 << 2 | 1);
    EXPECT_EQ(sent.msg.CmdId, 0x02);
    EXPECT_EQ(std::vector<uint8_t>(sent.msg.CmdData, sent.msg.CmdData + sent.msg.CmdDataLen),
              (std::vector<uint8_t>{0x04, 0x01, 0x30, 0x01, 0x51, 0x52, 0x53}));
  }
  EXPECT_EQ(SELRecords().size(), 1u);

  G_u8DisableEventGen = 1;
  EXPECT_EQ(EventGen(event), 0);
  const std::lock_guard guard(g_sendLog.lock);
  EXPECT_EQ(g_sendLog.sent.size(), 1u);
  EXPECT_EQ(SELRecords().size(), 1u);
}

}  // namespace
