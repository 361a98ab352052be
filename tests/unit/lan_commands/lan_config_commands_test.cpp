// Set and Get LAN Configuration Parameters, Suspend BMC ARPs, IP statistics and the IPv6 front ends: the
// checks they make before the chain is asked, what they hand it, and how its answer is turned into theirs.
#include "network/lan_config_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dispatch/command_tables.h"
#include "firewall/firewall.h"
#include "lan_commands_fixture.h"
#include "network/delayed_apply.h"
#include "support/request_message.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Passed(size_t n) { return Bytes(g_handler.last.data, g_handler.last.data + n); }

struct SetCase {
  const char* name;
  std::vector<uint8_t> request;  // channel, parameter, data
  uint8_t code;
  uint8_t parameterPassed;  // when the chain is asked
  std::vector<uint8_t> passed;
};

// clang-format off
const SetCase kSetCases[] = {
    {"source 3 is no source",            {1, 4, 3},           0xCC, 0, {}},
    {"source 5 is out of range",         {1, 4, 5},           0xC9, 0, {}},
    {"source 4 accepted",                {1, 4, 4},           0x00, 4, {4}},
    {"source with high bits",            {1, 4, 0x12},        0xCC, 0, {}},
    {"secondary port unsupported",       {1, 9, 1, 2},        0x80, 0, {}},
    {"secondary port length first",      {1, 9, 1},           0xC7, 0, {}},
    {"address wrong length",             {1, 3, 10, 0, 0},    0xC7, 0, {}},
    {"address passed",                   {1, 3, 10, 0, 0, 5}, 0x00, 3, {10, 0, 0, 5}},
    {"auth enables bit 7 refused",       {1, 2, 0x80, 0, 0, 0, 0}, 0xCC, 0, {}},
    {"auth enables OEM level refused",   {1, 2, 0, 0, 0, 0, 0x04}, 0xCC, 0, {}},
    {"auth enables passed",              {1, 2, 0x14, 0x14, 0x14, 0x04, 0}, 0x00, 2, {0x14, 0x14, 0x14, 0x04, 0}},
    {"header flags low bits",            {1, 7, 64, 0x41, 0x10}, 0xCC, 0, {}},
    {"header precedence bit 0",          {1, 7, 64, 0x40, 0x11}, 0xCC, 0, {}},
    {"header passed",                    {1, 7, 64, 0x40, 0x10}, 0x00, 7, {64, 0x40, 0x10}},
    {"ARP control high bits",            {1, 10, 4},          0xCC, 0, {}},
    {"VLAN shortcut swaps and enables",  {1, 0xD0, 0x12, 0x34}, 0x00, 20, {0x34, 0x82}},
    {"VLAN shortcut wrong length",       {1, 0xD0, 0x12},     0xC7, 0, {}},
    {"VLAN ID reserved bits",            {1, 20, 0x34, 0x92 | 0x10}, 0xCC, 0, {}},
    {"VLAN priority 8",                  {1, 21, 8},          0xCC, 0, {}},
    {"ignored selector",                 {1, 0xD1, 9, 9},     0x00, 0, {}},
    {"destination type 3 refused",       {1, 18, 1, 3, 1, 1}, 0xCC, 0, {}},
    {"destination retries 8 refused",    {1, 18, 1, 0, 1, 8}, 0xCC, 0, {}},
    {"destination IPv4",                 {1, 19, 1, 0, 1, 10, 0, 0, 9, 1, 2, 3, 4, 5, 6}, 0x00, 19,
                                         {1, 0, 1, 10, 0, 0, 9, 1, 2, 3, 4, 5, 6}},
    {"destination gateway selector 2",   {1, 19, 1, 0, 2, 10, 0, 0, 9, 1, 2, 3, 4, 5, 6}, 0xCC, 0, {}},
    {"destination IPv4 short",           {1, 19, 1, 0, 1, 10}, 0xC7, 0, {}},
    {"destination format 20h",           {1, 19, 1, 0x20, 0}, 0xC9, 0, {}},
    {"destination format 21h",           {1, 19, 1, 0x21, 0}, 0xCC, 0, {}},
    {"cipher suites over 16",            {1, 22, 17},         0xCC, 0, {}},
    {"cipher privileges as 9 bytes",     {1, 24, 0, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}, 0xC7, 0, {}},
    {"cipher privilege nibble 5",        {1, 24, 0, 0x45, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xCC, 0, {}},
    {"cipher privileges passed",         {1, 24, 0, 0x44, 0x43, 0, 0, 0, 0, 0, 0, 0, 0}, 0x00, 24,
                                         {0, 0x44, 0x43, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"bad password flags 2",             {1, 26, 2, 3, 6, 0, 30, 0}, 0xCC, 0, {}},
    // Any value reached the chain as "off" when the byte was left behind.
    {"IPv6 traffic on carries its byte", {1, 27, 1},          0x00, 27, {1}},
    {"IPv6 traffic 2 refused",           {1, 27, 2},          0xCC, 0, {}},
    {"IPv6 traffic wrong length",        {1, 27},             0xC7, 0, {}},
    {"parameter 30 without data",        {1, 30, 7, 7},       0x00, 30, {0, 0}},
    {"IPv6 read-only",                   {1, 59},             0x82, 0, {}},
    {"IPv6 unsupported",                 {1, 54},             0x80, 0, {}},
    {"IPv6 static address",              {1, 56, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 64, 9, 0x55},
                                         0x00, 56, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 64, 9, 0}},
    {"OEM range behind a length byte",   {1, 0xE0, 7, 8, 9},  0x00, 0xE0, {3, 7, 8, 9}},
    {"channel with bit 4",               {0x11, 4, 1},        0xCC, 0, {}},
    {"channel that is not LAN",          {kKcsChannelNumber, 4, 1}, 0xCC, 0, {}},
    {"channel that does not exist",      {9, 4, 1},           0xCC, 0, {}},
};
// clang-format on

class SetRules : public LanCommandsTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetRules, CodeAndWhatReachesTheChain) {
  const SetCase& c = GetParam();
  g_handler.result = 0;
  IPMIMsg request = RequestFrom(kKcsHandle, 4, 0x0C, 0x01, {});
  std::memcpy(request.CmdData, c.request.data(), c.request.size());
  request.CmdDataLen = static_cast<uint8_t>(c.request.size());
  uint8_t length = 0xAA;
  uint8_t response[kIpmiMaxDataLen] = {};
  EXPECT_EQ(CmdSetLANConfigParam(&request, &length, response), c.code);
  EXPECT_EQ(length, 0);
  if (c.parameterPassed == 0) {
    EXPECT_EQ(g_handler.calls, 0) << "a refused set reaches nothing";
    return;
  }
  ASSERT_EQ(g_handler.calls, 1);
  EXPECT_EQ(g_handler.lastCode, 0x301);
  EXPECT_EQ(g_handler.last.channelId, kLanChannelId);
  EXPECT_EQ(g_handler.last.control, kKcsHandle);
  EXPECT_EQ(g_handler.last.parameter, c.parameterPassed);
  EXPECT_EQ(Passed(c.passed.size()), c.passed);
}

