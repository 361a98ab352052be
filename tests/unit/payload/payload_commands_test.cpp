// The App payload commands: their request checks, the records they hand to channel data access, and the
// mapping of its results.
#include "session/payload_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "ipmistack/command.h"
#include "payload_fixture.h"

namespace {

struct Answer {
  uint8_t cc;
  std::vector<uint8_t> data;
};

Answer Ask(CmdHandler handler, uint8_t cmd, std::vector<uint8_t> data) {
  IPMIMsg request = LanRequest(cmd, std::move(data));
  uint8_t response[kIpmiMaxDataLen] = {};
  uint8_t length = 0xEE;
  const uint8_t cc = handler(&request, &length, response);
  return {cc, std::vector<uint8_t>(response, response + length)};
}

class PayloadCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    AccessRecorder::Instance().Reset();
    AccessRecorder::Instance().codes = {0x10A, 0x10B, 0x10C, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x112, 0x113};
    EnableChannel(kSecondLanChannel);
  }
  std::vector<AccessCall>& Calls() { return AccessRecorder::Instance().calls; }
};

TEST(PayloadNumber, DefinedTypesAreSortedIntoTheirClasses) {
  struct Case {
    uint8_t type;
    uint32_t expected;
  };
  const Case cases[] = {{0x00, 2},    {0x01, 2},    {0x02, 1},    {0x10, 1},    {0x15, 1},    {0x20, 1},   {0x27, 1},
                        {0x03, 0xFF}, {0x0F, 0xFF}, {0x16, 0xFF}, {0x1F, 0xFF}, {0x28, 0xFF}, {0xFF, 0xFF}};
  for (const Case& c : cases) EXPECT_EQ(PayloadNumberAffirm(c.type), c.expected) << "type " << int{c.type};
}

// Requests refused before any data access is asked.
TEST_F(PayloadCommands, RefusedRequestsNeverReachDataAccess) {
  struct Case {
    const char* what;
    CmdHandler handler;
    uint8_t cmd;
    std::vector<uint8_t> data;
    uint8_t cc;
  };
  const Case cases[] = {
      {"activate OEM explicit", CmdActivatePayload, 0x48, {0x02, 1, 0, 0, 0, 0}, 0x81},
      {"activate undefined type", CmdActivatePayload, 0x48, {0x03, 1, 0, 0, 0, 0}, 0xCC},
      {"activate IPMI", CmdActivatePayload, 0x48, {0x00, 1, 0, 0, 0, 0}, 0xCC},
      {"activate instance 16", CmdActivatePayload, 0x48, {0x01, 16, 0, 0, 0, 0}, 0xCC},
      {"activate instance 0", CmdActivatePayload, 0x48, {0x01, 0, 0, 0, 0, 0}, 0xCC},
      {"activate test mode", CmdActivatePayload, 0x48, {0x01, 1, 0x01, 0, 0, 0}, 0xCC},
      {"activate shared alert 11b", CmdActivatePayload, 0x48, {0x01, 1, 0x0C, 0, 0, 0}, 0xCC},
      {"activate aux byte 3", CmdActivatePayload, 0x48, {0x01, 1, 0, 1, 0, 0}, 0xCC},
      // The DCMI table admits any length for Activate Payload: the handler itself wants six bytes.
      {"activate with five bytes", CmdActivatePayload, 0x48, {0x01, 1, 0, 0, 0}, 0xC7},
      {"activate with seven bytes", CmdActivatePayload, 0x48, {0x01, 1, 0, 0, 0, 0, 0}, 0xC7},
      {"deactivate OEM explicit", CmdDeactivatePayload, 0x49, {0x02, 1, 0, 0, 0, 0}, 0x81},
      {"suspend operation 4", CmdSuspendResumePayloadEncryption, 0x55, {0x01, 1, 0x04}, 0xCC},
      {"suspend undefined type", CmdSuspendResumePayloadEncryption, 0x55, {0x05, 1, 0}, 0xCC},
      {"instance info of IPMI", CmdGetPayloadInstanceInfo, 0x4B, {0x00, 1}, 0xCC},
      {"set access operation 10b", CmdSetUserPayloadAccess, 0x4C, {0x01, 0x83, 0x02, 0, 0, 0}, 0xCC},
      {"set access SOL and bit 0", CmdSetUserPayloadAccess, 0x4C, {0x01, 0x03, 0x03, 0, 0, 0}, 0xCC},
      {"set access user 0", CmdSetUserPayloadAccess, 0x4C, {0x01, 0x00, 0x02, 0, 0, 0}, 0xCC},
      {"set access reserved byte", CmdSetUserPayloadAccess, 0x4C, {0x01, 0x03, 0x02, 0, 0, 1}, 0xCC},
      {"get access user 0", CmdGetUserPayloadAccess, 0x4D, {0x01, 0x00}, 0xCC},
      {"get access operation bits", CmdGetUserPayloadAccess, 0x4D, {0x01, 0x43}, 0xCC},
      {"support with reserved bits", CmdGetChannelPayloadSupport, 0x4E, {0x11}, 0xCC},
      {"support of no channel", CmdGetChannelPayloadSupport, 0x4E, {0x07}, 0xCC},
      {"version of undefined type", CmdGetChannelPayloadVersion, 0x4F, {0x01, 0x16}, 0xCC},
      {"OEM info of undefined type", CmdGetChannelOEMPayloadInfo, 0x50, {0x01, 0x30, 0, 0, 0, 0, 0}, 0xCC},
  };
  for (const Case& c : cases) {
    Calls().clear();
    EXPECT_EQ(Ask(c.handler, c.cmd, c.data).cc, c.cc) << c.what;
    EXPECT_TRUE(Calls().empty()) << c.what;
  }
}

