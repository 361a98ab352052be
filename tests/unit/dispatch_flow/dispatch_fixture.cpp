// The test program's channel table, NVRAM and bridge recorder, and the start of the OS layer and of the
// dispatch modules, in the order a controller's start runs them, before the first test.
#include "dispatch_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <thread>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/deferred.h"
#include "core/startup.h"
#include "dispatch/bridge.h"
#include "firewall/firewall.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/storage.h"
#include "platform/device_table.h"
#include "storage/persistent_storage.h"

Recorder g_record;
uint32_t g_addBeforeInitResult = 0;

void Recorder::Clear() {
  const std::lock_guard guard(lock);
  sent.clear();
  bridged.clear();
  toBmc.clear();
  toReceiveQueue.clear();
  timedOut.clear();
  hooked.clear();
}

// The controller's bridge, as the dispatch modules see it: it records what it is handed.
void BridgeMessage(IPMIMsg* msg) {
  const std::lock_guard guard(g_record.lock);
  g_record.bridged.push_back(*msg);
}
void BridgeResponseToBMC(IPMIMsg* resp) {
  const std::lock_guard guard(g_record.lock);
  g_record.toBmc.push_back(*resp);
}
void BridgeMessageToReceiveMsgQueue(IPMIMsg* msg, uint8_t /*netFn*/) {
  const std::lock_guard guard(g_record.lock);
  g_record.toReceiveQueue.push_back(*msg);
}
uint32_t BridgeMessageTimeOut(uint8_t handle, IPMIMsg* req) {
  const std::lock_guard guard(g_record.lock);
  g_record.timedOut.push_back({handle, 0, *req});
  return 0;
}

void RecordingHook(IPMIMsg* msg) {
  const std::lock_guard guard(g_record.lock);
  g_record.hooked.push_back(*msg);
}

namespace {

uint32_t Send(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  const std::lock_guard guard(g_record.lock);
  g_record.sent.push_back({channelId, slot, *msg});
  return kChannelOk;
}
uint32_t SendKcs(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return Send(channelId, slot, msg); }

constexpr ChannelDriverOps kOps{nullptr, Send, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kKcsOps{nullptr, SendKcs, nullptr, nullptr, nullptr};
constexpr ChannelInfo kUndefined{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendKcs, "IPMIKCS"}}};

// The firewall keeps its settings in persistent storage: an NVRAM in memory.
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

class DispatchEnvironment : public ::testing::Environment {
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
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(CreateReceiveMessageQueue(), 0);
    ASSERT_EQ(CreateMsgTrackTable(), 0);
    ASSERT_EQ(FwdBridgeInit(), 0);

    IPMIMsg early = MakeRequest(0x06, 0x01, {});
    g_addBeforeInitResult = IPMIMessageQueueAdd(&early, kDispatchToTail);
    ASSERT_EQ(SystemInitWith(reinterpret_cast<uintptr_t>(g_initArea),
                             {.memorySizes = kNoSizes, .preInit = kNoRows, .postInit = kNoRows}),
              0u);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DispatchEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, kIpmbNumber, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, kQuota, kIpmbTrackRecords, 0, kIpmbTimeoutMs, kOps},
    {"Serial", kChannelExists, kSerialNumber, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, kQuota, 4, kLanRetries, kIpmbTimeoutMs, kOps},
    kUndefined,
    {"LAN-01", kChannelExists, kLanNumber, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, kLanTrackRecords, kLanRetries, kLanTimeoutMs, kOps},
    kUndefined,
    {"LAN-USB", kChannelExists, 0x09, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, 4, kLanRetries, kLanTimeoutMs, kOps},
    kUndefined,
    {"KCS-HOST", kChannelExists, kKcsHostNumber, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    kUndefined,
    {"LAN-07", kChannelExists, 0x07, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, 4, 3, kLanTimeoutMs, kOps},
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

IPMIMsg MakeResponse(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t handle, uint8_t rqLun) {
  IPMIMsg msg = MakeRequest(netFn, cmd, data, handle);
  msg.RqSeqLUN = static_cast<uint8_t>(msg.RqSeqLUN | rqLun);
  return msg;
}

bool FirewallDisableCommand(uint8_t channelId, uint8_t netFn, uint8_t cmd) {
  if (FirewallRegisterService(channelId, g_serviceMemory[channelId]) != 1) return false;
  uint8_t bits[kFirewallMaskBytes];
  const uint8_t half = cmd >> 7;
  if (FirewallGetCmdEnables(channelId, netFn, half, bits) != 1) return false;
  bits[(cmd & 0x7F) / 8] = static_cast<uint8_t>(bits[(cmd & 0x7F) / 8] & ~(1u << (cmd % 8)));
  return FirewallSetCmdEnables(channelId, netFn, half, bits) == 1;
}
