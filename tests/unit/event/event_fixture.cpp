// The event test program's channel table, its SEL in memory, and the start of the OS layer, the event tasks'
// groups, message tracking and the event receiver before the first test.
#include "event_fixture.h"

#include <algorithm>
#include <array>
#include <span>

#include "channel/channel_info.h"
#include "core/services.h"
#include "event/event_msg_buf.h"
#include "ipmistack/channel.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/entry.h"
#include "ipmistack/storage.h"
#include "pef/pef.h"
#include "pef/pef_queue.h"
#include "sel/sel.h"
#include "storage/persistent_storage.h"
#include "support/channel_rows.h"
#include "support/event_records.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/recording_send.h"

SELRecord EventRecord(uint8_t sensorType, uint8_t sensorNum, uint8_t data1) {
  return SystemEventRecord(0x20, sensorType, sensorNum, data1);
}

void PEFReadyAndBusy() {
  G_u8PEFFlags = kPEFFlagReady | kPEFFlagEventInProgress;
  G_u8PEFState = kPEFStateFetch;
  G_bPEFEnabled = true;
}

std::vector<SELRecord> DrainPEFQueue() {
  std::vector<SELRecord> out;
  SELRecord record{};
  while (PEFQueueRead(&record) == kPEFQueueOk) {
    out.push_back(record);
    PEFQueueDeleteFirstRecord();
  }
  return out;
}

bool WalkCaughtUp() {
  const uint8_t data[3] = {0x01, 0xFF, 0xFF};
  if (EventRcvr(kEventSourceBMC, 0x2000, 0x01, kCaughtUpProbeSensor, 0x01, data) != kCcOk) return false;
  const std::vector<SELRecord> offered = DrainPEFQueue();
  return offered.size() == 1 && offered[0].u8SensorNum == kCaughtUpProbeSensor;
}

void EventTest::SetUp() {
  StartSEL();
  SetManufacturingTestMode(0);
  G_u8PEFFlags = 0;
  G_u8PEFState = kPEFStateNotStarted;
  G_bPEFEnabled = false;
  G_u8PEFPostponeCountdown = kPEFPostponeNone;
  G_bPEFSoftwareIDUpdated = false;
  G_bPEFBMCIDUpdated = false;
  G_u16PEFLastSoftwareProcessedID = kSELRecordIDLast;
  G_u16PEFLastBMCProcessedID = kSELRecordIDLast;
  G_u32PEFStateMachineEventBit = kPEFNoEventBit;
  ASSERT_EQ(PEFQueueClear(), kPEFQueueOk);
  ASSERT_EQ(EventMsgBufClear(), kEMBOk);
  ASSERT_EQ(DisableEventMsgBuf(), kEMBOk);
  EnableEvRcv(kEvRcvDisableAll);
  G_u8DisableEventGen = 0;
  G_u8EventReceiverID = GetControllerAddress();
  G_u8EventReceiverLUN = 0;
  // An empty SEL: the walk starts afresh and, finding nothing, is caught up.
  const uint8_t emptySEL[kPEFLastProcessedStatusBytes] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EventRcvrSetResumePointFromPEFStatus(emptySEL);
  ASSERT_EQ(EventRcvrProcessNextEvent(), 0u);
  ASSERT_EQ(EnableSELLogging(), 0u);
  const std::lock_guard guard(g_sendLog.lock);
  g_sendLog.sent.clear();
  g_sendLog.result = 0;
}

void EventTest::TearDown() {
  G_sSELProperties.flags &= static_cast<uint8_t>(~(kSELFlagEraseInProgress | kSELFlagUnavailable));
  StopSEL();
}

namespace {

constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{RecordingSendKcs, "IPMIKCS"}}};

// PEF stores the BMC-processed ID it is given.
const PSRegisterEntry kPSRows[] = {{RegisterPEFOftenPSID, 0}, {nullptr, 0}};

class EventEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    UseMemoryNvram(4);
    ASSERT_EQ(PSInitializeWith(kPSRows), 0u);
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(CreateMsgTrackTable(), 0);
    ASSERT_EQ(InitSMSAPI(), 0u);
    ASSERT_EQ(PEFQueueInit(), 0u);
    ASSERT_EQ(_lx_SemaphoreCreate(&G_sPEFSemaphore, "PEF", 1), kLxSuccess);
    StartSEL();
    ASSERT_EQ(EventRcvrInit(), 0);
    StopSEL();
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new EventEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kRecordingOps},
    {"Serial", kChannelExists, 0x02, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 4, 0, 500, kRecordingOps},
    kUndefinedChannel,
    {"LAN-01", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 4, 0, 500, kRecordingOps},
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    {"KCS-HOST", kChannelExists, 0x0F, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kRecordingKcsOps},
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kChannelTableEnd,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};
