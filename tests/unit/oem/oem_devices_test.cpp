// The OEM device and firmware-update commands: LEDs and their flash timers, the fan, the firmware-update guard
// and fixed answers, the session-less channel privilege checks, the OEM I2C write-read and the event
// auxiliary test answer.
#include "oem/oem_devices.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/drivers.h"
#include "ipmistack/hal.h"
#include "oem_fixture.h"
#include "support/memory_nvram.h"
#include "support/test_device_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The memory NVRAM the storage serves from, four discrete lines and a fan.
class OemDevicesTest : public ::testing::Test {
 protected:
  static DeviceTableEntry Line(uint32_t line) { return {0, 0, line, {.discrete = &G_sBoardGPIOIOAPI}}; }
  static uint8_t Output(uint8_t line) {
    uint8_t value = 0xEE;
    EXPECT_EQ(RawDiscreteRead(line, 0, 0, &value), 0u);
    return value;
  }
  TestDeviceTable table_{{DeviceClass::kNVRAMType3, {MemoryNvramRow(255)}},
                         {DeviceClass::kFan, {{0, 0, 0, {.fan = &G_sBoardFanIOAPI}}}},
                         {DeviceClass::kDiscrete, {Line(0), Line(1), Line(2), Line(3)}}};
};

TEST_F(OemDevicesTest, LEDsSwitchTheirOutputsAndRefuseUnknownCodes) {
  ASSERT_EQ(LEDInit(), 0);
  for (uint8_t line = 0; line < 4; ++line) EXPECT_EQ(Output(line), 0) << "off after the start";
  EXPECT_EQ(Call(CmdDeviceLEDOnOff, {3}).code, kCcOk);
  EXPECT_EQ(Output(1), 1);
  EXPECT_EQ(Call(CmdDeviceLEDOnOff, {5}).code, kCcOk);
  EXPECT_EQ(Output(2), 1);
  EXPECT_EQ(Call(CmdDeviceLEDOnOff, {2}).code, kCcOk);
  EXPECT_EQ(Output(1), 0);
  EXPECT_EQ(Call(CmdDeviceLEDOnOff, {6}).code, kCcReqDataTruncated);
  EXPECT_EQ(Call(CmdDeviceLEDFlash, {3, 5}).code, kCcReqDataTruncated);
}

// A stopped flash leaves no handle behind, so stopping again touches no deleted timer.
TEST_F(OemDevicesTest, FlashTimersAreMadeStoppedAndStoppedAgain) {
  ASSERT_EQ(LEDInit(), 0);
  ASSERT_EQ(Call(CmdDeviceLEDFlash, {1, 5}).code, kCcOk);
  EXPECT_NE(G_FlashVEK2Timer, nullptr);
  ASSERT_EQ(Call(CmdDeviceLEDFlash, {1, 5}).code, kCcOk) << "a new period replaces the running timer";
  ASSERT_EQ(Call(CmdDeviceLEDFlash, {1, 0xFF}).code, kCcOk);
  EXPECT_EQ(G_FlashVEK2Timer, nullptr);
  EXPECT_EQ(Call(CmdDeviceLEDFlash, {1, 0xFF}).code, kCcOk);
  EXPECT_EQ(G_FlashVEK2Timer, nullptr);

  const uint8_t before = Output(1);
  DeviceVEK2LEDFlashTimer(0);
  EXPECT_NE(Output(1), before) << "each expiry toggles the LED";
  EXPECT_EQ(Output(1), G_u8VEK2LEDFlashStat);
  DeviceVEK2LEDFlashTimer(0);
  EXPECT_EQ(Output(1), before);
}

TEST_F(OemDevicesTest, FanSpeedGoesToFanZero) {
  EXPECT_EQ(FanInit(), 0);
  EXPECT_EQ(Call(CmdSetFanSpeed, {0x40}).code, kCcOk);
  uint8_t duty = 0;
  ASSERT_EQ(RawFanCtrlRead(0, 0, 0, &duty), 0u);
  EXPECT_EQ(duty, 0x40);
}

TEST(OemFirmware, AWrongGuardStopsNothingAndTheUpdateCommandsAnswerFixed) {
  Bytes wrong(std::begin(kFirmwareUpdateGuard), std::end(kFirmwareUpdateGuard));
  wrong[7] ^= 1;
  IPMIMsg request{};
  request.CmdDataLen = 8;
  std::copy(wrong.begin(), wrong.end(), request.CmdData);
  uint8_t length = 0xEE;
  uint8_t response[kIpmiMsgDataBytes] = {};
  EXPECT_EQ(CmdFirmwareUpdate(&request, &length, response), kCcInvalidDataField);
  EXPECT_EQ(length, 0);
  for (CmdHandler fixed : {CmdFirmwareUpdatePhase1, CmdFirmwareUpdatePhase2, CmdFirmwareUpdatePhase3,
                           CmdGetFirmwareUpdateStatus, CmdGetFirmwareVersion, CmdSetFWImageStatus}) {
    const Answer answer = Call(fixed, {1, 2});
    EXPECT_EQ(answer.code, kCcUnspecified);
    EXPECT_TRUE(answer.data.empty());
  }
}

