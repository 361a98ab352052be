// The SOL configuration parameters through their command handlers: what each parameter accepts and refuses,
// what is read back, what reaches persistent storage and survives a restart, and a refused write.
#include "sol/sol_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "ipmistack/firewall.h"
#include "ipmistack/os.h"
#include "ipmistack/storage.h"
#include "sol/sol.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/request_message.h"
#include "support/test_device_table.h"

namespace {

constexpr uint8_t kCmdSet = 0x21;
constexpr uint8_t kCmdGet = 0x22;
constexpr uint8_t kLanChannelId = 3;  // the channel table's "LAN-01", channel number 1
constexpr uint8_t kLanSession = kLanChannelId << 4 | 1;
constexpr uint16_t kNvramUnits = 64;

uint8_t g_solSharedPort = kSOLOwnUART;

uint32_t SolGetInfo(const DeviceTableEntry*, uint8_t, SOLPortInfo* info) {
  info->sharingMuxPort = g_solSharedPort;
  info->hardwarePort = 1;
  return 0;
}
SOLDeviceIOAPI MakeSol() {
  SOLDeviceIOAPI api{};
  api.GetInfo = SolGetInfo;
  return api;
}
const SOLDeviceIOAPI kSol = MakeSol();

const PSRegisterEntry kPSRows[] = {{RegisterFirewallSettingPSID, 1}, {RegisterSOLConfigPSId, 1}, {nullptr, 0}};

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    g_memoryNvram.bytes.assign(kNvramUnits * size_t{kNvramUnitBytes}, 0);
    // Kept for the program's life: the modules hold on to the rows.
    new TestDeviceTable({{DeviceClass::kNVRAMType3, {MemoryNvramRow(kNvramUnits)}},
                         {DeviceClass::kSOL, {{1, 0, 0xFF, {.sol = &kSol}}}}});
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_EQ(StartStorageWith(kPSRows), 0u);
    ASSERT_EQ(FirewallInit(), 0u);
    ASSERT_EQ(_lx_SemaphoreCreate(&G_txSOLSemaphore, "SOLSemaphore0", 1), kLxSuccess);
  }
};
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

struct Answer {
  uint8_t code;
  std::vector<uint8_t> data;
};

Answer Send(uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t handle = kLanSession) {
  IPMIMsg request = RequestFrom(handle, kPrivAdministrator, kNetFnTransport, cmd, data);
  uint8_t length = 0xEE;
  uint8_t response[kIpmiMaxDataLen] = {};
  const uint8_t code = cmd == kCmdSet ? CmdSetSOLConfiguration(&request, &length, response)
                                      : CmdGetSOLConfiguration(&request, &length, response);
  return {code, std::vector<uint8_t>(response, response + length)};
}
uint8_t Set(std::initializer_list<uint8_t> data) { return Send(kCmdSet, data).code; }
Answer Get(uint8_t parameter) { return Send(kCmdGet, {0x01, parameter, 0, 0}); }

// The stored record, as the next start would load it.
SOLPSConfig Stored() {
  SOLPSConfig record{};
  EXPECT_EQ(PSMgrLoad(G_u8PSSOLConfigId, &record), kPSOk);
  return record;
}

class SOLConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    g_solSharedPort = kSOLOwnUART;
    g_memoryNvram.failWrites = 0;
    ASSERT_EQ(ResetSOLToDefaultImp(), kPSOk);
    ASSERT_EQ(SOLConfigCreate(), 0u);
  }
};

TEST_F(SOLConfig, DefaultsAreReadBackParameterByParameter) {
  struct Case {
    uint8_t parameter;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {0, {0x11, 0x00}},       {1, {0x11, 0x01}}, {2, {0x11, 0x02}}, {3, {0x11, 0x0A, 0xC9}},
      {4, {0x11, 0x07, 0x32}}, {5, {0x11, 0x07}}, {6, {0x11, 0x07}}, {8, {0x11, 0x6F, 0x02}},
  };
  for (const Case& c : cases) {
    const Answer answer = Get(c.parameter);
    EXPECT_EQ(answer.code, kCcOk) << "parameter " << int{c.parameter};
    EXPECT_EQ(answer.data, c.data) << "parameter " << int{c.parameter};
  }
}

