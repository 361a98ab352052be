// The IPv4 and VLAN parameters: what is staged for the delayed apply and what is stored at once, the refusals
// that change nothing, the gets, and suspending ARPs.
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "channel/data_access.h"
#include "ipmistack/command.h"
#include "lan_params_fixture.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "os/guards.h"
#include "support/os_layer.h"

namespace {

constexpr uint8_t kParamIP = 3, kParamSource = 4, kParamMAC = 5, kParamMask = 6, kParamHeader = 7;
constexpr uint8_t kParamArp = 10, kParamInterval = 11, kParamGateway = 12, kParamGatewayMAC = 13;
constexpr uint8_t kParamBackup = 14, kParamBackupMAC = 15, kParamVLAN = 20, kParamPriority = 21;
constexpr uint8_t kParamDestinationTags = 25;

NetIfConfig& Staged() { return G_network_config[0].ifConfig; }
LANIPCfgInfo& Record() { return G_asLANIPCfgInfo[0]; }
uint8_t SlotState() { return G_asDelayApplySM[0].state; }

std::vector<uint8_t> Data(const Exchange& e, size_t n) { return {e.response.data, e.response.data + n}; }

using LanDataAccessTest = LanParamsTest;

TEST_F(LanDataAccessTest, DeclinesWhatItDoesNotOwn) {
  EXPECT_EQ(Set(kKcsChannel, kParamIP, {10, 0, 0, 5}).result, kDataAccessNotHandled);
  LANCfgAccessRequest statistics{};
  statistics.channelId = kLanChannel;
  LANCfgAccessResponse response{};
  EXPECT_EQ(LANIPConfigDataAccess(kLanChannel, kDaIpStatistics, &statistics, &response, 1), kDataAccessNotHandled);
  for (const uint8_t parameter : {0, 1, 2, 8, 9, 16, 18, 19, 22, 26, 49, 54, 80, 81, 192, 0xC9}) {
    SCOPED_TRACE(parameter);
    EXPECT_EQ(Set(kLanChannel, parameter, {1, 2, 3, 4}).result, kDataAccessNotHandled);
  }
  for (const uint8_t parameter : {0, 1, 2, 8, 9, 16, 17, 22, 26, 54, 63, 78, 80, 192}) {
    SCOPED_TRACE(parameter);
    EXPECT_EQ(Get(kLanChannel, parameter).result, kDataAccessNotHandled);
  }
  // Another handler's selectors are not judged here.
  EXPECT_EQ(Get(kLanChannel, 19, 2).result, kDataAccessNotHandled);
  EXPECT_EQ(Get(kLanChannel, 0xD6, 1).result, kDataAccessNotHandled);
  EXPECT_EQ(SlotState(), kDelayApplyIdle);
}

TEST_F(LanDataAccessTest, BusyWhileAnotherRequestHoldsTheHandler) {
  const uint8_t inForce = G_asNICInfo[0].arpControl;
  const uint8_t stored = Record().arpControl;
  const SemaphoreGuard held(G_txLANIPCfgSemaphore, kLxNoWait);
  ASSERT_TRUE(held);
  EXPECT_EQ(Set(kLanChannel, kParamArp, {static_cast<uint8_t>(inForce ^ 3)}).result, kDataAccessBusy);
  EXPECT_EQ(G_asNICInfo[0].arpControl, inForce);
  EXPECT_EQ(Record().arpControl, stored);
}

TEST_F(LanDataAccessTest, AddressIsStagedAsTextAndAppliedLater) {
  const uint8_t before[4] = {Record().ipv4Address[0], Record().ipv4Address[1], Record().ipv4Address[2],
                             Record().ipv4Address[3]};
  const Exchange set = Set(kLanChannel, kParamIP, {10, 0, 0, 5});
  ASSERT_EQ(set.result, kDataAccessHandled);
  EXPECT_EQ(set.Cc(), kCcOk);
  EXPECT_STREQ(Staged().ipv4Address, "10.0.0.5");
  EXPECT_STREQ(Staged().requester, "IPMIKCS");
  EXPECT_EQ(SlotState(), kDelayApplyArmed);
  EXPECT_EQ(std::memcmp(Record().ipv4Address, before, 4), 0);

  EXPECT_EQ(Set(kLanChannel, kParamMask, {255, 255, 0, 0}).Cc(), kCcOk);
  EXPECT_EQ(Set(kLanChannel, kParamGateway, {10, 0, 0, 1}).Cc(), kCcOk);
  EXPECT_EQ(Set(kLanChannel, kParamMAC, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}).Cc(), kCcOk);
  EXPECT_STREQ(Staged().ipv4Mask, "255.255.0.0");
  EXPECT_STREQ(Staged().ipv4Gateway, "10.0.0.1");
  EXPECT_EQ(Staged().mac[5], 0x55);
}