TEST_F(PayloadCommands, ActivateSolPassesEncryptionAndAuthenticationAndPacksTheAnswer) {
  AccessRecorder::Instance().response = {0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0x00, 0x34,
                                         0x12, 0x78, 0x56, 0x6F, 0x02, 0x00, 0x00};
  const Answer answer = Ask(CmdActivatePayload, 0x48, {0x01, 1, 0xC0, 0, 0, 0});
  ASSERT_EQ(answer.cc, 0x00);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].code, 0x10A);
  EXPECT_EQ(Calls()[0].channelId, kLanChannel);
  // Requester's handle, type, instance, privilege, the four auxiliary bytes.
  const std::vector<uint8_t> record(Calls()[0].request.begin(), Calls()[0].request.begin() + 8);
  EXPECT_EQ(record, (std::vector<uint8_t>{0x11, 0x01, 0x01, 0x04, 0xC0, 0, 0, 0}));
  EXPECT_EQ(answer.data, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0x34, 0x12, 0x78, 0x56, 0x6F, 0x02, 0, 0}));
}

TEST_F(PayloadCommands, TypeZeroIsAcceptedWhereTheCommandAllowsIt) {
  AccessRecorder::Instance().response = {0x00, 0x01, 0x01, 0x00};
  EXPECT_EQ(Ask(CmdSuspendResumePayloadEncryption, 0x55, {0x00, 1, 0}).cc, 0x00);
  const Answer status = Ask(CmdGetPayloadActivationStatus, 0x4A, {0x00});
  EXPECT_EQ(status.cc, 0x00);
  EXPECT_EQ(status.data, (std::vector<uint8_t>{0x01, 0x01, 0x00}));
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].code, 0x10C);
  EXPECT_EQ(Calls()[1].code, 0x10D);
}

TEST_F(PayloadCommands, SetUserPayloadAccessPacksOperationAndUser) {
  EXPECT_EQ(Ask(CmdSetUserPayloadAccess, 0x4C, {0x0E, 0x43, 0x02, 0x00, 0x05, 0x00}).cc, 0x00);
  ASSERT_EQ(Calls().size(), 1u);
  const std::vector<uint8_t> record(Calls()[0].request.begin(), Calls()[0].request.begin() + 7);
  // Channel 0Eh is the requester's; operation 01b disables; user 3.
  EXPECT_EQ(record, (std::vector<uint8_t>{kLanChannel, 0x00, 0x03, 0x02, 0x00, 0x05, 0x00}));
}

TEST_F(PayloadCommands, ChannelAddressedCommandsRefuseADisabledChannel) {
  DisableChannel(kSecondLanChannel);
  EXPECT_EQ(Ask(CmdGetChannelPayloadSupport, 0x4E, {0x02}).cc, 0xCC);
  EXPECT_EQ(Ask(CmdGetUserPayloadAccess, 0x4D, {0x02, 0x02}).cc, 0xCC);
  EXPECT_TRUE(Calls().empty());
  EnableChannel(kSecondLanChannel);
  EXPECT_EQ(Ask(CmdGetChannelPayloadSupport, 0x4E, {0x02}).cc, 0x00);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].channelId, kSecondLanChannel);
}

TEST_F(PayloadCommands, DataAccessResultsMapToCompletionCodes) {
  struct Case {
    uint32_t result;
    uint8_t recordCode;
    uint8_t cc;
  };
  const Case cases[] = {{0, 0x00, 0x00}, {0, 0x80, 0x80}, {8, 0x00, 0xC0}, {7, 0x00, 0xCC}, {3, 0x00, 0xFF}};
  for (const Case& c : cases) {
    AccessRecorder::Instance().result = c.result;
    AccessRecorder::Instance().response = {c.recordCode, 0x10};
    const Answer answer = Ask(CmdGetChannelPayloadVersion, 0x4F, {0x01, 0x01});
    EXPECT_EQ(answer.cc, c.cc) << "result " << c.result;
    // A refusal carries no data.
    EXPECT_EQ(answer.data.size(), c.cc == 0 ? 1u : 0u) << "result " << c.result;
  }
}

}  // namespace
