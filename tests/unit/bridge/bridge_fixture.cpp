// The test program's channel table, NVRAM, OEM test rows and neighbour stand-ins, and the start of the OS
// layer and of the dispatch modules before the first test.
#include "bridge_fixture.h"

#include <algorithm>
#include <array>
#include <span>
#include <thread>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/deferred.h"
#include "core/startup.h"
#include "dispatch/bridge.h"
#include "dispatch/command_tables.h"
#include "dispatch/receive_queue.h"
#include "dispatch/tracking.h"
#include "firewall/firewall.h"
#include "ipmistack/bridge.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/firewall.h"
#include "ipmistack/storage.h"
#include "platform/device_table.h"
#include "storage/persistent_storage.h"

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

uint32_t Send(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  const std::lock_guard guard(g_record.lock);
  g_record.sent.push_back({channelId, slot, *msg});
  return g_record.sendResult;
}
uint32_t SendKcs(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return Send(channelId, slot, msg); }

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

constexpr ChannelDriverOps kOps{nullptr, Send, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kKcsOps{nullptr, SendKcs, nullptr, nullptr, nullptr};
constexpr ChannelInfo kUndefined{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendKcs, "IPMIKCS"}}};
constexpr uint32_t kLongTimeoutMs = 500000;  // tracking never times out during a test

constexpr uint16_t kNvramUnits = 64;
std::vector<uint8_t> g_nvram(kNvramUnits * 64u, 0);
uint32_t NvramInit(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return 0; }
uint32_t NvramWrite(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, const uint8_t* data) {
  std::copy(data, data + length, g_nvram.begin() + offset);
  return 0;
}
uint32_t NvramRead(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, uint8_t* data) {
  std::copy(g_nvram.begin() + offset, g_nvram.begin() + offset + length, data);
  return 0;
}
uint32_t NvramInfo(uint16_t, uint16_t, uint32_t, uint32_t, uint8_t* info) {
  *info = 0;
  return 0;
}
const NVRAMDeviceIOAPI kNvram = {NvramInit, NvramWrite, NvramRead, NvramInfo, nullptr};
const DeviceTableEntry kDeviceRows[] = {{kNvramUnits, 0, 0, {.nvram = &kNvram}}};
std::array<uint16_t, kDeviceTableHeaderWords> MakeDeviceHeader() {
  std::array<uint16_t, kDeviceTableHeaderWords> header{};
  header[static_cast<uint16_t>(DeviceClass::kNVRAMType3)] = 1;
  return header;
}
const std::array<uint16_t, kDeviceTableHeaderWords> kDeviceHeader = MakeDeviceHeader();
const PSRegisterEntry kPSRows[] = {{RegisterFirewallSettingPSID, 1}, {nullptr, 0}};
alignas(8) uint8_t g_serviceMemory[kChannelCount][256];

const MemorySizeFunction kNoSizes[] = {nullptr};
const SysInitFunctionEntry kNoRows[] = {{"end", 0, 0, nullptr}};
alignas(8) uint8_t g_initArea[64];

class BridgeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RTOS_LogInit();
    _lx_ThreadInitialize();
    _lx_TimerInitialize();
    std::thread([] { _lx_thread_schedule(); }).detach();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    G_sIOTableHeaderVer3Ptr = kDeviceHeader.data();
    G_sIOTablePtr = kDeviceRows;
    ASSERT_EQ(PSInitializeWith(kPSRows), 0u);
    ASSERT_EQ(FirewallInit(), 0u);
    ASSERT_EQ(CreatIPMIMsgEvent(), 0);
    ASSERT_EQ(CreateIPMIMsgQueue(), 0);
    ASSERT_EQ(CreateRespMsgQueue(), 0);
    ASSERT_EQ(CreateResponseSemaphore(), 0);
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(CreateReceiveMessageQueue(), 0u);
    ASSERT_EQ(CreateMsgTrackTable(), 0u);
    ASSERT_EQ(SystemInitWith(reinterpret_cast<uintptr_t>(g_initArea),
                             {.memorySizes = kNoSizes, .preInit = kNoRows, .postInit = kNoRows}),
              0u);
    G_asOEMIPMIReqeustHandleTable = kTestRows;
    G_u16OEMRequestHandleTableSize = static_cast<uint16_t>(std::size(kTestRows));
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, kIpmbNumber, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, kQuota, 8, 0, kLongTimeoutMs, kOps},
    {"Serial", kChannelExists, kSerialNumber, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, kQuota, 4, 0, kLongTimeoutMs, kOps},
    kUndefined,
    {"LAN-01", kChannelExists, kLanNumber, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, 8, 0, kLongTimeoutMs, kOps},
    {"MBOX", kChannelExists, 0x0D, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kOps},
    kUndefined,
    {"IPC", kChannelExists, 0x0C, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kOps},
    {"KCS-HOST", kChannelExists, kKcsHostNumber, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    kUndefined,
    {"", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps},
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

IPMIMsg MakeRequest(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t handle,
                    uint8_t privilege) {
  IPMIMsg msg{};
  msg.SrcChn = handle;
  msg.Priv = privilege;
  msg.RsA = 0x20;
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2);
  msg.RqA = 0x81;
  msg.RqSeqLUN = 0x04;
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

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