TEST_F(SOLConfig, SetAcceptsAndRefusesByParameter) {
  struct Case {
    std::initializer_list<uint8_t> request;
    uint8_t code;
  };
  const Case cases[] = {
      // Parameters that are not there or not writable.
      {{0x01, 7, 0}, 0x80},
      {{0x01, 9, 0}, 0x80},
      {{0x01, 8, 0x6F, 0x02}, 0x82},
      // Set in progress: a second "in progress" is refused.
      {{0x01, 0, 1}, kCcOk},
      {{0x01, 0, 1}, 0x81},
      {{0x01, 0, 2}, kCcInvalidDataField},
      {{0x01, 0, 0}, kCcOk},
      // Enable.
      {{0x01, 1, 2}, kCcInvalidDataField},
      {{0x01, 1, 0, 0}, kCcReqDataLenInvalid},
      {{0x01, 1, 0}, kCcOk},
      // Authentication: privilege 2-4, bits 5:4 clear.
      {{0x01, 2, 0x01}, kCcInvalidDataField},
      {{0x01, 2, 0x05}, kCcInvalidDataField},
      {{0x01, 2, 0x12}, kCcInvalidDataField},
      {{0x01, 2, 0xC4}, kCcOk},
      // Character interval and threshold.
      {{0x01, 3, 0, 5}, kCcInvalidDataField},
      {{0x01, 3, 5, 0}, kCcInvalidDataField},
      {{0x01, 3, 5}, kCcReqDataLenInvalid},
      {{0x01, 3, 20, 255}, kCcOk},
      // Retry.
      {{0x01, 4, 0x08, 10}, kCcInvalidDataField},
      {{0x01, 4, 0x03, 10}, kCcOk},
      // Bit rates.
      {{0x01, 5, 0x05}, kCcParameterOutOfRange},
      {{0x01, 5, 0x0B}, kCcParameterOutOfRange},
      {{0x01, 5, 0x16}, kCcParameterOutOfRange},
      {{0x01, 5, 0x0A}, kCcOk},
      {{0x01, 6, 0x10}, kCcParameterOutOfRange},
      {{0x01, 6, 0x09}, kCcOk},
      // The channel byte: reserved bits, a channel that is not LAN, the channel the request came in on.
      {{0x11, 1, 1}, kCcInvalidDataField},
      {{0x00, 1, 1}, kCcInvalidDataField},
      {{0x0E, 1, 1}, kCcOk},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.request);
    EXPECT_EQ(Set(c.request), c.code) << "request " << testing::PrintToString(bytes);
  }
  EXPECT_EQ(Get(2).data, (std::vector<uint8_t>{0x11, 0xC4}));
  EXPECT_EQ(Get(3).data, (std::vector<uint8_t>{0x11, 20, 255}));
  EXPECT_EQ(Get(4).data, (std::vector<uint8_t>{0x11, 0x03, 10}));
  EXPECT_EQ(Get(5).data, (std::vector<uint8_t>{0x11, 0x0A}));
  EXPECT_EQ(Get(6).data, (std::vector<uint8_t>{0x11, 0x09}));
}

TEST_F(SOLConfig, GetChecksItsRequest) {
  EXPECT_EQ(Get(9).code, 0x80);
  EXPECT_EQ(Send(kCmdGet, {0x01, 1, 0}).code, kCcReqDataLenInvalid);
  EXPECT_EQ(Send(kCmdGet, {0x01, 1, 1, 0}).code, kCcInvalidDataField);
  EXPECT_EQ(Send(kCmdGet, {0x01, 1, 0, 1}).code, kCcInvalidDataField);
  EXPECT_EQ(Send(kCmdGet, {0x41, 1, 0, 0}).code, kCcInvalidDataField);
  EXPECT_EQ(Send(kCmdGet, {0x00, 1, 0, 0}).code, kCcInvalidDataField);
  // Only the revision; parameter 7 exists only on the identified platform.
  EXPECT_EQ(Send(kCmdGet, {0x8E, 1, 0, 0}).data, (std::vector<uint8_t>{0x11}));
  EXPECT_EQ(Get(7).code, 0x80);
}

