// Get Device ID, Get Self Test Results, Manufacturing Test On, the ACPI power state and Get Device GUID over
// the board's identity block, its defaults and the common services, and their rows as a requester reaches
// them.
#include "app/device_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/system_info.h"
#include "app_fixture.h"
#include "core/secrets.h"
#include "core/services.h"
#include "dispatch/bridge_internal.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "pef/pef.h"
#include "pef/pef_queue.h"
#include "power/orderly_stop.h"
#include "sdr/sdr.h"

namespace {

std::vector<uint8_t> HostBlock() {
  uint8_t block[kDeviceIdBytes] = {};
  EXPECT_EQ(RawMgtCtlrGetDevID(block), 0u);
  return {block, block + kDeviceIdBytes};
}

// The agent has not run and has seen no locator, as before the SDR side starts.
class DeviceId : public ::testing::Test {
 protected:
  void SetUp() override {
    G_sSDRCtrlInfo.u8Status.store(kInitAgentNotRun);
    G_u8DeviceAvailable.store(0);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(DeviceId, IsTheHostsBlockWithoutAnEmptyAuxiliaryRevision) {
  const std::vector<uint8_t> block = HostBlock();
  ASSERT_TRUE(std::all_of(block.begin() + 11, block.end(), [](uint8_t b) { return b == 0; }))
      << "the board's block has no auxiliary revision";
  const Answer answer = Call(CmdGetDeviceID);
  EXPECT_EQ(answer.code, kCcOk);
  EXPECT_EQ(answer.data, std::vector<uint8_t>(block.begin(), block.begin() + 11));
  EXPECT_EQ(std::vector<uint8_t>(answer.data.begin() + 6, answer.data.begin() + 9),
            (std::vector<uint8_t>{0xD9, 0x7E, 0x00}))
      << "the board's manufacturer is enterprise number 32473";
}

TEST_F(DeviceId, FollowsTheInitializationAgent) {
  const std::vector<uint8_t> block = HostBlock();
  struct Case {
    const char* what;
    uint8_t agentStatus;
    uint8_t locatorSeen;
    uint8_t locatorSupport;
    uint8_t firmwareRevision1;
    uint8_t deviceSupport;
  };
  const Case cases[] = {
      {"agent not run, no locator", kInitAgentNotRun, 0, 0x11, block[2], block[5]},
      {"agent running", kInitAgentRunning, 0, 0x11, static_cast<uint8_t>(block[2] | 0x80), block[5]},
      {"agent done, locator seen", kInitAgentDone, 1, 0x29, block[2], 0x29},
      {"agent rerunning after a locator", kInitAgentRunning, 1, 0x29, static_cast<uint8_t>(block[2] | 0x80), 0x29},
  };
  for (const Case& c : cases) {
    G_sSDRCtrlInfo.u8Status.store(c.agentStatus);
    G_u8DeviceAvailable.store(c.locatorSeen);
    G_sSDRCtrlInfo.u8DeviceSupport.store(c.locatorSupport);
    const Answer answer = Call(CmdGetDeviceID);
    ASSERT_EQ(answer.code, kCcOk) << c.what;
    ASSERT_EQ(answer.data.size(), 11u) << c.what;
    EXPECT_EQ(answer.data[2], c.firmwareRevision1) << c.what;
    EXPECT_EQ(answer.data[5], c.deviceSupport) << c.what;
  }
}

TEST(SelfTest, ReportsTheStandardResultOnly) {
  EXPECT_EQ(Call(CmdGetSelfTestResults).data, (std::vector<uint8_t>{0x55, 0x00}));
  SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestFanCtrlInitFailed);
  EXPECT_EQ(Call(CmdGetSelfTestResults).data, (std::vector<uint8_t>{0x55, 0x00}))
      << "the extended masks are not the standard result";
  SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestSdrDevice);
  SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestFruDevice);
  EXPECT_EQ(Call(CmdGetSelfTestResults).data, (std::vector<uint8_t>{0x57, 0x60}));
}