TEST_F(LanDataAccessTest, InDHCPModeTheAddressIsAlsoStoredAtOnce) {
  Record().addressSource = kAddressSourceDHCP;
  EXPECT_EQ(Set(kLanChannel, kParamIP, {10, 0, 0, 5}).Cc(), kCcOk);
  EXPECT_STREQ(Staged().ipv4Address, "10.0.0.5");
  Reload();
  EXPECT_EQ(Record().ipv4Address[3], 5);
}

struct Refusal {
  const char* name;
  uint8_t channel;
  uint8_t parameter;
  std::vector<uint8_t> data;
  void (*prepare)();
  uint8_t cc;
};

class StagedRefusalTest : public LanParamsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StagedRefusalTest, ChangesNothing) {
  const Refusal& refusal = GetParam();
  if (refusal.prepare != nullptr) refusal.prepare();
  const Exchange e = [&] {
    switch (refusal.data.size()) {
      case 1:
        return Set(refusal.channel, refusal.parameter, {refusal.data[0]});
      case 2:
        return Set(refusal.channel, refusal.parameter, {refusal.data[0], refusal.data[1]});
      default:
        return Set(refusal.channel, refusal.parameter,
                   {refusal.data[0], refusal.data[1], refusal.data[2], refusal.data[3]});
    }
  }();
  EXPECT_EQ(e.result, kDataAccessHandled);
  EXPECT_EQ(e.Cc(), refusal.cc);
  NetIfConfig empty{};
  uint32_t size = sizeof empty;
  ASSERT_EQ(qorv_porlux_ifconfdatainit(&empty, &size), kNetMgrOk);
  EXPECT_EQ(std::memcmp(&G_network_config[0].ifConfig, &empty, sizeof empty), 0);
  EXPECT_EQ(std::memcmp(&G_network_config[1].ifConfig, &empty, sizeof empty), 0);
}

void Applying() { G_asDelayApplySM[0].state = kDelayApplyApplying; }
void InProgress() { S_u8IPSettingInProgress = 1; }
void VLANOn() { G_asLANIPCfgInfo[0].vlanIdHigh = 0x80; }

