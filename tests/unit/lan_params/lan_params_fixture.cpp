// The test program's channel table, NVRAM, records and start-up, and the exchanges with the handler.
#include "lan_params_fixture.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "platform/host_lan_channel.h"
#include "support/channel_rows.h"
#include "support/lan_program.h"
#include "support/leak_exempt.h"

// This program's LAN driver: rows with this send operation are LAN channels; the tests never send.
uint32_t LANChannelSendMsg(uint8_t, uint8_t, IPMIMsg*) { return kChannelFailure; }

namespace {

constexpr uint16_t kNvramUnits = 64;
constexpr uint8_t kDevices = 2;
const PSRegisterEntry kPSRows[] = {{RegisterLANIPCfgPSID, 1}, {nullptr, 0}};

// The configuration's start, then the network's: records, the handler's semaphore, run-time NIC records.
void StartConfiguration() {
  CalcLANIPConfigMemSize(14);
  CalcNetworkMemFunc(15);
  ASSERT_EQ(LANIPConfigInit(), kLANIPCfgOk);
  ASSERT_EQ(NetworkInit(), kLANIPCfgOk);
}

class LanParamsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLanProgramServices()); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LanParamsEnvironment);

uint32_t StartStorage() { return StartStorageWith(kPSRows); }

Exchange Ask(uint16_t code, const LANCfgAccessRequest& request) {
  Exchange exchange{};
  std::memset(&exchange.response, 0xEE, sizeof exchange.response);
  LANCfgAccessRequest in = request;
  exchange.result = LANIPConfigDataAccess(request.channelId, code, &in, &exchange.response, 1);
  return exchange;
}

// Nothing a test staged may reach the manager after it.
void Disarm() {
  for (uint8_t d = 0; d < kDevices; ++d) {
    DelayApplySlot& slot = G_asDelayApplySM[d];
    _lx_TimerDeactivate(&slot.timer);
    slot.state = kDelayApplyIdle;
    slot.dirtyBits = 0;
    uint32_t size = sizeof(NetIfConfig);
    qorv_porlux_ifconfdatainit(&G_network_config[d].ifConfig, &size);
  }
}

}  // namespace

const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel, kUndefinedChannel, kLanProgramKcs,    kLanProgramLan,    kUndefinedChannel, kLanProgramLan,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kLanProgramRequesters};

void LanParamsTest::SetUp() {
  UseMemoryNvram(kNvramUnits);
  ASSERT_EQ(StartStorage(), 0u);
  static std::once_flag made;
  std::call_once(made, StartConfiguration);
  ASSERT_EQ(LANChannelUpdateAbsIfs(), 0u);
  Reload();
  for (uint8_t d = 0; d < kDevices; ++d) {
    G_asNICInfo[d].dhcpAddress = G_asNICInfo[d].dhcpMask = G_asNICInfo[d].dhcpGateway = 0;
  }
  G_sSuspendARPsReq = {};
}

void LanParamsTest::TearDown() {
  Disarm();
  // No gratuitous ARPs keep running into later tests.
  for (uint8_t d = 0; d < kDevices; ++d) {
    const uint8_t inForce = G_asNICInfo[d].arpControl;
    if ((inForce & kArpGratuitous) != 0) ARPSetBMCARPControl(d, static_cast<uint8_t>(inForce & ~kArpGratuitous));
  }
  S_u8IPSettingInProgress = 0;
  g_memoryNvram.failWrites = 0;
  PSMgrReset();
}

void LanParamsTest::Reload() {
  for (uint8_t d = 0; d < kDevices; ++d) {
    G_asLANIPCfgInfo[d] = LANIPCfgInfo{};
    LANIPCfgInitData(d);
  }
}

Exchange LanParamsTest::Set(uint8_t channel, uint8_t parameter, std::initializer_list<uint8_t> data) {
  LANCfgAccessRequest request{};
  request.channelId = channel;
  request.control = kRequesterHandle;
  request.parameter = parameter;
  std::copy(data.begin(), data.end(), request.data);
  return Ask(kDaSetLanConfigParam, request);
}

Exchange LanParamsTest::Get(uint8_t channel, uint8_t parameter, uint8_t setSelector, uint8_t block, uint8_t control) {
  LANCfgAccessRequest request{};
  request.channelId = channel;
  request.control = control;
  request.parameter = parameter;
  request.setSelector = setSelector;
  request.data[0] = block;
  return Ask(kDaGetLanConfigParam, request);
}

Exchange LanParamsTest::Suspend(uint8_t channel, uint8_t bits) {
  LANCfgAccessRequest request{};
  request.channelId = channel;
  request.control = bits;
  return Ask(kDaSuspendArps, request);
}

NetIfConfig LanParamsTest::Interface() {
  NetIfConfig config{};
  EXPECT_EQ(qorv_porlux_ifconfget(1, &config), kNetMgrOk);
  return config;
}

void LanParamsTest::CommitInterface(void (*change)(NetIfConfig&)) {
  NetIfConfig record{};
  uint32_t size = sizeof record;
  ASSERT_EQ(qorv_porlux_ifconfdatainit(&record, &size), kNetMgrOk);
  change(record);
  ASSERT_EQ(qorv_porlux_ifconfset(1, &record), kNetMgrOk);
}