TEST(ManufacturingTest, NeedsTheConfiguredCodeExactly) {
  const std::vector<uint8_t> code = {'g', 'X', 'U', 'T', '$', 'v', 'k', '5'};
  std::vector<uint8_t> oneByteOff = code;
  oneByteOff[7] ^= 0x01;
  std::vector<uint8_t> nineBytes = code;
  nineBytes.push_back(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  const Case refused[] = {
      {"seven bytes", {code.begin(), code.end() - 1}},
      {"nine bytes", nineBytes},
      {"last byte different", oneByteOff},
      {"empty code", std::vector<uint8_t>(8, 0)},
  };
  PEFSetEnable(1);
  for (const Case& c : refused) {
    EXPECT_EQ(Call(CmdManufacturingTestOn, c.data).code, kCcInvalidDataField) << c.what;
    EXPECT_EQ(IsInManufacturingTestMode(), 0u) << c.what;
    EXPECT_TRUE(G_bPEFEnabled.load()) << c.what;
  }
  EXPECT_EQ(Call(CmdManufacturingTestOn, code).code, kCcOk);
  EXPECT_EQ(IsInManufacturingTestMode(), 1u);
  EXPECT_FALSE(G_bPEFEnabled.load()) << "PEF stops acting on events";
  SetManufacturingTestMode(0);
  PEFSetEnable(1);
}

TEST(ManufacturingTest, RequestDataIsKeptOutOfTracesAndTheAudit) {
  IPMIMsg request{};
  request.NetFnLUN = 0x06 << 2;
  request.CmdId = 0x05;
  request.CmdDataLen = 8;
  std::fill_n(request.CmdData, 8, 'x');
  EXPECT_TRUE(IpmiMsgCarriesSecret(request));
  const IPMIMsg traced = IpmiMsgForTrace(request);
  EXPECT_TRUE(std::all_of(traced.CmdData, traced.CmdData + 8, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(RequestTraceText(request).find("78"), std::string::npos) << RequestTraceText(request);
  const SWE251Record audit = BuildSWE251Record(request, "admin", "127.0.0.1");
  EXPECT_EQ(std::string(audit.hex[0]), "0605****************");
}

TEST(AcpiPowerState, SetStoresEachValidByteAndGetClearsBit7) {
  EXPECT_EQ(Call(CmdGetACPIPowerState).data, (std::vector<uint8_t>{0x2A, 0x2A})) << "unknown until the host says";
  struct Case {
    std::vector<uint8_t> request;
    uint8_t code;
    std::vector<uint8_t> after;
  };
  const Case cases[] = {
      {{0x85, 0x7F}, kCcOk, {0x05, 0x2A}},                // system S5, device unchanged
      {{0x8B, 0x00}, kCcInvalidDataField, {0x05, 0x2A}},  // 0Bh is no system state
      {{0x80, 0x84}, kCcInvalidDataField, {0x00, 0x2A}},  // system stored before the device state is refused
      {{0xA1, 0x83}, kCcOk, {0x21, 0x03}},                // legacy off, D3
      {{0x05, 0x01}, kCcOk, {0x21, 0x03}},                // bit 7 clear: nothing changes
      {{0xFF, 0xAA}, kCcOk, {0x21, 0x2A}},                // no change, device unknown
      {{0xA2, 0x80}, kCcInvalidDataField, {0x21, 0x2A}},  // 22h is no system state
      {{0x80}, kCcReqDataLenInvalid, {0x21, 0x2A}},
  };
  for (const Case& c : cases) {
    const Answer set = Call(CmdSetACPIPowerState, c.request);
    EXPECT_EQ(set.code, c.code) << int{c.request[0]};
    EXPECT_TRUE(set.data.empty());
    EXPECT_EQ(Call(CmdGetACPIPowerState).data, c.after) << int{c.request[0]};
  }
}

TEST(DeviceGuid, IsTheSystemGuidAsReported) {
  uint8_t guid[kSysGUIDBytes];
  GetSysGUID(guid);
  const Answer answer = Call(CmdGetDeviceGUID);
  EXPECT_EQ(answer.code, kCcOk);
  EXPECT_EQ(answer.data, std::vector<uint8_t>(guid, guid + kSysGUIDBytes));
}

TEST(AppRows, AdmitWhatEachCommandNeeds) {
  struct Case {
    uint8_t cmd;
    CmdHandler handler;
    uint8_t privilege;
    uint8_t admittedLength;
    uint8_t refusedLength;
  };
  const Case cases[] = {
      {0x01, CmdGetDeviceID, kPrivUser, 0, 1},        {0x02, CmdColdReset, kPrivAdministrator, 0, 1},
      {0x04, CmdGetSelfTestResults, kPrivUser, 0, 1}, {0x05, CmdManufacturingTestOn, kPrivAdministrator, 9, 0},
      {0x08, CmdGetDeviceGUID, kPrivUser, 0, 1},      {0x58, CmdSetSysInfo, kPrivAdministrator, 18, 0},
      {0x59, CmdGetSysInfo, kPrivUser, 4, 5},
  };
  for (const Case& c : cases) {
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(0x06, c.cmd, &row), kCommandRowFound) << int{c.cmd};
    EXPECT_EQ(row.handler.request, c.handler) << int{c.cmd};
    EXPECT_EQ(row.minPrivilege, c.privilege) << int{c.cmd};
    EXPECT_TRUE(LengthRuleAdmits(row.lengthRule, c.admittedLength)) << int{c.cmd};
    EXPECT_FALSE(LengthRuleAdmits(row.lengthRule, c.refusedLength)) << int{c.cmd};
  }
  RequestHandleEntry row{};
  EXPECT_EQ(RequestHandleTableSearch(0x06, 0x06, &row), kCommandRowNotFound)
      << "Set ACPI Power State is the host's to route";
}

}  // namespace
