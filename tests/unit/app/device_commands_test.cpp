// Get Device ID, Get Self Test Results and Get Device GUID over the board's identity block and the common
// services, and their rows as a requester reaches them.
#include "app/device_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/services.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"

namespace {

struct Answer {
  uint8_t code;
  std::vector<uint8_t> data;
};

Answer Call(CmdHandler handler) {
  IPMIMsg request{};
  request.SrcChn = 0x70;
  request.NetFnLUN = 0x06 << 2;
  uint8_t data[256] = {};
  uint8_t length = 0xEE;
  const uint8_t code = handler(&request, &length, data);
  return {code, {data, data + length}};
}

TEST(DeviceCommands, DeviceIdIsTheHostsBlockWithoutAnEmptyAuxiliaryRevision) {
  uint8_t block[kDeviceIdBytes] = {};
  ASSERT_EQ(RawMgtCtlrGetDevID(block), 0u);
  ASSERT_TRUE(std::all_of(block + 11, block + kDeviceIdBytes, [](uint8_t b) { return b == 0; }))
      << "the board's block has no auxiliary revision";
  const Answer answer = Call(CmdGetDeviceID);
  EXPECT_EQ(answer.code, kCcOk);
  EXPECT_EQ(answer.data, std::vector<uint8_t>(block, block + 11));
  EXPECT_EQ(std::vector<uint8_t>(answer.data.begin() + 6, answer.data.begin() + 9),
            (std::vector<uint8_t>{0xD9, 0x7E, 0x00}))
      << "the board's manufacturer is enterprise number 32473";
}

TEST(DeviceCommands, SelfTestResultFollowsTheRecordedErrors) {
  EXPECT_EQ(Call(CmdGetSelfTestResults).data, (std::vector<uint8_t>{0x55, 0x00}));
  SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestSdrDevice);
  SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestFruDevice);
  EXPECT_EQ(Call(CmdGetSelfTestResults).data, (std::vector<uint8_t>{0x57, 0x60}));
}

TEST(DeviceCommands, DeviceGuidIsTheSystemGuidAsReported) {
  uint8_t guid[kSysGUIDBytes];
  GetSysGUID(guid);
  const Answer answer = Call(CmdGetDeviceGUID);
  EXPECT_EQ(answer.code, kCcOk);
  EXPECT_EQ(answer.data, std::vector<uint8_t>(guid, guid + kSysGUIDBytes));
}

TEST(DeviceCommands, RowsAdmitUsersAndNoRequestData) {
  struct Case {
    uint8_t cmd;
    CmdHandler handler;
  };
  for (const Case& c : {Case{0x01, CmdGetDeviceID}, Case{0x04, CmdGetSelfTestResults}, Case{0x08, CmdGetDeviceGUID}}) {
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(0x06, c.cmd, &row), 1u) << int{c.cmd};
    EXPECT_EQ(row.handler.request, c.handler);
    EXPECT_EQ(row.minPrivilege, kPrivUser);
    EXPECT_TRUE(LengthRuleAdmits(row.lengthRule, 0));
    EXPECT_FALSE(LengthRuleAdmits(row.lengthRule, 1));
  }
}

}  // namespace
