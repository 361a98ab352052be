// Set and Get Event Receiver and Platform Event as a requester reaches them: the receiver's address rules,
// the two request layouts and who may use which, and the generator ID each channel gets.
#include "event/event_commands.h"

#include <gtest/gtest.h>

#include "dispatch/command_tables.h"
#include "event_fixture.h"
#include "ipmistack/command.h"
#include "support/request_message.h"

namespace {

struct Answer {
  uint8_t code;
  std::vector<uint8_t> data;
};

Answer Call(CmdHandler handler, IPMIMsg request) {
  uint8_t data[256] = {};
  uint8_t length = 0xEE;
  const uint8_t code = handler(&request, &length, data);
  return {code, {data, data + length}};
}

IPMIMsg From(uint8_t channelId, std::initializer_list<uint8_t> data, uint8_t cmd = 0x02) {
  return RequestFrom(static_cast<uint8_t>(channelId << 4), kPrivAdministrator, kNetFnSensorEvent, cmd, data);
}

using EventCommands = EventTest;

TEST_F(EventCommands, SetEventReceiverRefusesReservedBitsAndSoftwareIDs) {
  G_u8EventReceiverID = 0x20;
  for (const IPMIMsg& request : {From(kKcsChannel, {0x21, 0x00}, 0x00), From(kKcsChannel, {0x22, 0x04}, 0x00)}) {
    EXPECT_EQ(Call(CmdSetEventReceiver, request).code, kCcInvalidDataField);
  }
  EXPECT_EQ(G_u8EventReceiverID, 0x20);
}

TEST_F(EventCommands, DisablingKeepsTheAddressAndANewAddressReenables) {
  ASSERT_EQ(Call(CmdSetEventReceiver, From(kKcsChannel, {0x40, 0x02}, 0x00)).code, kCcOk);
  ASSERT_EQ(Call(CmdSetEventReceiver, From(kKcsChannel, {0xFF, 0x00}, 0x00)).code, kCcOk);
  Answer got = Call(CmdGetEventReceiver, From(kKcsChannel, {}, 0x01));
  EXPECT_EQ(got.code, kCcOk);
  EXPECT_EQ(got.data, (std::vector<uint8_t>{0xFF, 0x02}));
  EXPECT_EQ(G_u8EventReceiverID, 0x40);

  ASSERT_EQ(Call(CmdSetEventReceiver, From(kKcsChannel, {0x20, 0x00}, 0x00)).code, kCcOk);
  got = Call(CmdGetEventReceiver, From(kKcsChannel, {}, 0x01));
  EXPECT_EQ(got.data, (std::vector<uint8_t>{0x20, 0x00}));
  EXPECT_EQ(G_u8DisableEventGen, 0);
}

TEST_F(EventCommands, EachChannelLogsItsOwnGeneratorID) {
  struct Case {
    const char* name;
    IPMIMsg request;
    uint16_t generator;
  };
  IPMIMsg ipmb = From(kIpmbChannel, {0x04, 0x01, 0x30, 0x01, 0x55, 0x66, 0x77});
  ipmb.RqA = 0x82;
  ipmb.RqSeqLUN = 0x04 | 0x02;
  const Case cases[] = {
      {"LAN", From(kLanChannel, {0x04, 0x01, 0x30, 0x01, 0x55, 0x66, 0x77}), 0x8110},
      {"serial", From(kSerialChannel, {0x03, 0x01, 0x30, 0x01, 0x55, 0x66, 0x77}), 0x8F20},
      {"IPMB", ipmb, 0x8202},
      {"system interface", From(kKcsChannel, {0x41, 0x04, 0x01, 0x30, 0x01, 0x55, 0x66, 0x77}), 0x4100},
  };
  for (const Case& c : cases) {
    RestartSEL();
    EXPECT_EQ(Call(CmdPlatformEvent, c.request).code, kCcOk) << c.name;
    const std::vector<SELRecord> stored = SELRecords();
    ASSERT_EQ(stored.size(), 1u) << c.name;
    EXPECT_EQ(SELGeneratorID(stored[0]), c.generator) << c.name;
    EXPECT_EQ(stored[0].au8EventData[2], 0x77) << c.name;
  }
}

TEST_F(EventCommands, PlatformEventLayoutsBelongToTheirChannels) {
  struct Case {
    const char* name;
    IPMIMsg request;
    uint8_t code;
    std::vector<uint8_t> eventData;  // as logged, when logged
  };
  const Case cases[] = {
      {"LAN, five bytes", From(kLanChannel, {0x04, 0x01, 0x30, 0x01, 0x55}), kCcOk, {0x55, 0xFF, 0xFF}},
      {"LAN, six bytes", From(kLanChannel, {0x04, 0x01, 0x30, 0x01, 0x55, 0x66}), kCcOk, {0x55, 0x66, 0xFF}},
      {"LAN, eight bytes",
       From(kLanChannel, {0x04, 0x01, 0x30, 0x01, 0x55, 0x66, 0x77, 0x88}),
       kCcReqDataLenInvalid,
       {}},
      {"LAN with a generator", From(kLanChannel, {0x41, 0x04, 0x01, 0x30, 0x01, 0x55}), kCcReqDataLenInvalid, {}},
      {"no revision anywhere", From(kLanChannel, {0x41, 0x05, 0x01, 0x30, 0x01, 0x55}), kCcReqDataLenInvalid, {}},
      {"system interface, six bytes",
       From(kKcsChannel, {0x41, 0x04, 0x01, 0x30, 0x01, 0x55}),
       kCcOk,
       {0x55, 0xFF, 0xFF}},
      {"system interface, nine bytes",
       From(kKcsChannel, {0x41, 0x04, 0x01, 0x30, 0x01, 0x55, 0x66, 0x77, 0x88}),
       kCcReqDataLenInvalid,
       {}},
      {"system interface without a generator",
       From(kKcsChannel, {0x04, 0x01, 0x30, 0x01, 0x55}),
       kCcReqDataLenInvalid,
       {}},
      {"software ID that looks like a revision",
       From(kKcsChannel, {0x03, 0x04, 0x01, 0x30, 0x01, 0x55}),
       kCcReqDataLenInvalid,
       {}},
      {"slave address as generator", From(kKcsChannel, {0x20, 0x04, 0x01, 0x30, 0x01, 0x55}), kCcInvalidDataField, {}},
  };
  for (const Case& c : cases) {
    RestartSEL();
    EXPECT_EQ(Call(CmdPlatformEvent, c.request).code, c.code) << c.name;
    const std::vector<SELRecord> stored = SELRecords();
    ASSERT_EQ(stored.size(), c.eventData.empty() ? 0u : 1u) << c.name;
    if (c.eventData.empty()) continue;
    const SELRecord& logged = stored[0];
    EXPECT_EQ(logged.u8SensorType, 0x01) << c.name;
    EXPECT_EQ(logged.u8SensorNum, 0x30) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(logged.au8EventData, logged.au8EventData + 3), c.eventData) << c.name;
  }
}