INSTANTIATE_TEST_SUITE_P(
    Cases, StagedRefusalTest,
    ::testing::Values(Refusal{"Loopback", kLanChannel, kParamIP, {127, 0, 0, 1}, nullptr, kCcInvalidDataField},
                      Refusal{"Multicast", kLanChannel, kParamGateway, {224, 0, 0, 1}, nullptr, kCcInvalidDataField},
                      Refusal{"GappedMask", kLanChannel, kParamMask, {255, 0, 255, 0}, nullptr, kCcInvalidDataField},
                      Refusal{"NoInterface", kNoIfLanChannel, kParamIP, {10, 0, 0, 5}, nullptr, kCcInvalidDataField},
                      Refusal{"ApplyRunning", kLanChannel, kParamIP, {10, 0, 0, 5}, Applying, kCcBusy},
                      Refusal{"ChangeInProgress", kLanChannel, kParamMAC, {2, 0, 0, 0}, InProgress, kCcBusy},
                      Refusal{"SourceAbove4", kLanChannel, kParamSource, {5}, nullptr, kCcInvalidDataField},
                      Refusal{"SourceWhileApplying", kLanChannel, kParamSource, {2}, Applying, kCcBusy},
                      Refusal{"VLANWhileApplying", kLanChannel, kParamVLAN, {100, 0x80}, Applying, kCcBusy},
                      Refusal{"VLANIdZero", kLanChannel, kParamVLAN, {0, 0x80}, nullptr, kCcInvalidDataField},
                      Refusal{"VLANNoInterface", kNoIfLanChannel, kParamVLAN, {5, 0}, nullptr, kCcInvalidDataField},
                      Refusal{"PriorityWhileApplying", kLanChannel, kParamPriority, {5}, Applying, kCcBusy},
                      Refusal{"PriorityAbove7", kLanChannel, kParamPriority, {8}, VLANOn, kCcInvalidDataField},
                      Refusal{"PriorityVLANOff", kLanChannel, kParamPriority, {5}, nullptr, kCcOk}),
    [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

// A setter that meets the apply taking the staged values waits for it, then finds the slot applying and
// refuses: its value is neither lost in the emptied record nor half taken.
TEST_F(LanDataAccessTest, SetterMeetingTheApplyIsRefusedAfterIt) {
  std::promise<void> held;
  std::promise<void> release;
  std::thread apply([&] {
    const std::lock_guard lock(G_LANIPCfgStagingLock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto setter = std::async(std::launch::async, [] { return Set(kLanChannel, kParamIP, {10, 0, 0, 5}).Cc(); });
  G_asDelayApplySM[0].state = kDelayApplyApplying;
  release.set_value();
  apply.join();
  EXPECT_EQ(setter.get(), kCcBusy);
  EXPECT_EQ(Staged().ipv4Address[0], '\0');
}

TEST_F(LanDataAccessTest, SourceEqualToTheStoredOneArmsNothing) {
  Record().addressSource = kAddressSourceStatic;
  EXPECT_EQ(Set(kLanChannel, kParamSource, {kAddressSourceStatic}).Cc(), kCcOk);
  EXPECT_EQ(SlotState(), kDelayApplyIdle);
  EXPECT_EQ(Staged().addrFlagsMask, 0);
}

TEST_F(LanDataAccessTest, SourceToDHCPAndBackStagesTheWayBack) {
  Record().addressSource = kAddressSourceStatic;
  EXPECT_EQ(Set(kLanChannel, kParamSource, {kAddressSourceDHCP}).Cc(), kCcOk);
  EXPECT_EQ(Staged().addrFlags & 0xC0, kNetAddrFlagDHCP);
  EXPECT_EQ(Staged().addrFlagsMask & 0xC0, 0xC0);
  EXPECT_EQ(Set(kLanChannel, kParamSource, {kAddressSourceStatic}).Cc(), kCcOk);
  EXPECT_EQ(Staged().addrFlags & 0xC0, 0);
  EXPECT_EQ(Staged().addrFlagsMask & 0xC0, 0xC0);
  EXPECT_EQ(Set(kLanChannel, kParamSource, {kAddressSourceOther}).Cc(), kCcOk);
  EXPECT_EQ(Staged().addrFlags & 0xC0, 0xC0);
  EXPECT_EQ(Record().addressSource, kAddressSourceStatic);  // changes with the pull-back
}

TEST_F(LanDataAccessTest, VLANIdAndPriorityAreStaged) {
  EXPECT_EQ(Set(kLanChannel, kParamVLAN, {0x34, 0x82}).Cc(), kCcOk);
  EXPECT_EQ(Staged().vlanState, kNetStateOn);
  EXPECT_EQ(Staged().vlanId, 0x234);
  EXPECT_EQ(Set(kLanChannel, kParamVLAN, {0x34, 0x02}).Cc(), kCcOk);
  EXPECT_EQ(Staged().vlanState, kNetStateOff);
  VLANOn();
  EXPECT_EQ(Set(kLanChannel, kParamPriority, {5}).Cc(), kCcOk);
  EXPECT_EQ(Staged().vlanPriority, 5);
}

TEST_F(LanDataAccessTest, ImmediateSettingsSurviveAReload) {
  EXPECT_EQ(Set(kLanChannel, kParamHeader, {0x20, 0x40, 0x10}).Cc(), kCcOk);
  EXPECT_EQ(Set(kLanChannel, kParamArp, {3}).Cc(), kCcOk);
  EXPECT_EQ(Set(kLanChannel, kParamInterval, {200}).Cc(), kCcOk);
  EXPECT_EQ(Set(kLanChannel, kParamGatewayMAC, {2, 3, 4, 5, 6, 7}).Cc(), kCcOk);
  EXPECT_EQ(Set(kLanChannel, kParamBackup, {10, 0, 0, 254}).Cc(), kCcOk);
  EXPECT_EQ(Set(kLanChannel, kParamBackupMAC, {2, 9, 9, 9, 9, 9}).Cc(), kCcOk);
  EXPECT_EQ(G_asNICInfo[0].arpControl, 3);                                   // in force
  EXPECT_EQ(InfoOf(&G_asNICInfo[0].gratuitousARPTimer).reschedule, 10050u);  // interval 200: 100.5 s
  Reload();
  const LANIPCfgInfo& info = Record();
  EXPECT_EQ(info.ttl, 0x20);
  EXPECT_EQ(info.headerFlags, 0x40);
  EXPECT_EQ(info.typeOfService, 0x10);
  EXPECT_EQ(info.arpControl, 3);
  EXPECT_EQ(info.gratuitousInterval, 200);
  EXPECT_EQ(info.gatewayMAC[5], 7);
  EXPECT_EQ(info.backupGatewayAddress[3], 254);
  EXPECT_EQ(info.backupGatewayMAC[1], 9);
}

TEST_F(LanDataAccessTest, ImmediateRefusalsStoreNothing) {
  const LANIPCfgInfo before = Record();
  EXPECT_EQ(Set(kLanChannel, kParamHeader, {0x40, 0x41, 0x10}).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Set(kLanChannel, kParamHeader, {0x40, 0x40, 0x11}).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Set(kLanChannel, kParamHeader, {0, 0x40, 0x10}).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Set(kLanChannel, kParamArp, {4}).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Set(kLanChannel, kParamBackup, {127, 0, 0, 1}).Cc(), kCcInvalidDataField);
  g_memoryNvram.failWrites = 100;
  EXPECT_EQ(Set(kLanChannel, kParamInterval, {9}).Cc(), kCcUnspecified);
  g_memoryNvram.failWrites = 0;
  EXPECT_EQ(std::memcmp(&Record(), &before, sizeof before), 0);
  Reload();
  EXPECT_EQ(std::memcmp(&Record(), &before, sizeof before), 0);
}

TEST_F(LanDataAccessTest, DirectVLANStoreRefusesAnEnabledIdOutsideTheRange) {
  EXPECT_EQ(LANIPCfgSetVLANID(0, 0, 0x80), kCcInvalidDataField);
  EXPECT_EQ(LANIPCfgSetVLANID(0, 0, 0x90), kCcInvalidDataField);  // 4096
  EXPECT_EQ(LANIPCfgSetVLANID(0, 100, 0x80), kCcOk);
  EXPECT_EQ(LANIPCfgSetVLANPriority(0, 6), kCcOk);
  Reload();
  EXPECT_EQ(Record().vlanIdLow, 100);
  EXPECT_EQ(Record().vlanIdHigh, 0x80);
  EXPECT_EQ(Record().vlanPriority, 6);
  G_asDelayApplySM[0].state = kDelayApplyApplying;
  EXPECT_EQ(LANIPCfgSetIPRelativeParam(0, kParamIP, std::vector<uint8_t>{10, 1, 1, 1}), kCcBusy);
}

TEST_F(LanDataAccessTest, GetsAnswerTheRecord) {
  LANIPCfgInfo& r = Record();
  r = LANIPCfgInfo{};
  const uint8_t address[] = {192, 0, 2, 2}, mask[] = {255, 255, 255, 0}, gateway[] = {192, 0, 2, 1};
  const uint8_t mac[] = {2, 1, 2, 3, 4, 5};
  std::memcpy(r.ipv4Address, address, 4);
  std::memcpy(r.subnetMask, mask, 4);
  std::memcpy(r.gatewayAddress, gateway, 4);
  std::memcpy(r.mac, mac, 6);
  r.ipv6Address[0] = 0xFE, r.ipv6Address[1] = 0x80, r.ipv6Address[15] = 1;
  r.ipv6PrefixLength = 0x0140;
  r.addressSource = kAddressSourceStatic;
  r.ttl = 64, r.headerFlags = 0x40, r.typeOfService = 0x10;
  r.arpControl = 2, r.gratuitousInterval = 3;
  r.vlanIdLow = 0x34, r.vlanIdHigh = 0x82, r.vlanPriority = 5;
  struct Row {
    uint8_t parameter;
    std::vector<uint8_t> data;
  };
  const Row rows[] = {
      {kParamIP, {192, 0, 2, 2}},
      {kParamSource, {1}},
      {kParamMAC, {2, 1, 2, 3, 4, 5}},
      {kParamMask, {255, 255, 255, 0}},
      {kParamHeader, {64, 0x40, 0x10}},
      {kParamArp, {2}},
      {kParamInterval, {3}},
      {kParamGateway, {192, 0, 2, 1}},
      {kParamVLAN, {0x34, 0x82}},
      {kParamPriority, {5}},
      {29, {0x40, 0x01}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.parameter);
    const Exchange e = Get(kLanChannel, row.parameter);
    ASSERT_EQ(e.result, kDataAccessHandled);
    EXPECT_EQ(e.Cc(), kCcOk);
    EXPECT_EQ(e.response.revision, kLANCfgParameterRevision);
    EXPECT_EQ(Data(e, row.data.size()), row.data);
  }
  EXPECT_EQ(Get(kLanChannel, 28).response.data[15], 1);
}

TEST_F(LanDataAccessTest, GetSelectorsAndRevisionOnly) {
  const Exchange revision = Get(kLanChannel, kParamIP, 0, 0, kLANCfgRevisionOnly);
  EXPECT_EQ(revision.result, kDataAccessHandled);
  EXPECT_EQ(revision.Cc(), kCcOk);
  EXPECT_EQ(revision.response.revision, kLANCfgParameterRevision);
  EXPECT_EQ(revision.response.data[0], 0xEE);  // nothing but the revision
  EXPECT_EQ(Get(kLanChannel, kParamIP, 1).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Get(kLanChannel, kParamIP, 0, 1).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Get(kLanChannel, 56, 0, 1).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Get(kLanChannel, 74, 1, 1).Cc(), kCcInvalidDataField);
  S_u8IPSettingInProgress = 1;
  EXPECT_EQ(Get(kLanChannel, kParamIP).result, kDataAccessBusy);
}

TEST_F(LanDataAccessTest, DHCPAddressesAreAnsweredInDHCPMode) {
  Record().addressSource = kAddressSourceDHCP;
  G_asNICInfo[0].dhcpAddress = 0x0A000063;
  G_asNICInfo[0].dhcpMask = 0xFFFF0000;
  G_asNICInfo[0].dhcpGateway = 0x0A000001;
  EXPECT_EQ(Data(Get(kLanChannel, kParamIP), 4), (std::vector<uint8_t>{10, 0, 0, 0x63}));
  EXPECT_EQ(Data(Get(kLanChannel, kParamMask), 4), (std::vector<uint8_t>{255, 255, 0, 0}));
  Record().addressSource = kAddressSourceOther;
  Record().sourceDetail = 1;  // running on the static address
  Record().gatewayAddress[0] = 172;
  EXPECT_EQ(Get(kLanChannel, kParamGateway).response.data[0], 172);
}

TEST_F(LanDataAccessTest, DestinationVLANTags) {
  EXPECT_EQ(Get(kLanChannel, kParamDestinationTags, 9).Cc(), kCcParameterOutOfRange);
  EXPECT_EQ(Get(kLanChannel, kParamDestinationTags, 16).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Get(kLanChannel, kParamDestinationTags, 1, 1).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Data(Get(kLanChannel, kParamDestinationTags, 2), 4), (std::vector<uint8_t>{2, 0, 0, 0}));
  Record().vlanIdLow = 0x34;
  Record().vlanIdHigh = 0x82;
  Record().vlanPriority = 5;
  EXPECT_EQ(Data(Get(kLanChannel, kParamDestinationTags, 8), 4), (std::vector<uint8_t>{8, 0x10, 0xA2, 0x34}));
}

TEST_F(LanDataAccessTest, SuspendARPs) {
  const Exchange bad = Suspend(kLanChannel, 4);
  EXPECT_EQ(bad.result, kDataAccessHandled);
  EXPECT_EQ(bad.Cc(), kCcInvalidDataField);
  EXPECT_EQ(G_sSuspendARPsReq.suspendBits, 0);
  Record().arpControl = 3;
  const Exchange ok = Suspend(kLanChannel, 1);
  EXPECT_EQ(ok.result, kDataAccessHandled);
  EXPECT_EQ(ok.Cc(), kCcOk);
  EXPECT_EQ(ok.response.revision, 3);  // no watchdog runs here: nothing is suspended
  EXPECT_EQ(G_sSuspendARPsReq.channelId, kLanChannel);
  EXPECT_EQ(G_sSuspendARPsReq.suspendBits, 1);
}

}  // namespace
