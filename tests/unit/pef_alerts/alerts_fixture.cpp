// The alert test environment: the OS layer, persistent storage with PEF's records, both event tasks, PEF, and
// a channel table whose LAN row answers the alert settings from the test's own tables.
#include "alerts_fixture.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "devices.h"
#include "ipmistack/channel.h"
#include "ipmistack/command.h"
#include "ipmistack/pef.h"
#include "network/lan_cfg_access.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "pef/pet.h"
#include "session/channel_commands.h"
#include "session/session_access.h"
#include "support/channel_rows.h"
#include "support/os_layer.h"
#include "support/pef_start.h"
#include "support/wait_until.h"

namespace {

std::mutex g_lock;
FakeDestination g_destinations[9];
char g_community[kCommunityBytes] = {};

uint32_t GetParameter(const LANCfgAccessRequest& request, LANCfgAccessResponse& response) {
  const std::lock_guard<std::mutex> hold(g_lock);
  response.completionCode = kCcOk;
  switch (request.parameter) {
    case 3:
      inet_pton(AF_INET, "127.0.0.1", response.data);
      return kDataAccessHandled;
    case 16:
      std::memcpy(response.data, g_community, kCommunityBytes);
      return kDataAccessHandled;
    case 18:
    case 19: {
      if (request.setSelector > 8) {
        response.completionCode = kCcParameterOutOfRange;
        return kDataAccessHandled;
      }
      const FakeDestination& d = g_destinations[request.setSelector];
      response.data[0] = request.setSelector;
      if (request.parameter == 18) std::memcpy(response.data + 1, d.type.data(), d.type.size());
      if (request.parameter == 19) std::memcpy(response.data + 1, d.address.data(), d.address.size());
      return kDataAccessHandled;
    }
    default:
      return kDataAccessNotHandled;
  }
}

uint32_t FakeLanAccess(uint8_t, uint16_t code, void* in, void* out) {
  switch (code) {
    case kDaGetLanConfigParam:
      return GetParameter(*static_cast<LANCfgAccessRequest*>(in), *static_cast<LANCfgAccessResponse*>(out));
    case kDaGetChannelAccess:
      *static_cast<GetChannelAccessResponse*>(out) = {.completionCode = kCcOk, .access = 0x02, .privilege = 0x04};
      return kDataAccessHandled;
    case kDaActiveSessionCount:
      *static_cast<SessActiveCountResponse*>(out) = {.completionCode = kCcOk, .activeCount = 0};
      return kDataAccessHandled;
    default:
      return kDataAccessNotHandled;
  }
}

constexpr ChannelDriverOps kFakeLanOps{nullptr, nullptr, nullptr, nullptr, FakeLanAccess};

class AlertEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    BoardDeviceTableInit();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_NO_FATAL_FAILURE(StartPEFWithItsRecords());
  }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AlertEnvironment);

}  // namespace

const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel, kPEFProgramSerial, kUndefinedChannel, PEFProgramLan(kFakeLanOps),
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kChannelTableEnd,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{};

FakeDestination LoopbackDestination(bool ipv6, uint8_t typeByte, uint8_t timeout, uint8_t retries) {
  FakeDestination d;
  d.type = {typeByte, timeout, retries};
  if (ipv6) {
    d.address[0] = 0x10;
    inet_pton(AF_INET6, "::1", d.address.data() + 1);
  } else {
    d.address[0] = 0x00;
    inet_pton(AF_INET, "127.0.0.1", d.address.data() + 2);
  }
  return d;
}

void SetDestination(uint8_t set, const FakeDestination& destination) {
  const std::lock_guard<std::mutex> hold(g_lock);
  g_destinations[set] = destination;
}

void SetCommunity(const std::string& community) {
  const std::lock_guard<std::mutex> hold(g_lock);
  std::memset(g_community, 0, sizeof g_community);
  std::memcpy(g_community, community.data(), std::min(community.size(), sizeof g_community));
}

void AlertTest::SetUp() {
  ASSERT_TRUE(receiver_.Started()) << "snmptrapd from package snmptrapd";
  _lx_TimerDeactivate(&G_sPEFDftAcknowledgeTimer);
  G_u8AlertStatus = kAlertStatusNone;
  for (uint8_t set = 0; set <= 8; ++set) SetDestination(set, LoopbackDestination(false, 0x00, 0, 0));
  SetCommunity("public");
}

void AlertTest::TearDown() {
  _lx_TimerDeactivate(&G_sPEFDftAcknowledgeTimer);
  G_u8AlertStatus = kAlertStatusNone;
}

std::vector<ReceivedTrap> AlertTest::TrapsBeforeMarker() {
  PETStruct marker{};
  const uint8_t address[4] = {127, 0, 0, 1};
  EXPECT_EQ(SendPET("marker", address, 0, marker, 0, 0), kSendPETOk);
  std::vector<ReceivedTrap> traps;
  EXPECT_TRUE(WaitUntil([&] {
    traps = receiver_.Traps();
    return !traps.empty() && traps.back().community == "marker";
  }));
  std::erase_if(traps, [](const ReceivedTrap& trap) { return trap.community == "marker"; });
  return traps;
}
