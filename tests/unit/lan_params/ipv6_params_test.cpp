// The IPv6 parameters: commits to the network manager at once, the record's copy, the DUID gathered in blocks,
// and the gets read back from the manager.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel/data_access.h"
#include "ipmistack/command.h"
#include "lan_params_fixture.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"

namespace {

constexpr uint8_t kParamEnables = 51, kParamTrafficClass = 52, kParamHopLimit = 53, kParamStatic = 56;
constexpr uint8_t kParamDUID = 58, kParamDynamic = 59, kParamRouterControl = 64, kParamRouter1 = 65;
constexpr uint8_t kParamRouter1MAC = 66, kParamRouter1Prefix = 67, kParamDynamicRouter = 74;
constexpr uint8_t kParamDynamicRouterPrefix = 76;

std::vector<uint8_t> Data(const Exchange& e, size_t n) { return {e.response.data, e.response.data + n}; }

std::vector<uint8_t> Address(const char* text) {
  std::vector<uint8_t> bytes(16);
  EXPECT_EQ(inet_pton(AF_INET6, text, bytes.data()), 1);
  return bytes;
}

Exchange SetBytes(uint8_t channel, uint8_t parameter, const std::vector<uint8_t>& data) {
  LANCfgAccessRequest request{};
  request.channelId = channel;
  request.control = kRequesterHandle;
  request.parameter = parameter;
  std::copy(data.begin(), data.end(), request.data);
  LANCfgAccessResponse response{};
  const uint32_t result = LANIPConfigDataAccess(channel, kDaSetLanConfigParam, &request, &response, 1);
  return {result, response};
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<uint8_t> ManagerDUID() {
  uint8_t buffer[kNetDUIDBufferBytes] = {};
  EXPECT_EQ(qorv_porlux_ifconfv6_duid_get(1, 0, buffer), kNetMgrOk);
  return {buffer + 1, buffer + 1 + buffer[0]};
}

// The blocks of a DUID as Set LAN Configuration Parameters 58 carries them.
std::vector<std::vector<uint8_t>> DUIDBlocks(const std::vector<uint8_t>& duid) {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> first = {0, 0, static_cast<uint8_t>(duid.size())};
  first.insert(first.end(), duid.begin(), duid.begin() + std::min<size_t>(15, duid.size()));
  blocks.push_back(first);
  for (size_t offset = 15, n = 1; offset < duid.size(); offset += 16, ++n) {
    std::vector<uint8_t> block = {0, static_cast<uint8_t>(n)};
    block.insert(block.end(), duid.begin() + offset, duid.begin() + std::min(duid.size(), offset + 16));
    blocks.push_back(block);
  }
  return blocks;
}

std::vector<uint8_t> Sequence(size_t length, uint8_t first) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

using LanIPv6Test = LanParamsTest;

TEST_F(LanIPv6Test, AddressingEnablesAreCommitted) {
  EXPECT_EQ(Set(kLanChannel, kParamEnables, {3}).Cc(), kCcInvalidDataField);
  EXPECT_EQ(Set(kNoIfLanChannel, kParamEnables, {1}).Cc(), kCcNotSupportedInPresentState);
  EXPECT_EQ(Set(kLanChannel, kParamEnables, {1}).Cc(), kCcOk);
  EXPECT_EQ(Interface().ipv4State, kNetStateOff);
  EXPECT_EQ(Interface().ipv6State, kNetStateOn);
  EXPECT_EQ(Set(kLanChannel, kParamEnables, {2}).Cc(), kCcOk);
  EXPECT_EQ(Interface().ipv4State, kNetStateOn);
  S_u8IPSettingInProgress = 1;
  EXPECT_EQ(Set(kLanChannel, kParamEnables, {0}).Cc(), kCcBusy);
  EXPECT_EQ(Interface().ipv6State, kNetStateOn);
}

TEST_F(LanIPv6Test, StaticAddressRoundTrip) {
  EXPECT_EQ(SetBytes(kLanChannel, kParamStatic, Concat({{1, 0x80}, Address("2001:db8::5"), {64, 0}})).Cc(),
            kCcParameterOutOfRange);
  EXPECT_EQ(SetBytes(kLanChannel, kParamStatic, Concat({{0, 0x81}, Address("2001:db8::5"), {64, 0}})).Cc(),
            kCcInvalidDataField);
  ASSERT_EQ(SetBytes(kLanChannel, kParamStatic, Concat({{0, 0x80}, Address("2001:db8::5"), {64, 0}})).Cc(), kCcOk);
  EXPECT_STREQ(Interface().ipv6Addresses[0].address, "2001:db8::5");
  EXPECT_NE(Interface().ipv6Flags & kNetIPv6FlagStatic, 0);
  // 20 bytes: selector, enable, address, prefix length, status.
  const Exchange get = Get(kLanChannel, kParamStatic);
  EXPECT_EQ(get.Cc(), kCcOk);
  EXPECT_EQ(Data(get, 20), Concat({{0, 0x80}, Address("2001:db8::5"), {64, 0}}));
  EXPECT_EQ(Get(kLanChannel, kParamStatic, 1).Cc(), kCcParameterOutOfRange);
  EXPECT_EQ(Get(kNoIfLanChannel, kParamStatic).Cc(), kCcNotSupportedInPresentState);
  ASSERT_EQ(SetBytes(kLanChannel, kParamStatic, Concat({{0, 0x00}, Address("2001:db8::5"), {64, 0}})).Cc(), kCcOk);
  EXPECT_EQ(Get(kLanChannel, kParamStatic).response.data[1], 0);
}

TEST_F(LanIPv6Test, RouterControlAndStaticRouter) {
  EXPECT_EQ(Set(kLanChannel, kParamRouterControl, {4}).Cc(), kCcInvalidDataField);
  ASSERT_EQ(Set(kLanChannel, kParamRouterControl, {3}).Cc(), kCcOk);
  EXPECT_EQ(Interface().routerConfig, kNetRouterStatic | kNetRouterDynamic);
  EXPECT_EQ(Data(Get(kLanChannel, kParamRouterControl), 1), std::vector<uint8_t>{3});
  ASSERT_EQ(Set(kLanChannel, kParamRouterControl, {1}).Cc(), kCcOk);
  EXPECT_EQ(Data(Get(kLanChannel, kParamRouterControl), 1), std::vector<uint8_t>{1});

  ASSERT_EQ(SetBytes(kLanChannel, kParamRouter1, Address("2001:db8::1")).Cc(), kCcOk);
  ASSERT_EQ(Set(kLanChannel, kParamRouter1MAC, {2, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}).Cc(), kCcOk);
  ASSERT_EQ(Set(kLanChannel, kParamRouter1Prefix, {48, 0}).Cc(), kCcOk);
  EXPECT_STREQ(Interface().staticRouters[0].address, "2001:db8::1");
  EXPECT_EQ(Interface().staticRouters[0].mac[5], 0xEE);
  EXPECT_EQ(Interface().staticRouters[0].prefixLength, 48);
  EXPECT_EQ(Data(Get(kLanChannel, kParamRouter1), 16), Address("2001:db8::1"));
  EXPECT_EQ(Data(Get(kLanChannel, kParamRouter1MAC), 6), (std::vector<uint8_t>{2, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
  EXPECT_EQ(Data(Get(kLanChannel, kParamRouter1Prefix), 2), (std::vector<uint8_t>{48, 0}));
}

TEST_F(LanIPv6Test, TrafficClassAndHopLimit) {
  ASSERT_EQ(Set(kLanChannel, kParamTrafficClass, {0x20}).Cc(), kCcOk);
  ASSERT_EQ(Set(kLanChannel, kParamHopLimit, {32}).Cc(), kCcOk);
  uint8_t trafficClass = 0, hopLimit = 0;
  ASSERT_EQ(qorv_porlux_ifconfv6_traffic_class_get(1, &trafficClass), kNetMgrOk);
  ASSERT_EQ(qorv_porlux_ifconfv6_hop_limit_get(1, &hopLimit), kNetMgrOk);
  EXPECT_EQ(trafficClass, 0x20);
  EXPECT_EQ(hopLimit, 32);
  EXPECT_EQ(Data(Get(kLanChannel, kParamTrafficClass), 1), std::vector<uint8_t>{0x20});
  EXPECT_EQ(Data(Get(kLanChannel, kParamHopLimit), 1), std::vector<uint8_t>{32});
  EXPECT_EQ(Set(kLanChannel, kParamHopLimit, {0}).Cc(), kCcUnspecified);
  ASSERT_EQ(qorv_porlux_ifconfv6_hop_limit_get(1, &hopLimit), kNetMgrOk);
  EXPECT_EQ(hopLimit, 32);
  EXPECT_EQ(Set(kLanChannel, kParamHopLimit, {64}).Cc(), kCcOk);
}

TEST_F(LanIPv6Test, DUIDIsCommittedOnceEveryBlockArrived) {
  const std::vector<uint8_t> before = ManagerDUID();
  const std::vector<uint8_t> duid = Sequence(20, 0x40);
  const auto blocks = DUIDBlocks(duid);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(SetBytes(kLanChannel, kParamDUID, blocks[0]).Cc(), kCcOk);
  EXPECT_EQ(ManagerDUID(), before);
  EXPECT_EQ(SetBytes(kLanChannel, kParamDUID, blocks[1]).Cc(), kCcOk);
  EXPECT_EQ(ManagerDUID(), duid);

  const Exchange first = Get(kLanChannel, kParamDUID, 0, 0);
  EXPECT_EQ(first.Cc(), kCcOk);
  EXPECT_EQ(Data(first, 18), Concat({{0, 0, 20}, std::vector<uint8_t>(duid.begin(), duid.begin() + 15)}));
  const Exchange second = Get(kLanChannel, 61, 0, 1);
  EXPECT_EQ(Data(second, 18),
            Concat({{0, 1}, std::vector<uint8_t>(duid.begin() + 15, duid.end()), std::vector<uint8_t>(11, 0)}));
}

TEST_F(LanIPv6Test, DUIDRefusalsCommitNothing) {
  ASSERT_EQ(SetBytes(kLanChannel, kParamDUID, DUIDBlocks(Sequence(3, 1))[0]).Cc(), kCcOk);
  const std::vector<uint8_t> before = ManagerDUID();
  ASSERT_EQ(before, Sequence(3, 1));
  EXPECT_EQ(SetBytes(kLanChannel, kParamDUID, {0, 0, 131}).Cc(), kCcParameterOutOfRange);
  EXPECT_EQ(SetBytes(kLanChannel, kParamDUID, {0, 0, 0}).Cc(), kCcParameterOutOfRange);
  EXPECT_EQ(SetBytes(kLanChannel, kParamDUID, {1, 0, 4}).Cc(), kCcParameterOutOfRange);
  EXPECT_EQ(SetBytes(kLanChannel, kParamDUID, {0, 9, 4}).Cc(), kCcParameterOutOfRange);
  // A block without the block 0 that gives the length is kept waiting, not committed as an empty DUID.
  EXPECT_EQ(SetBytes(kLanChannel, kParamDUID, Concat({{0, 1}, Sequence(16, 9)})).Cc(), kCcOk);
  EXPECT_EQ(SetBytes(kNoIfLanChannel, kParamDUID, DUIDBlocks(Sequence(3, 7))[0]).Cc(), kCcNotSupportedInPresentState);
  EXPECT_EQ(ManagerDUID(), before);
}

TEST_F(LanIPv6Test, TheLastBlockOfTheLongestDUIDStopsAtItsEnd) {
  const std::vector<uint8_t> duid = Sequence(130, 1);
  const auto blocks = DUIDBlocks(duid);
  ASSERT_EQ(blocks.size(), 9u);
  for (const auto& block : blocks) ASSERT_EQ(SetBytes(kLanChannel, kParamDUID, block).Cc(), kCcOk);
  EXPECT_EQ(ManagerDUID(), duid);
  const Exchange last = Get(kLanChannel, kParamDUID, 0, 8);
  EXPECT_EQ(Data(last, 18),
            Concat({{0, 8}, std::vector<uint8_t>(duid.end() - 3, duid.end()), std::vector<uint8_t>(13, 0)}));
  EXPECT_EQ(Get(kLanChannel, kParamDUID, 0, 9).Cc(), kCcParameterOutOfRange);
}

TEST_F(LanIPv6Test, FixedAnswers) {
  struct Row {
    uint8_t parameter;
    std::vector<uint8_t> data;
  };
  G_asLANIPCfgInfo[0].dhcpv6TimingSupport = 0;
  const Row rows[] = {{50, {0x07}}, {55, {0x01, 0x11, 0x03}}, {57, {9}}, {60, {9}}, {62, {0}}, {73, {0, 2}}, {79, {0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.parameter);
    const Exchange e = Get(kLanChannel, row.parameter);
    ASSERT_EQ(e.result, kDataAccessHandled);
    EXPECT_EQ(e.Cc(), kCcOk);
    EXPECT_EQ(Data(e, row.data.size()), row.data);
  }
}

TEST_F(LanIPv6Test, DynamicAddressesAndRouters) {
  EXPECT_EQ(Get(kLanChannel, kParamDynamic, 19).Cc(), kCcParameterOutOfRange);
  const Exchange slaac = Get(kLanChannel, kParamDynamic, 17);
  EXPECT_EQ(slaac.Cc(), kCcOk);
  EXPECT_EQ(Data(slaac, 2), (std::vector<uint8_t>{17, 1}));
  EXPECT_EQ(Data(Get(kLanChannel, kParamDynamic, 18), 18), Concat({{18, 2}, std::vector<uint8_t>(16, 0)}));

  EXPECT_EQ(Get(kLanChannel, kParamDynamicRouter, 2).Cc(), kCcParameterOutOfRange);
  EXPECT_EQ(Data(Get(kLanChannel, kParamDynamicRouter, 1), 17), Concat({{1}, std::vector<uint8_t>(16, 0)}));
  EXPECT_EQ(Data(Get(kLanChannel, kParamDynamicRouterPrefix, 0), 3), (std::vector<uint8_t>{0, 0xFF, 0}));
  EXPECT_EQ(Get(kNoIfLanChannel, kParamDynamicRouter, 0).Cc(), kCcNotSupportedInPresentState);

  CommitInterface([](NetIfConfig& c) { c.ipv6State = kNetStateOff; });
  EXPECT_EQ(Get(kLanChannel, kParamDynamic, 0).Cc(), kCcNotSupportedInPresentState);
  EXPECT_EQ(Get(kLanChannel, kParamDynamicRouter, 0).Cc(), kCcNotSupportedInPresentState);
  CommitInterface([](NetIfConfig& c) { c.ipv6State = kNetStateOn; });
}

TEST_F(LanIPv6Test, RecordCopyRefusesLoopbackAndMulticast) {
  struct Row {
    const char* text;
    uint32_t valid;
  };
  const Row rows[] = {{"::1", 0}, {"ff02::1", 0}, {"::", 1}, {"fe80::1", 1}, {"2001:db8::1", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::vector<uint8_t> address = Address(row.text);
    EXPECT_EQ(NetIsIPAddrValid_IPv6(address.data()), row.valid);
    EXPECT_EQ(OnSetLANConfigIPRelativeParam_IPv6(0, 28, address), row.valid ? kCcOk : kCcInvalidDataField);
    EXPECT_EQ(OnSetLANConfigIPRelativeParam_IPv6(0, kParamRouter1, address), row.valid ? kCcOk : kCcInvalidDataField);
  }
  EXPECT_EQ(Data(Get(kLanChannel, 28), 16), Address("2001:db8::1"));
  EXPECT_EQ(OnSetLANConfigIPRelativeParam_IPv6(0, 29, std::vector<uint8_t>{0x40, 0}), kCcOk);
  EXPECT_EQ(OnSetLANConfigIPRelativeParam_IPv6(0, 30, std::vector<uint8_t>{0}), kCcInvalidDataField);
  EXPECT_EQ(OnSetLANConfigIPRelativeParam_IPv6(2, 29, std::vector<uint8_t>{0x40, 0}), kCcInvalidDataField);
  G_asDelayApplySM[0].state = kDelayApplyApplying;
  EXPECT_EQ(OnSetLANConfigIPRelativeParam_IPv6(0, 29, std::vector<uint8_t>{0x30, 0}), kCcBusy);
  EXPECT_EQ(G_asLANIPCfgInfo[0].ipv6PrefixLength, 0x40);
}

TEST(LanIPv6StatusTest, ManagerStatusesBecomeCompletionCodes) {
  struct Row {
    int32_t status;
    uint8_t cc;
  };
  const Row rows[] = {{0, kCcOk},
                      {0x1000, kCcBusy},
                      {0x10001, kCcOutOfSpace},
                      {0x40001, kCcInvalidDataField},
                      {0x50000, kCcInvalidDataField},
                      {0x5FFFF, kCcInvalidDataField},
                      {0x60000, kCcUnspecified},
                      {0xA0003, kCcTimeout},
                      {kNetMgrBadArgument, kCcUnspecified}};
  for (const Row& row : rows) EXPECT_EQ(PORLUXStatusToIPMICompCode(row.status), row.cc) << row.status;
}

}  // namespace
