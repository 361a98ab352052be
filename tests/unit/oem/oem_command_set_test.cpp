// The OEM command set: its dispatcher's rules and every sub-command's answers and refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/services.h"
#include "dispatch/command_tables.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "oem/node_manager.h"
#include "oem/oem_commands.h"
#include "oem_fixture.h"
#include "power/power_limit.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
  const char* what;
  uint16_t subCommand;
  std::initializer_list<uint8_t> data;
  uint8_t code;
  std::optional<Bytes> answer;  // after the prefix; none: the completion code alone
  uint8_t privilege = kPrivAdministrator;
};

void Check(const Case& c) {
  const Answer answer = AskOem(c.subCommand, c.data, c.privilege);
  EXPECT_EQ(answer.code, c.code) << c.what;
  if (!c.answer) {
    EXPECT_TRUE(answer.data.empty()) << c.what << ": the completion code alone";
    return;
  }
  EXPECT_EQ(AfterPrefix(answer, c.subCommand), *c.answer) << c.what;
}

TEST(OemDispatcher, RefusesForeignNumbersUnknownSubCommandsPrivilegeAndLength) {
  EXPECT_EQ(AskOem(0x0601, {}, kPrivAdministrator, {0xD9, 0x7E, 0x01}).code, kCcInvalidDataField);
  EXPECT_EQ(AskOem(0x0601, {}, kPrivAdministrator, {0xD8, 0x7E, 0x00}).code, kCcInvalidDataField);
  const Case cases[] = {
      {"unknown sub-command", 0x0602, {}, kCcInvalidDataField, std::nullopt},
      {"reset at user privilege", 0x0A01, {6, 0, 0, 0}, kCcInsufficientPrivilege, std::nullopt, kPrivUser},
      {"firmware information at user privilege", 0x0601, {}, kCcOk, Bytes{0x02}, kPrivUser},
      {"exact length broken", 0x0600, {0, 0}, kCcReqDataLenInvalid, std::nullopt},
      {"minimum length broken", 0x0C09, {1}, kCcReqDataLenInvalid, std::nullopt},
      {"privilege is checked before length", 0x0641, {}, kCcInsufficientPrivilege, std::nullopt, kPrivUser},
  };
  for (const Case& c : cases) Check(c);
  IPMIMsg shortRequest{};
  shortRequest.CmdDataLen = 4;
  uint8_t length = 0xEE;
  uint8_t response[kIpmiMsgDataBytes] = {};
  EXPECT_EQ(CmdVEKOEMCmdHandler(&shortRequest, &length, response), kCcInvalidDataField);
  EXPECT_EQ(length, 0);
}

