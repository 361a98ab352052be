// The test program's channel table, OEM test rows and neighbour stand-ins, and the start of the OS layer, of
// the firewall over an NVRAM in memory and of the dispatch modules before the first test.
#include "bridge_fixture.h"

#include <array>
#include <span>

#include "channel/channel_info.h"
#include "dispatch/bridge.h"
#include "dispatch/command_tables.h"
#include "dispatch/receive_queue.h"
#include "dispatch/tracking.h"
#include "firewall/firewall.h"
#include "ipmistack/bridge.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/entry.h"
#include "ipmistack/firewall.h"
#include "support/channel_rows.h"
#include "support/controller_start.h"
#include "support/firewall_storage.h"
#include "support/system_init.h"

Recorder g_record;
Neighbours g_neighbours;

std::vector<SentMessage> Recorder::Sent() {
  const std::lock_guard guard(lock);
  return sent;
}

void Recorder::Clear() {
  const std::lock_guard guard(lock);
  sent.clear();
  handlerCalls = 0;
}

// The neighbours the bridge consults, standing in for their modules.
uint8_t NMPTGetMESlaveAddress() { return g_neighbours.meAddress; }
uint32_t NMNICheckEnable() { return g_neighbours.nativeInterface; }
uint32_t IsInSOLAPI(uint8_t /*instance*/, uint32_t* active) {
  *active = g_neighbours.solActive;
  return g_neighbours.solResult;
}

namespace {

uint8_t CmdAnswerN(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  ++g_record.handlerCalls;
  const uint8_t n = request->CmdData[0];
  for (uint32_t i = 0; i < n; ++i) respData[i] = static_cast<uint8_t>(i);
  *respLen = n;
  return kCcOk;
}

uint8_t CmdCounted(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* /*respData*/) {
  ++g_record.handlerCalls;
  *respLen = 0;
  return kCcOk;
}

const RequestHandleEntry kTestRows[] = {
    {CommandKey(kTestNetFn, kCmdAnswerN), kPrivUser, MinLength(1), {.request = CmdAnswerN}},
    {CommandKey(kTestNetFn, kCmdOperatorTwoBytes), kPrivOperator, MinLength(2), {.request = CmdCounted}},
    {CommandKey(0x06, 0x47), kPrivAdministrator, MinLength(2), {.request = CmdCounted}},
};

constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{RecordingSendKcs, "IPMIKCS"}}};
constexpr uint32_t kLongTimeoutMs = 500000;  // tracking never times out during a test

constexpr uint16_t kNvramUnits = 64;
alignas(8) uint8_t g_serviceMemory[kChannelCount][256];
alignas(8) uint8_t g_initArea[64];

class BridgeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartChannelsAndRequestQueue());
    ASSERT_NO_FATAL_FAILURE(StartFirewallOverMemoryNvram(kNvramUnits));
    ASSERT_EQ(CreateRespMsgQueue(), 0);
    ASSERT_EQ(CreateResponseSemaphore(), 0);
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(CreateReceiveMessageQueue(), 0u);
    ASSERT_EQ(CreateMsgTrackTable(), 0u);
    ASSERT_EQ(SystemInitWithoutRows(reinterpret_cast<uintptr_t>(g_initArea)), 0u);
    G_asOEMIPMIReqeustHandleTable = kTestRows;
    G_u16OEMRequestHandleTableSize = static_cast<uint16_t>(std::size(kTestRows));
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, kIpmbNumber, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, kQuota, 8, 0, kLongTimeoutMs, kRecordingOps},
    {"Serial", kChannelExists, kSerialNumber, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, kQuota, 4, 0, kLongTimeoutMs, kRecordingOps},
    kUndefinedChannel,
    {"LAN-01", kChannelExists, kLanNumber, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, 8, 0, kLongTimeoutMs, kRecordingOps},
    {"MBOX", kChannelExists, 0x0D, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kRecordingOps},
    kUndefinedChannel,
    {"IPC", kChannelExists, 0x0C, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kRecordingOps},
    {"KCS-HOST", kChannelExists, kKcsHostNumber, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kRecordingKcsOps},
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

bool FirewallDisableSubFunction(uint8_t channelId, uint8_t netFn, uint8_t cmd, uint8_t subFn) {
  if (FirewallRegisterService(channelId, g_serviceMemory[channelId]) != 1) return false;
  uint8_t bits[8] = {};
  if (FirewallGetSubFnEnables(channelId, netFn, cmd, 0, bits) != 1) return false;
  bits[subFn / 8] = static_cast<uint8_t>(bits[subFn / 8] & ~(1u << (subFn % 8)));
  return FirewallSetSubFnEnables(channelId, netFn, cmd, 0, bits) == 1;
}

void BridgeTest::SetUp() {
  g_record.Clear();
  g_record.sendResult = 0;
  g_neighbours = Neighbours{};
}

void BridgeTest::TearDown() {
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    TrackTableReset(id);
    FirewallUnregisterService(id);
  }
  ReceiveMessageQueueClear();
}

std::vector<SentMessage> BridgeTest::Bridge(IPMIMsg msg) {
  g_record.Clear();
  BridgeMessage(&msg);
  return g_record.Sent();
}

uint8_t BridgeTest::OnlyAnswerCode(const std::vector<SentMessage>& sent, uint8_t handle) {
  EXPECT_EQ(sent.size(), 1u);
  if (sent.size() != 1) return 0xEE;
  EXPECT_EQ(sent[0].channelId, handle >> 4);
  EXPECT_EQ(sent[0].slot, handle & 0x0F);
  EXPECT_EQ(sent[0].msg.CmdDataLen, 1);
  return sent[0].msg.CmdData[0];
}