TEST(OemSessionLess, RequestsAreCheckedBeforeTheChannelIsAsked) {
  struct Case {
    CmdHandler handler;
    std::initializer_list<uint8_t> data;
    uint8_t code;
  };
  const Case cases[] = {
      {CmdSetSessionLessChannelPrivilege, {0x01, 0x06}, kCcInvalidDataField},  // privilege above OEM
      {CmdSetSessionLessChannelPrivilege, {0x01, 0x00}, kCcInvalidDataField},
      {CmdSetSessionLessChannelPrivilege, {0x05, 0x04}, kCcInvalidDataField},  // no channel 5
      {CmdSetSessionLessChannelPrivilege, {0x11, 0x04}, kCcInvalidDataField},
      {CmdSetSessionLessChannelPrivilege, {0x01, 0x14}, kCcInvalidDataField},
      {CmdSetSessionLessChannelPrivilege, {0x01}, kCcReqDataLenInvalid},
      {CmdGetSessionLessChannelPrivilege, {0x15}, kCcInvalidDataField},
      {CmdGetSessionLessChannelPrivilege, {0x05}, kCcInvalidDataField},
      {CmdGetSessionLessChannelPrivilege, {0x01, 0x00}, kCcReqDataLenInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.handler, c.data).code, c.code) << int(*c.data.begin());
}

// The board's bus 0 carries an EEPROM at A0h whose first written byte is the address pointer.
TEST(OemMasterWriteRead, WritesReadsAndRefusesWhatDoesNotFit) {
  ASSERT_EQ(Call(CmdOEMMasterWriteRead, {0, 0xA0, 0, 0x10, 0x55, 0x66}).code, kCcOk);
  const Answer read = Call(CmdOEMMasterWriteRead, {0, 0xA0, 2, 0x10});
  EXPECT_EQ(read.code, kCcOk);
  EXPECT_EQ(read.data, (Bytes{0x55, 0x66}));
  const Answer pureRead = Call(CmdOEMMasterWriteRead, {0, 0xA0, 4});
  EXPECT_EQ(pureRead.code, kCcOk);
  EXPECT_EQ(pureRead.data.size(), 4u) << "three bytes: a read with no write";

  EXPECT_EQ(Call(CmdOEMMasterWriteRead, {0, 0xA0}).code, kCcReqDataLenExceeded);
  IPMIMsg tooLong{};
  tooLong.CmdDataLen = 35;
  uint8_t length = 0;
  uint8_t response[kIpmiMsgDataBytes] = {};
  EXPECT_EQ(CmdOEMMasterWriteRead(&tooLong, &length, response), kCcReqDataLenExceeded);
  // The answer must fit behind the completion code: 244 bytes at most.
  EXPECT_EQ(Call(CmdOEMMasterWriteRead, {0, 0xA0, 245}).code, kCcReqDataLenInvalid);
  EXPECT_EQ(Call(CmdOEMMasterWriteRead, {0, 0xA0, 244}).code, kCcOk);
  EXPECT_NE(Call(CmdOEMMasterWriteRead, {1, 0xA0, 1}).code, kCcOk) << "nothing answers on bus 1";
}

TEST(OemEventAux, CopiesTheTestTextFromTheOffset) {
  const std::string text = "Note: It is a fake auxiliary data for test only!!";
  const Answer tail = Call(CmdOEMGetEventAuxInfo, {0xD9, 0x7E, 0x00, 0, 0, 0, 0, 40, 0, 20});
  ASSERT_EQ(tail.code, kCcOk);
  Bytes expected = {0xD9, 0x7E, 0x00, 1, 0, 0};
  expected.insert(expected.end(), text.begin() + 40, text.end());
  EXPECT_EQ(tail.data, expected) << "9 bytes copied, the end reached, none left";

  const Answer head = Call(CmdOEMGetEventAuxInfo, {0xD9, 0x7E, 0x00, 0, 0, 0, 0, 0, 0, 5});
  ASSERT_EQ(head.code, kCcOk);
  expected = {0xD9, 0x7E, 0x00, 0, 44, 0};
  expected.insert(expected.end(), text.begin(), text.begin() + 5);
  EXPECT_EQ(head.data, expected);

  EXPECT_EQ(Call(CmdOEMGetEventAuxInfo, {0xD9, 0x7E, 0x00, 0, 0, 0, 0, 49, 0, 1}).code, kCcInvalidDataField);
  EXPECT_EQ(Call(CmdOEMGetEventAuxInfo, {0xD9, 0x7E, 0x01, 0, 0, 0, 0, 0, 0, 1}).code, kCcInvalidCommand);
}

}  // namespace