TEST(OemController, FirmwareInformationAddressAndModes) {
  const uint8_t* info = nullptr;
  uint8_t size = 0;
  RawMgtCtlrGetFWInfo(&info, &size);
  ASSERT_EQ(size, 62);
  const Bytes item7 = [&] {
    Bytes b{7};
    b.insert(b.end(), info + 38, info + 50);
    return b;
  }();
  const Bytes item9 = {9, info[58], info[59]};
  const Case cases[] = {
      {"item 0", 0x0600, {0}, kCcOk, Bytes{0, info[0], info[1]}},
      {"item 7", 0x0600, {7}, kCcOk, item7},
      {"item 9, the last", 0x0600, {9}, kCcOk, item9},
      {"item 10", 0x0600, {10}, kCcParameterOutOfRange, std::nullopt},
      {"odd slave address", 0x0641, {0x21}, kCcParameterOutOfRange, std::nullopt},
      {"DCMI mode", 0x0644, {}, kCcOk, Bytes{static_cast<uint8_t>(G_u32DcmiInitMode)}},
      {"pass-through mode", 0x0650, {}, kCcOk, Bytes{static_cast<uint8_t>(NMPTCheckEnable() != 0 ? 1 : 0)}},
      {"set total shared LOMs", 0x0C07, {1}, kCcInvalidCommand, Bytes{}},
      {"channel number of an unknown kind", 0x0C08, {3}, kCcInvalidDataField, std::nullopt},
      {"channel number of the serial kind", 0x0C08, {2}, kCcOk, Bytes{0x02}},
      {"channel number of the first LAN channel", 0x0C08, {1}, kCcOk, Bytes{0x01}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(OemController, SlaveAddressIsStoredAndAnswered) {
  const uint8_t before = GetControllerAddress();
  ASSERT_EQ(AskOem(0x0641, {0x22}).code, kCcOk);
  EXPECT_EQ(AfterPrefix(AskOem(0x0642, {}), 0x0642), Bytes{0x22});
  ASSERT_EQ(AskOem(0x0641, {before}).code, kCcOk);
}

TEST(OemController, DynamicMemoryIsTheSumOfTheRowsEachRoundedToWords) {
  uint32_t total = 0;
  for (uint8_t row = 0; G_aCalcMemSizeFunctionTable[row] != nullptr; ++row) {
    total += (G_aCalcMemSizeFunctionTable[row](row) + 3u) & ~3u;
  }
  const Bytes expected = {static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                          static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
  EXPECT_EQ(AfterPrefix(AskOem(0x1001, {}), 0x1001), expected);
  EXPECT_EQ(total % 4, 0u);
}

// The power-limit functions are not started here: only the checks the sub-commands make before calling them.
TEST(OemPower, RequestChecksComeFirst) {
  const uint32_t savedMode = G_u32DcmiInitMode;
  G_u32DcmiInitMode = kDcmiModeOff;
  const Case offCases[] = {
      {"rolling average outside DCMI", 0x0647, {2, 3, 0, 0}, kCcInvalidDataField, std::nullopt},
      {"reserved bytes of a reading", 0x0647, {1, 0, 0, 1}, kCcInvalidDataField, std::nullopt},
      {"get limit with data", 0x0648, {0, 0, 1, 0}, kCcInvalidDataField, std::nullopt},
      {"activation byte 2", 0x0646, {2}, kCcInvalidDataField, std::nullopt},
      {"action 0", 0x0649, {0, 0x10, 0, 0, 0, 0, 0, 0, 0, 1, 0}, kCcInvalidDataField, std::nullopt},
      {"action 18", 0x0649, {18, 0x10, 0, 0, 0, 0, 0, 0, 0, 1, 0}, kCcInvalidDataField, std::nullopt},
      {"reserved bytes of a set", 0x0649, {1, 0x10, 0, 0, 0, 0, 0, 1, 0, 1, 0}, kCcInvalidDataField, std::nullopt},
  };
  for (const Case& c : offCases) Check(c);
  G_u32DcmiInitMode = kDcmiModeAfterStandard;
  EXPECT_EQ(AskOem(0x0647, {2, 5, 0, 0}).code, kCcInvalidDataField) << "attribute above 4";
  G_u32DcmiInitMode = savedMode;
}

// Activating the default record, never set and at 0 W, would power the host off at the next sample.
TEST(OemPower, ActivatingTheNeverSetZeroWattRecordIsRefused) {
  ASSERT_EQ(SPMRIsPowerLimitSet(), 0u);
  G_PowerLimitData.limitWatts = 0;
  EXPECT_EQ(AskOem(0x0646, {1}).code, kCcNotSupportedInPresentState);
  EXPECT_EQ(G_PowerLimitData.activation, 0);
  EXPECT_EQ(AskOem(0x0648, {0, 0, 0, 0}).code, 0x80) << "no limit set";
}

TEST(OemSensors, PowerSupplyAndSensorTestRefusals) {
  const auto count = static_cast<uint8_t>(RawPSUGetNumber());
  const Case cases[] = {
      {"power supply count", 0x0441, {0xFF}, kCcOk, Bytes{count}},
      {"power supply beyond the count", 0x0441, {count}, kCcInvalidDataField, std::nullopt},
      {"sensor test, unknown operation", 0x0440, {3}, kCcInvalidDataField, std::nullopt},
      {"enter test mode with extra data", 0x0440, {0, 1}, kCcReqDataLenInvalid, std::nullopt},
      {"set reading without a reading byte", 0x0440, {1, 5}, kCcReqDataLenInvalid, std::nullopt},
      {"set reading with five bytes", 0x0440, {1, 5, 1, 2, 3, 4, 5}, kCcReqDataLenInvalid, std::nullopt},
      {"set reading of an unknown sensor", 0x0440, {1, 0xEE, 1}, kCcNotPresent, std::nullopt},
      {"present sensor of an empty slot", 0x0455, {0xFE}, kCcOk, Bytes{0xFF}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(OemNetwork, FrameworkFunctionsThatAreNotThereFailAtOnce) {
  const Case cases[] = {
      {"get teaming mode", 0x0C02, {}, kCcUnspecified, std::nullopt},
      {"set teaming mode", 0x0C01, {1}, kCcUnspecified, std::nullopt},
      {"teaming mode 5", 0x0C01, {5}, kCcInvalidDataField, std::nullopt},
      {"shared LOMs", 0x0C06, {}, kCcOk, Bytes{0xFF}},
  };
  for (const Case& c : cases) Check(c);
}

// The alert destination handlers offered to the host answer in the same form as the table's rows: a refusal
// must not send the host's dispatcher on to frame a prefix around it.
TEST(OemNetwork, IPv6AlertDestinationRefusalsAreTheCompletionCodeAlone) {
  IPMIMsg request{};
  const uint8_t pastLastDestination[] = {5, 0, 0};
  const uint8_t pastLastDestinationToRead[] = {5, 0};
  uint8_t length = 0;
  uint8_t response[kIpmiMsgDataBytes] = {};
  uint8_t code = 0xFF;
  EXPECT_FALSE(CmdSetIPv6AlertDestAddress(&request, 3, pastLastDestination, &length, response, &code));
  EXPECT_EQ(code, kCcInvalidDataField);
  EXPECT_FALSE(CmdGetIPv6AlertDestAddress(&request, 2, pastLastDestinationToRead, &length, response, &code));
  EXPECT_EQ(code, kCcInvalidDataField);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(CmdGetIPv6AlertMaxDestination(&request, 0, nullptr, &length, response, &code));
  EXPECT_EQ(code, kCcOk);
  EXPECT_EQ(length, 1);
}

TEST(OemReset, ReservedBytesAreRefused) {
  Check({"option bytes 2-3 not zero", 0x0A01, {0, 0, 0, 1}, kCcInvalidDataField, std::nullopt});
}

}  // namespace