TEST_F(SOLConfig, SettingsAreStoredAndSurviveARestart) {
  ASSERT_EQ(Set({0x01, 1, 0}), kCcOk);
  ASSERT_EQ(Set({0x01, 2, 0x83}), kCcOk);
  ASSERT_EQ(Set({0x01, 3, 4, 100}), kCcOk);
  ASSERT_EQ(Set({0x01, 4, 0x02, 20}), kCcOk);
  ASSERT_EQ(Set({0x01, 5, 0x09}), kCcOk);
  ASSERT_EQ(Set({0x01, 6, 0x0A}), kCcOk);
  const SOLPSConfig stored = Stored();
  const SOLPSConfig expected{0x00, 0x83, 4, 100, 0x02, 20, 0x09};
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);

  // A restart loads the record; the volatile rate starts again from the stored one.
  G_au8PSSOLConfig = SOLPSConfig{};
  ASSERT_EQ(SOLConfigCreate(), 0u);
  EXPECT_EQ(Get(2).data, (std::vector<uint8_t>{0x11, 0x83}));
  EXPECT_EQ(Get(3).data, (std::vector<uint8_t>{0x11, 4, 100}));
  EXPECT_EQ(Get(6).data, (std::vector<uint8_t>{0x11, 0x09}));
  uint32_t encrypt = 0, authenticate = 0;
  CheckSOLEncryptStatus(&encrypt, &authenticate);
  EXPECT_EQ(encrypt, 1u);
  EXPECT_EQ(authenticate, 0u);
  EXPECT_EQ(GetSOLAuthenticationPrivilegeLevel(), 3);
}

TEST_F(SOLConfig, ADamagedRecordIsReplacedByTheDefaultsAtStart) {
  const SOLPSConfig damaged{0x02, 0x02, 0x0A, 0xC9, 0x07, 0x32, 0x07};
  ASSERT_EQ(PSMgrUpdate(G_u8PSSOLConfigId, &damaged, sizeof damaged), kPSOk);
  ASSERT_EQ(SOLConfigCreate(), 0u);
  EXPECT_EQ(Get(1).data, (std::vector<uint8_t>{0x11, 0x01}));
  EXPECT_EQ(Stored().enable, 0x01);
}

TEST_F(SOLConfig, ARateOfZeroTakesTheSharedPortsRate) {
  // SOL on a UART of its own: 9600.
  ASSERT_EQ(Set({0x01, 5, 0x00}), kCcOk);
  EXPECT_EQ(Get(5).data, (std::vector<uint8_t>{0x11, 0x06}));
  // Sharing a port that no serial channel serves: the rate stays 0.
  g_solSharedPort = 0;
  ASSERT_EQ(Set({0x01, 6, 0x00}), kCcOk);
  EXPECT_EQ(Get(6).data, (std::vector<uint8_t>{0x11, 0x00}));
}

TEST_F(SOLConfig, ARefusedWriteIsReportedAndChangesNothing) {
  g_memoryNvram.failWrites = 1;
  EXPECT_EQ(Set({0x01, 3, 30, 40}), kCcBusy);
  EXPECT_EQ(Get(3).data, (std::vector<uint8_t>{0x11, 0x0A, 0xC9}));
  // The same request is written when storage works again.
  EXPECT_EQ(Set({0x01, 3, 30, 40}), kCcOk);
  EXPECT_EQ(Stored().accumulateInterval, 30);
  EXPECT_EQ(Stored().sendThreshold, 40);
}

TEST_F(SOLConfig, SetInProgressEndsWhenTheHostPowersOff) {
  ASSERT_EQ(Set({0x01, 0, 1}), kCcOk);
  SOLPowerOffSetSetInProgress();
  EXPECT_EQ(Get(0).data, (std::vector<uint8_t>{0x11, 0x00}));
  EXPECT_EQ(Set({0x01, 0, 1}), kCcOk);
}

TEST_F(SOLConfig, ABusySemaphoreAnswersC0h) {
  ASSERT_EQ(_lx_SemaphoreGet(&G_txSOLSemaphore, kLxNoWait), kLxSuccess);
  EXPECT_EQ(Set({0x01, 1, 0}), kCcBusy);
  EXPECT_EQ(Get(1).code, kCcBusy);
  _lx_SemaphorePut(&G_txSOLSemaphore);
  EXPECT_EQ(Get(1).data, (std::vector<uint8_t>{0x11, 0x01}));
}

}  // namespace
