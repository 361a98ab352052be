// The PEF command handlers' own rules: PEF not ready, capabilities, Alert Immediate's checks before its body,
// and PET Acknowledge when nothing waits for it.
#include "pef/pef_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "ipmistack/command.h"
#include "ipmistack/pef.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "pef_commands_fixture.h"

namespace {

using PEFCommands = PEFCommandsTest;

constexpr uint8_t kAlertGetStatus = 0x40;

TEST_F(PEFCommands, EveryCommandRefusesWhilePEFIsNotReady) {
  const struct {
    const char* what;
    CmdHandler handler;
    std::vector<uint8_t> request;
  } cases[] = {
      {"capabilities", CmdPEFCGetCapabilities, {}},
      {"arm", CmdPEFCArmPostponeTimer, {0xFF}},
      {"set", CmdPEFCSetConfigurationParameters, {3, 1}},
      {"get", CmdPEFCGetConfigurationParameters, {3, 0, 0}},
      {"set last ID", CmdPEFCSetLastProcessedEventID, {0, 0xFF, 0xFF}},
      {"get last ID", CmdPEFCGetLastProcessedEventID, {}},
      {"alert immediate", CmdPEFCAlertImmediate, {kLanChannel, kAlertGetStatus, 0}},
      {"PET acknowledge", CmdPETCAcknowledge, std::vector<uint8_t>(12, 0)},
  };
  G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagReady);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Call(c.handler, c.request);
    EXPECT_EQ(a.code, kCcInvalidCommand);
    EXPECT_TRUE(a.data.empty());
  }
  G_u8PEFFlags |= kPEFFlagReady;
  EXPECT_EQ(Call(CmdPEFCGetConfigurationParameters, {3, 0, 0}).code, kCcOk);
}

TEST_F(PEFCommands, CapabilitiesNameVersionActionsAndFilterCount) {
  const Answer a = Call(CmdPEFCGetCapabilities, {});
  ASSERT_EQ(a.code, kCcOk);
  EXPECT_EQ(a.data, (std::vector<uint8_t>{0x51, PEFGetSupportAction(), 40}));
}

TEST_F(PEFCommands, AlertImmediateChecksBeforeItsBody) {
  const struct {
    const char* what;
    std::vector<uint8_t> request;
    uint8_t code;
  } cases[] = {
      {"four bytes", {kLanChannel, kAlertGetStatus, 0, 0}, kCcReqDataLenInvalid},
      {"event message revision 5",
       {kLanChannel, 0x01, 0, 0x20, 0x05, 0x01, 0x01, 0x01, 0x01, 0xFF, 0xFF},
       kCcInvalidDataField},
      {"not a LAN channel", {kSerialChannel, kAlertGetStatus, 0}, kCcInvalidDataField},
      {"no such channel", {0x07, kAlertGetStatus, 0}, kCcInvalidDataField},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(CmdPEFCAlertImmediate, c.request).code, c.code);
  }
  // The request comes in on LAN channel 1, so 0Eh names it.
  const Answer status = Call(CmdPEFCAlertImmediate, {0x0E, kAlertGetStatus, 0});
  EXPECT_EQ(status.code, kCcOk);
  EXPECT_EQ(status.data, std::vector<uint8_t>{G_u8AlertStatus.load()});
}

TEST_F(PEFCommands, AcknowledgementNobodyWaitsForIsNotPresent) {
  G_u8AlertStatus = kAlertStatusNone;
  const std::vector<uint8_t> key{0x01, 0x00, 0x10, 0x20, 0x30, 0x40, 0x20, 0x20, 0x01, 0x01, 0xFF, 0xFF};
  EXPECT_EQ(Call(CmdPETCAcknowledge, key).code, kCcNotPresent);
  EXPECT_EQ(PEFCAlertImmediateAcknowledgeImp(key.data()), kCcNotPresent);
  EXPECT_EQ(PEFCAlertImmediateAcknowledgeImp(nullptr), kCcNotPresent);
  EXPECT_EQ(G_u8AlertStatus, kAlertStatusNone);
}

}  // namespace

namespace {

// The fixture's device table has no SDR device, so every sensor keeps the defaults.
TEST_F(PEFCommands, EntityOfASensorWithoutSDRIsTheDefault) {
  uint8_t entity = 0, instance = 0;
  EXPECT_EQ(PETGetEntityInfo(0x30, 0x18, 0x02, &entity, &instance), 0u);
  EXPECT_EQ(entity, 0x18);
  EXPECT_EQ(instance, 0x02);
  EXPECT_EQ(PETGetEntityInfo(0x30, 0x18, 0x02, nullptr, &instance), 1u);
}

}  // namespace