TEST_F(EventCommands, ReceiverClosedToChannelsStillTakesTheSystemInterface) {
  DisableEvRcv(kEvRcvDisableChannel);
  EXPECT_EQ(Call(CmdPlatformEvent, From(kLanChannel, {0x04, 0x01, 0x30, 0x01, 0x55})).code, kCcDestinationUnavailable);
  EXPECT_EQ(Call(CmdPlatformEvent, From(kIpmbChannel, {0x04, 0x01, 0x30, 0x01, 0x55})).code, kCcDestinationUnavailable);
  EXPECT_EQ(Call(CmdPlatformEvent, From(kKcsChannel, {0x41, 0x04, 0x01, 0x30, 0x01, 0x55})).code, kCcOk);
  EXPECT_EQ(SELRecords().size(), 1u);
}

TEST_F(EventCommands, RowsCarryTheirPrivilegeAndLengthRules) {
  struct Case {
    uint8_t cmd;
    CmdHandler handler;
    uint8_t privilege;
    uint8_t admitted, refused;
  };
  for (const Case& c :
       {Case{0x00, CmdSetEventReceiver, kPrivAdministrator, 2, 3}, Case{0x01, CmdGetEventReceiver, kPrivUser, 0, 1},
        Case{0x02, CmdPlatformEvent, kPrivOperator, 8, 4}}) {
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(kNetFnSensorEvent, c.cmd, &row), kCommandRowFound) << int{c.cmd};
    EXPECT_EQ(row.handler.request, c.handler);
    EXPECT_EQ(row.minPrivilege, c.privilege);
    EXPECT_TRUE(LengthRuleAdmits(row.lengthRule, c.admitted)) << int{c.cmd};
    EXPECT_FALSE(LengthRuleAdmits(row.lengthRule, c.refused)) << int{c.cmd};
  }
}

}  // namespace
