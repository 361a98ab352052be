// The test program's channel table and bridge recorder, and the start of the OS layer, of the firewall over an
// NVRAM in memory and of the dispatch modules, in the order a controller's start runs them, before the first test.
#include "dispatch_fixture.h"

#include <array>
#include <span>

#include "channel/channel_info.h"
#include "dispatch/bridge.h"
#include "firewall/firewall.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/entry.h"
#include "support/channel_rows.h"
#include "support/controller_start.h"
#include "support/firewall_storage.h"
#include "support/system_init.h"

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
// The bridge's other calls, which the LAN session layers in the same library make; nothing here sends with them.
uint32_t IsCmdValidForOEMLUN(const IPMIMsg* /*req*/) { return 0; }
void ReplySendMessageCmd(const IPMIMsg* /*req*/, uint8_t /*code*/) {}

void RecordingHook(IPMIMsg* msg) {
  const std::lock_guard guard(g_record.lock);
  g_record.hooked.push_back(*msg);
}

namespace {

constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{RecordingSendKcs, "IPMIKCS"}}};

// The firewall keeps its settings in persistent storage: an NVRAM in memory.
constexpr uint16_t kNvramUnits = 64;
alignas(8) uint8_t g_serviceMemory[kChannelCount][256];
alignas(8) uint8_t g_initArea[64];

class DispatchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartChannelsAndRequestQueue());
    ASSERT_NO_FATAL_FAILURE(StartFirewallOverMemoryNvram(kNvramUnits));

    ASSERT_EQ(CreateRespMsgQueue(), 0);
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(CreateReceiveMessageQueue(), 0);
    ASSERT_EQ(CreateMsgTrackTable(), 0);
    ASSERT_EQ(FwdBridgeInit(), 0);

    IPMIMsg early = MakeRequest(0x06, 0x01, {});
    g_addBeforeInitResult = IPMIMessageQueueAdd(&early, kDispatchToTail);
    ASSERT_EQ(SystemInitWithoutRows(reinterpret_cast<uintptr_t>(g_initArea)), 0u);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DispatchEnvironment);

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, kIpmbNumber, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, kQuota, kIpmbTrackRecords, 0, kIpmbTimeoutMs, kRecordingOps},
    {"Serial", kChannelExists, kSerialNumber, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, kQuota, 4, kLanRetries, kIpmbTimeoutMs, kRecordingOps},
    kUndefinedChannel,
    {"LAN-01", kChannelExists, kLanNumber, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, kLanTrackRecords, kLanRetries, kLanTimeoutMs, kRecordingOps},
    kUndefinedChannel,
    {"LAN-USB", kChannelExists, 0x09, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, 4, kLanRetries, kLanTimeoutMs, kRecordingOps},
    kUndefinedChannel,
    {"KCS-HOST", kChannelExists, kKcsHostNumber, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kRecordingKcsOps},
    kUndefinedChannel,
    {"LAN-07", kChannelExists, 0x07, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, kQuota, 4, 3, kLanTimeoutMs, kRecordingOps},
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kChannelTableEnd,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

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