INSTANTIATE_TEST_SUITE_P(Parameters, SetRules, ::testing::ValuesIn(kSetCases), [](const auto& param) {
  std::string name = param.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST_F(LanCommandsTest, SetOnChannelESelfMeansTheRequestsChannel) {
  g_handler.result = 0;
  EXPECT_EQ(Set({0x0E, 4, 2}, kSecondLanChannelId << 4).code, 0x00);
  EXPECT_EQ(g_handler.last.channelId, kSecondLanChannelId);
}

TEST_F(LanCommandsTest, ChainResultsBecomeCompletionCodes) {
  struct Row {
    uint32_t result;
    uint8_t handlerCode;
    uint8_t expected;
  };
  constexpr Row kRows[] = {{0, 0x00, 0x00}, {0, 0x81, 0x81}, {8, 0x00, 0xC0}, {7, 0x00, 0x80}, {3, 0x00, 0xFF}};
  for (const Row& row : kRows) {
    g_handler.result = row.result;
    g_handler.response.completionCode = row.handlerCode;
    EXPECT_EQ(Set({1, 0, 1}).code, row.expected) << "result " << row.result;
  }
}

// The KCS channel's firewall with the Set LAN Configuration Parameters sub-functions given cleared.
class FirewalledKcs {
 public:
  explicit FirewalledKcs(const std::vector<uint8_t>& cleared) : memory_(FirewallQueryServiceMemSize()) {
    EXPECT_EQ(FirewallRegisterService(kKcsChannelId, memory_.data()), 1u);
    uint32_t mask = 0xFFFFFFFF;
    for (const uint8_t subFn : cleared) mask &= ~(1u << subFn);
    const uint8_t bits[4] = {uint8_t(mask), uint8_t(mask >> 8), uint8_t(mask >> 16), uint8_t(mask >> 24)};
    EXPECT_EQ(FirewallSetSubFnEnables(kKcsChannelId, 0x0C, 0x01, 0, bits), 1u);
  }
  ~FirewalledKcs() { FirewallUnregisterService(kKcsChannelId); }
  FirewalledKcs(const FirewalledKcs&) = delete;
  FirewalledKcs& operator=(const FirewalledKcs&) = delete;

 private:
  std::vector<uint8_t> memory_;
};

TEST_F(LanCommandsTest, FirewallSubFunctionsOfTheParameter) {
  struct Row {
    std::vector<uint8_t> cleared;
    std::vector<uint8_t> request;
    uint8_t code;
  };
  const Row rows[] = {
      {{8}, {1, 3, 10, 0, 0, 5}, 0xD6},
      {{8}, {1, 4, 1}, 0xD6},
      {{8}, {1, 5, 2, 0, 0, 0, 0, 1}, 0x00},
      {{13}, {1, 18, 0, 0, 1, 1}, 0xD6},
      {{13}, {1, 18, 1, 0, 1, 1}, 0x00},
      {{14}, {1, 18, 1, 0, 1, 1}, 0xD6},
      {{1}, {1, 0, 1}, 0xD6},  // the target channel's own sub-function
      {{1}, {1, 26, 1, 3, 6, 0, 30, 0}, 0xD6},
      {{20}, {1, 0xE0, 1}, 0xD6},
      {{20}, {1, 22, 3}, 0x00},
      {{19}, {1, 24, 0, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xD6},
  };
  for (const Row& row : rows) {
    const FirewalledKcs firewall(row.cleared);
    g_handler = ScriptedHandler{};
    g_handler.result = 0;
    IPMIMsg request = RequestFrom(kKcsHandle, 4, 0x0C, 0x01, {});
    std::memcpy(request.CmdData, row.request.data(), row.request.size());
    request.CmdDataLen = static_cast<uint8_t>(row.request.size());
    uint8_t length = 0;
    uint8_t response[kIpmiMaxDataLen] = {};
    EXPECT_EQ(CmdSetLANConfigParam(&request, &length, response), row.code) << int(row.request[1]);
    EXPECT_EQ(g_handler.calls, row.code == 0xD6 ? 0 : 1);
  }
}

TEST_F(LanCommandsTest, OemRequestLongerThan33IsRefused) {
  IPMIMsg request = RequestFrom(kKcsHandle, 4, 0x0C, 0x01, {1, 0xE0});
  request.CmdDataLen = 34;
  uint8_t length = 0;
  uint8_t response[kIpmiMaxDataLen] = {};
  EXPECT_EQ(CmdSetLANConfigParam(&request, &length, response), 0xC7);
  EXPECT_EQ(g_handler.calls, 0);
}

Answer GetWith(uint8_t parameter, std::initializer_list<uint8_t> handlerData, uint8_t setSelector = 0) {
  g_handler.result = 0;
  g_handler.response.revision = 0x11;
  std::copy(handlerData.begin(), handlerData.end(), g_handler.response.data);
  return LanCommandsTest::Get({1, parameter, setSelector, 0});
}

TEST_F(LanCommandsTest, GetAnswersTheParametersBytes) {
  struct Row {
    uint8_t parameter;
    std::vector<uint8_t> handlerData;
    std::vector<uint8_t> expected;  // after the revision
  };
  const std::vector<uint8_t> sixteen{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  const Row rows[] = {
      {3, {10, 0, 0, 5, 99}, {10, 0, 0, 5}},
      {5, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6}},
      {7, {64, 0x40, 0x10, 9}, {64, 0x40, 0x10}},
      {24, sixteen, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {56, sixteen, std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 20)},
      {73, {5, 6, 7}, {6}},
      {28, {1, 2}, {}},  // the OEM address parameters have their own front end
      // The handler's length byte stays off the wire.
      {0xC8, {3, 0xAA, 0xBB, 0xCC, 0xDD}, {0xAA, 0xBB, 0xCC}},
      {0xE1, {32, 1, 2}, {}},
  };
  for (const Row& row : rows) {
    g_handler = ScriptedHandler{};
    g_handler.result = 0;
    g_handler.response.revision = 0x11;
    std::copy(row.handlerData.begin(), row.handlerData.end(), g_handler.response.data);
    // C8h is served by the OEM parameters themselves: ask one the chain passes on.
    const uint8_t parameter = row.parameter == 0xC8 ? 0xE0 : row.parameter;
    const Answer answer = Get({1, parameter, 0, 0});
    ASSERT_EQ(answer.code, 0x00) << int(row.parameter);
    std::vector<uint8_t> expected{0x11};
    expected.insert(expected.end(), row.expected.begin(), row.expected.end());
    EXPECT_EQ(answer.data, expected) << int(row.parameter);
  }
}

TEST_F(LanCommandsTest, GetDestinationAddressByFormat) {
  EXPECT_EQ(GetWith(19, {2, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 2).data.size(), 1u + 13);
  EXPECT_EQ(g_handler.last.setSelector, 2) << "parameter 19 takes a set selector";
  EXPECT_EQ(GetWith(19, {2, 0x10}, 2).data.size(), 1u + 18);
  EXPECT_TRUE(GetWith(19, {2, 0x20}, 2).data.empty());
}

TEST_F(LanCommandsTest, GetRefusesSelectorsTheParameterHasNot) {
  EXPECT_EQ(Get({1, 3, 1, 0}).code, 0xCC);
  EXPECT_EQ(Get({1, 3, 0, 1}).code, 0xCC);
  EXPECT_EQ(Get({1, 19, 0, 1}).code, 0xCC);
  EXPECT_EQ(g_handler.calls, 0);
  EXPECT_EQ(Get({0x41, 3, 0, 0}).code, 0xCC) << "bits 6:4 of the channel byte";
}

TEST_F(LanCommandsTest, GetRevisionOnly) {
  g_handler.result = 0;
  g_handler.response.revision = 0x11;
  const Answer answer = Get({0x81, 3, 0, 0});
  EXPECT_EQ(answer.code, 0x00);
  EXPECT_EQ(answer.data, (Bytes{0x11}));
  EXPECT_EQ(g_handler.last.control, kLANCfgRevisionOnly);
}

TEST_F(LanCommandsTest, GetSetInProgressWhileAChangeIsApplied) {
  EXPECT_EQ(GetWith(0, {0}).data, (Bytes{0x11, 0}));
  S_u8IPSettingInProgress = 1;
  EXPECT_EQ(GetWith(0, {0}).data, (Bytes{0x11, 1}));
}

TEST_F(LanCommandsTest, GetBadPasswordAlwaysRevision11) {
  g_handler.result = 0;
  g_handler.response.revision = 0x22;
  EXPECT_EQ(Get({1, 26, 0, 0}).data.front(), 0x11);
}

TEST_F(LanCommandsTest, GetCodesFromTheChain) {
  g_handler.result = 7;
  EXPECT_EQ(Get({1, 3, 0, 0}).code, 0x80);
  g_handler.result = 0;
  EXPECT_EQ(Get({1, 54, 0, 0}).code, 0x80) << "an IPv6 parameter without a value";
  g_handler.response.completionCode = 0xC9;
  EXPECT_EQ(Get({1, 25, 9, 0}).code, 0xC9);
  EXPECT_TRUE(Get({1, 25, 9, 0}).data.empty());
}

TEST_F(LanCommandsTest, SuspendArps) {
  g_handler.result = 7;
  EXPECT_EQ(Suspend({1, 1}).code, 0xCC) << "no handler";
  EXPECT_EQ(Suspend({1, 4}).code, 0xCC);
  EXPECT_EQ(Suspend({1}).code, 0xC7);
  // The refusal of the watchdog is the handler's result and its completion code.
  g_handler.result = 0xD5;
  g_handler.response.completionCode = 0xD5;
  EXPECT_EQ(Suspend({1, 3}).code, 0xD5);
  g_handler.result = 0;
  g_handler.response.completionCode = 0;
  g_handler.response.revision = 0x02;
  const Answer answer = Suspend({1, 3});
  EXPECT_EQ(answer.code, 0x00);
  EXPECT_EQ(answer.data, (Bytes{0x02}));
  EXPECT_EQ(g_handler.lastCode, 0x303);
  EXPECT_EQ(g_handler.last.control, 3);
}

TEST_F(LanCommandsTest, StatisticsWithoutHandlerIsInvalid) {
  EXPECT_EQ(Statistics({1, 0}).code, 0xCC);
  EXPECT_EQ(Statistics({1}).code, 0xC7);
  g_handler.result = 0;
  g_handler.response.revision = 9;
  const Answer answer = Statistics({0xF1, 1});
  EXPECT_EQ(answer.code, 0x00);
  EXPECT_EQ(answer.data.size(), 18u);
  EXPECT_EQ(answer.data.front(), 9);
  EXPECT_EQ(g_handler.last.control, 1);
}

TEST_F(LanCommandsTest, IPv6SetFrontEnd) {
  IPMIMsg request = RequestFrom(kKcsHandle, 4, 0x30, 0x00, {});
  uint8_t length = 0;
  const uint8_t traffic[] = {1, 0, 1};
  g_handler.result = 0;
  EXPECT_EQ(CmdSetLANIPv6ConfigParam(&request, 3, traffic, &length), 0x00);
  EXPECT_EQ(g_handler.last.parameter, 27);
  EXPECT_EQ(g_handler.last.data[0], 1);
  const uint8_t two[] = {1, 0, 2};
  EXPECT_EQ(CmdSetLANIPv6ConfigParam(&request, 3, two, &length), 0xCC);
  const uint8_t sub1[] = {1, 1, 0};
  EXPECT_EQ(CmdSetLANIPv6ConfigParam(&request, 3, sub1, &length), 0xCC);
  // Alert destinations go to the alerting side, which judges the destination and the block.
  const uint8_t alertOutOfRange[] = {1, 3, 9, 0, 5};
  EXPECT_EQ(CmdSetLANIPv6ConfigParam(&request, 5, alertOutOfRange, &length), 0xCC) << "destinations 1-4 only";
  const uint8_t alertShortBlock[] = {1, 3, 1, 0, 5};
  EXPECT_EQ(CmdSetLANIPv6ConfigParam(&request, 5, alertShortBlock, &length), 0xC7) << "block 0 lacks its header";
}

TEST_F(LanCommandsTest, IPv6GetFrontEndAnswersTheAddressAsText) {
  IPMIMsg request = RequestFrom(kKcsHandle, 4, 0x30, 0x00, {});
  uint8_t length = 0;
  uint8_t response[kIpmiMaxDataLen] = {};
  g_handler.result = 0;
  g_handler.response.revision = 0x11;
  const uint8_t address[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::memcpy(g_handler.response.data, address, sizeof address);
  const uint8_t ask[] = {1, 1, 0, 0};
  ASSERT_EQ(CmdGetLANIPv6ConfigParam(&request, 4, ask, &length, response), 0x00);
  EXPECT_EQ(g_handler.last.parameter, 28);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(response + 1), length - 1u), "2001:db8::1");
  const uint8_t badBlock[] = {1, 0, 0, 1};
  EXPECT_EQ(CmdGetLANIPv6ConfigParam(&request, 4, badBlock, &length, response), 0xCC);
  const uint8_t selectorNot3[] = {1, 1, 2, 0};
  EXPECT_EQ(CmdGetLANIPv6ConfigParam(&request, 4, selectorNot3, &length, response), 0xCC);
  const uint8_t count[] = {1, 4, 0, 0};
  ASSERT_EQ(CmdGetLANIPv6ConfigParam(&request, 4, count, &length, response), 0x00);
  EXPECT_EQ(std::vector<uint8_t>(response, response + length), (std::vector<uint8_t>{0x11, 4}))
      << "revision, then the four IPv6 alert destinations";
}

}  // namespace

namespace {

// DCMI mode 1 narrows what a manager may set.
class DcmiMode : public LanCommandsTest {
 protected:
  void SetUp() override {
    LanCommandsTest::SetUp();
    saved_ = G_u32DcmiInitMode;
    G_u32DcmiInitMode = kDcmiModeOnly;
    g_handler.result = 0;
  }
  void TearDown() override {
    G_u32DcmiInitMode = saved_;
    LanCommandsTest::TearDown();
  }

 private:
  uint32_t saved_ = 0;
};

TEST_F(DcmiMode, RefusesWhatDcmiDoesNotAllow) {
  struct Row {
    std::vector<uint8_t> request;
    uint8_t code;
  };
  const Row rows[] = {
      {{1, 3, 10, 0, 0, 5}, 0x82},
      {{1, 5, 2, 0, 0, 0, 0, 1}, 0x82},
      {{1, 0xC7, 2, 0, 0, 0, 0, 1}, 0x82},
      {{1, 4, 1}, 0xCC},
      {{1, 4, 2}, 0x00},
      {{1, 2, 0x04, 0x04, 0x04, 0x04, 0}, 0xCC},
      {{1, 2, 0x00, 0x04, 0x04, 0x04, 0}, 0x00},
      {{1, 24, 0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xCC},
      {{1, 24, 0, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x00},
  };
  for (const Row& row : rows) {
    IPMIMsg request = RequestFrom(kKcsHandle, 4, 0x0C, 0x01, {});
    std::memcpy(request.CmdData, row.request.data(), row.request.size());
    request.CmdDataLen = static_cast<uint8_t>(row.request.size());
    uint8_t length = 0;
    uint8_t response[kIpmiMaxDataLen] = {};
    EXPECT_EQ(CmdSetLANConfigParam(&request, &length, response), row.code) << int(row.request[1]);
  }
}

}  // namespace
