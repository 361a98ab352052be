// The test program's channel table, start-up and scripted chain handler.
#include "lan_commands_fixture.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "firewall/firewall.h"
#include "ipmistack/channel.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/delayed_apply.h"
#include "network/lan_config_commands.h"
#include "network/lan_ip_config.h"
#include "platform/host_lan_channel.h"
#include "support/channel_rows.h"
#include "support/lan_program.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/request_message.h"

// This program's LAN driver: rows with this send operation are LAN channels; the tests never send.
uint32_t LANChannelSendMsg(uint8_t, uint8_t, IPMIMsg*) { return kChannelFailure; }

ScriptedHandler g_handler;

namespace {

constexpr uint16_t kNvramUnits = 128;
const PSRegisterEntry kPSRows[] = {{RegisterFirewallSettingPSID, 1}, {RegisterLANIPCfgPSID, 1}, {nullptr, 0}};

uint32_t SendKcs(uint8_t, uint8_t, IPMIMsg*) { return kChannelOk; }
constexpr ChannelDriverOps kLanOps{nullptr, LANChannelSendMsg, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kKcsOps{nullptr, SendKcs, nullptr, nullptr, nullptr};
constexpr ChannelInfo kLan1{
    "LAN1", kChannelExists, kLanChannelNumber, 0x01, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps};
constexpr ChannelInfo kLan2{
    "LAN2", kChannelExists, kSecondLanChannelNumber, 0x01, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5,
    2000,   kLanOps};
constexpr ChannelInfo kKcs{
    "KCS", kChannelExists, kKcsChannelNumber, 0x05, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0,
    0,     kKcsOps};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendKcs, "IPMIKCS"}}};

uint32_t Scripted(uint8_t, uint16_t code, void* in, void* out, uint32_t) {
  ++g_handler.calls;
  g_handler.lastCode = code;
  g_handler.last = *static_cast<const LANCfgAccessRequest*>(in);
  *static_cast<LANCfgAccessResponse*>(out) = g_handler.response;
  return g_handler.result;
}
ChannelDataAccessNode g_scriptedNode{Scripted, nullptr};

uint32_t StartStorage() { return StartStorageWith(kPSRows); }

class LanCommandsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartLanProgramServices());
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(StartStorage(), 0u);
    ASSERT_EQ(FirewallInit(), 0u);
    CalcLANIPConfigMemSize(14);
    ASSERT_EQ(LANIPCfgCreateRecords(), kLANIPCfgOk);
    ASSERT_EQ(PORLUXAbsIf_load_netconfig(), 0u);
    ASSERT_EQ(LANChannelUpdateAbsIfs(), 0u);
    // The chain asks the last registered first: the OEM parameters, then the scripted handler.
    RegisterChannelDataAccessHandler(kDaSetLanConfigParam, &g_scriptedNode);
    ASSERT_EQ(OEMLANInit(), 0);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LanCommandsEnvironment);

Answer Invoke(CmdHandler handler, uint8_t netFn, uint8_t cmd, uint8_t handle, std::initializer_list<uint8_t> data) {
  IPMIMsg request = RequestFrom(handle, kPrivAdministrator, netFn, cmd, data);
  uint8_t length = 0;
  uint8_t response[kIpmiMaxDataLen] = {};
  const uint8_t code = handler(&request, &length, response);
  return {code, std::vector<uint8_t>(response, response + length)};
}

}  // namespace

const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel,
    kUndefinedChannel,
    kKcs,
    kLan1,
    kUndefinedChannel,
    kLan2,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

void LanCommandsTest::SetUp() {
  g_handler = ScriptedHandler{};
  S_u8IPSettingInProgress = 0;
}

void LanCommandsTest::TearDown() {
  for (uint8_t d = 0; d < LANGetChannelInstNum(); ++d) {
    DelayApplySlot& slot = G_asDelayApplySM[d];
    _lx_TimerDeactivate(&slot.timer);
    slot.state = kDelayApplyIdle;
    slot.dirtyBits = 0;
    uint32_t size = sizeof(NetIfConfig);
    qorv_porlux_ifconfdatainit(&G_network_config[d].ifConfig, &size);
    G_network_config[d].requestedMode = 0;
    G_network_config[d].requestedNCSIChannel = kNoNCSIChannel;
  }
}

Answer LanCommandsTest::Set(std::initializer_list<uint8_t> data, uint8_t handle) {
  return Invoke(CmdSetLANConfigParam, 0x0C, 0x01, handle, data);
}
Answer LanCommandsTest::Get(std::initializer_list<uint8_t> data, uint8_t handle) {
  return Invoke(CmdGetLANConfigParam, 0x0C, 0x02, handle, data);
}
Answer LanCommandsTest::Suspend(std::initializer_list<uint8_t> data) {
  return Invoke(CmdSuspendBMCARPs, 0x0C, 0x03, kKcsHandle, data);
}
Answer LanCommandsTest::Statistics(std::initializer_list<uint8_t> data) {
  return Invoke(CmdGetIPStatistics, 0x0C, 0x04, kKcsHandle, data);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) previous_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}
