// The sensor commands over the board's sensor manager: their rows, their refusals before the manager is
// asked, and how the manager's answers are laid out.
#include "sensor/sensor_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "ipmistack/command.h"
#include "sensor_fixture.h"
#include "support/request_message.h"

namespace {

using Bytes = std::vector<uint8_t>;
struct Answer {
  uint8_t cc;
  Bytes data;
};

// Calls the handler directly, past the command table, so the row's length rule is not applied and
// a handler's own length check can be tested. The LUN goes into the low two bits beside the
// network function, and data is kept for a successful answer only.
Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data, uint8_t lun = 0) {
  IPMIMsg request = RequestMessage(kNetFnSensorEvent, 0x00, data);
  request.NetFnLUN = static_cast<uint8_t>(kNetFnSensorEvent << 2 | lun);
  // A handler that succeeds without setting the length would return 238 bytes, which no expected
  // layout matches.
  uint8_t length = 0xEE;
  uint8_t response[256] = {};
  const uint8_t cc = handler(&request, &length, response);
  return {cc, Bytes(response, response + (cc == kCcOk ? length : 0))};
}

// The rows are looked up in the default command table, without calling a handler. The two commands
// with a minimum length take optional mask bytes; their upper limit is checked in the handlers, as
// RequestRefusals shows.
TEST(SensorCommandRows, PrivilegeAndLengthOfEachCommand) {
  struct Row {
    uint8_t cmd;
    uint8_t privilege;
    uint8_t lengthRule;
  };
  const Row rows[] = {
      {0x24, kPrivOperator, ExactLength(4)}, {0x25, kPrivUser, ExactLength(2)},   {0x26, kPrivOperator, ExactLength(8)},
      {0x27, kPrivUser, ExactLength(1)},     {0x28, kPrivOperator, MinLength(2)}, {0x29, kPrivUser, ExactLength(1)},
      {0x2A, kPrivOperator, MinLength(2)},   {0x2B, kPrivUser, ExactLength(1)},   {0x2D, kPrivUser, ExactLength(1)},
      {0x2F, kPrivUser, ExactLength(1)},
  };
  for (const Row& expected : rows) {
    RequestHandleEntry row{};
    ASSERT_EQ(GetCommandDefaultHandleFunction(kNetFnSensorEvent, expected.cmd, &row), kCommandRowFound)
        << int{expected.cmd};
    EXPECT_EQ(row.minPrivilege, expected.privilege) << int{expected.cmd};
    EXPECT_EQ(row.lengthRule, expected.lengthRule) << int{expected.cmd};
  }
  // Neighbouring command numbers must have no row here, so adding one of them to the table means
  // changing this list too.
  RequestHandleEntry none{};
  for (const uint8_t cmd : {0x20, 0x21, 0x22, 0x2E}) {
    EXPECT_EQ(GetCommandDefaultHandleFunction(kNetFnSensorEvent, cmd, &none), kCommandRowNotFound) << int{cmd};
  }
}

using SensorCommands = SensorManagerFixture;

// Each request is well formed apart from the sensor number. A sensor the manager does not know
// gives kCcNotPresent, as 55h does in the next test, so the invalid-field code shows that FFh was
// stopped earlier.
TEST_F(SensorCommands, SensorFFhIsRefusedBeforeTheManagerIsAsked) {
  struct Form {
    const char* name;
    CmdHandler handler;
    // The list refers to an array that lives as long as the local table it is initialised in.
    // Copying a row into a longer-lived container would leave it pointing at dead elements.
    std::initializer_list<uint8_t> data;
  };
  const Form forms[] = {
      {"set hysteresis", CmdSetSensorHysteresis, {0xFF, 0xFF, 1, 1}},
      {"get hysteresis", CmdGetSensorHysteresis, {0xFF, 0xFF}},
      {"set thresholds", CmdSetSensorThresholds, {0xFF, 0x01, 0, 0, 0, 0, 0, 0}},
      {"get thresholds", CmdGetSensorThresholds, {0xFF}},
      {"set event enable", CmdSetSensorEventEnable, {0xFF, 0x80}},
      {"get event enable", CmdGetSensorEventEnable, {0xFF}},
      {"re-arm", CmdRearmSensorEvents, {0xFF, 0x80}},
      {"get event status", CmdGetSensorEventStatus, {0xFF}},
      {"get reading", CmdGetSensorReading, {0xFF}},
      {"get type", CmdGetSensorType, {0xFF}},
  };
  for (const Form& f : forms) EXPECT_EQ(Call(f.handler, f.data).cc, kCcInvalidDataField) << f.name;
}

TEST_F(SensorCommands, RequestRefusals) {
  struct Case {
    const char* what;
    CmdHandler handler;
    std::initializer_list<uint8_t> data;
    uint8_t cc;
  };
  // Mask bytes come low byte first, so 10h in a high byte is offset 12 and 80h is offset 15. B0h
  // sets bit 4 (enable selected) and bit 5 (disable selected) together. The overlong re-arm also
  // names sensor FFh and expects the length code, which fixes the order of the two checks.
  const Case cases[] = {
      {"hysteresis mask not FFh", CmdGetSensorHysteresis, {kBoardSensorInletTemp, 0x01}, kCcInvalidDataField},
      {"threshold mask bit 6",
       CmdSetSensorThresholds,
       {kBoardSensorInletTemp, 0x41, 0, 0, 0, 0, 0, 0},
       kCcInvalidDataField},
      {"enable and disable at once", CmdSetSensorEventEnable, {kBoardSensorInletTemp, 0xB0}, kCcInvalidDataField},
      {"event enable reserved bits", CmdSetSensorEventEnable, {kBoardSensorInletTemp, 0x81}, kCcInvalidDataField},
      {"event enable too long",
       CmdSetSensorEventEnable,
       {kBoardSensorInletTemp, 0x90, 0, 0, 0, 0, 0},
       kCcReqDataLenInvalid},
      {"threshold offsets above 11",
       CmdSetSensorEventEnable,
       {kBoardSensorInletTemp, 0x90, 0x00, 0x10},
       kCcInvalidDataField},
      {"threshold deassertion above 11",
       CmdSetSensorEventEnable,
       {kBoardSensorInletTemp, 0x90, 0, 0, 0, 0x10},
       kCcInvalidDataField},
      {"discrete offset 15",
       CmdSetSensorEventEnable,
       {kBoardSensorPlatformSecurity, 0x90, 0x00, 0x80},
       kCcInvalidDataField},
      {"re-arm too long, sensor FFh", CmdRearmSensorEvents, {0xFF, 0x80, 0, 0, 0, 0, 0}, kCcReqDataLenInvalid},
      {"re-arm reserved bits", CmdRearmSensorEvents, {kBoardSensorInletTemp, 0x01}, kCcInvalidDataField},
      {"no such sensor", CmdGetSensorReading, {0x55}, kCcNotPresent},
      {"event enable of no such sensor", CmdSetSensorEventEnable, {0x55, 0x80}, kCcNotPresent},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.handler, c.data).cc, c.cc) << c.what;
  // The same offset 12 that a threshold sensor refuses is accepted for a discrete one, whose
  // offsets run to 14.
  EXPECT_EQ(Call(CmdSetSensorEventEnable, {kBoardSensorPlatformSecurity, 0x90, 0x00, 0x10}).cc, kCcOk);
}

// 90h enables the selected events with scanning off, and the request ends before the masks. The
// answer starts with 80h, events on and scanning off, then gives 0A95h twice, low byte first: the
// assertion and deassertion masks from the fixture, unchanged.
TEST_F(SensorCommands, MissingMaskBytesCountAsZero) {
  ASSERT_EQ(Call(CmdSetSensorEventEnable, {kBoardSensorInletTemp, 0x90}).cc, kCcOk);
  const Answer enables = Call(CmdGetSensorEventEnable, {kBoardSensorInletTemp});
  ASSERT_EQ(enables.cc, kCcOk);
  EXPECT_EQ(enables.data, (Bytes{0x80, 0x95, 0x0A, 0x95, 0x0A}));  // nothing selected, nothing changed

  // A0h disables the selected events. 80h in the first mask byte is offset 7, so 95h becomes 15h
  // for assertions, while the absent deassertion bytes leave that mask alone.
  ASSERT_EQ(Call(CmdSetSensorEventEnable, {kBoardSensorInletTemp, 0xA0, 0x80}).cc, kCcOk);  // disable UNC
  EXPECT_EQ(Call(CmdGetSensorEventEnable, {kBoardSensorInletTemp}).data, (Bytes{0x80, 0x15, 0x0A, 0x95, 0x0A}));
  // With both events and scanning off, the answer shrinks to its first byte.
  ASSERT_EQ(Call(CmdSetSensorEventEnable, {kBoardSensorInletTemp, 0x00}).cc, kCcOk);
  EXPECT_EQ(Call(CmdGetSensorEventEnable, {kBoardSensorInletTemp}).data, (Bytes{0x00}));
}

TEST_F(SensorCommands, ReadingThresholdsTypeAndStatusLayouts) {
  // E0h has bit 5 set, state unavailable, because no scan has run yet. After the scan the same
  // sensor answers C0h.
  EXPECT_EQ(Call(CmdGetSensorEventStatus, {kBoardSensorPlatformSecurity}).data, (Bytes{0xE0, 0x00}));  // unread
  BoardSensorManagerScanOnce();
  // 41 lies above the upper non-critical threshold of 40. The reading therefore reports C8h, the
  // two fixed high bits plus bit 3, and the event status reports offset 7 as 80h.
  ASSERT_EQ(SetTemperature(41), kCcOk);
  EXPECT_EQ(Call(CmdGetSensorReading, {kBoardSensorInletTemp}).data, (Bytes{41, 0xC0, 0xC8}));
  EXPECT_EQ(Call(CmdGetSensorReading, {kBoardSensorInletTemp}, 1).cc, kCcNotPresent);  // not on LUN 1
  // The mask 3Fh says all six are readable. The values run from lower non-critical down to lower
  // non-recoverable, then from upper non-critical up, so 5, 3, 1 is the fixture's 1, 3, 5
  // reversed.
  EXPECT_EQ(Call(CmdGetSensorThresholds, {kBoardSensorInletTemp}).data, (Bytes{0x3F, 5, 3, 1, 40, 45, 50}));
  EXPECT_EQ(Call(CmdGetSensorType, {kBoardSensorPlatformSecurity}).data, (Bytes{0x06, 0x6F}));
  EXPECT_EQ(Call(CmdGetSensorEventStatus, {kBoardSensorInletTemp}).data, (Bytes{0xC0, 0x80}));
  EXPECT_EQ(Call(CmdGetSensorEventStatus, {kBoardSensorPlatformSecurity}).data, (Bytes{0xC0, 0x00}));
  // The positive value comes first. The two start equal, so 4 and 3 are written next to show that
  // they are not swapped.
  EXPECT_EQ(Call(CmdGetSensorHysteresis, {kBoardSensorInletTemp, 0xFF}).data, (Bytes{2, 2}));
  ASSERT_EQ(Call(CmdSetSensorHysteresis, {kBoardSensorInletTemp, 0xFF, 4, 3}).cc, kCcOk);
  EXPECT_EQ(Call(CmdGetSensorHysteresis, {kBoardSensorInletTemp, 0xFF}).data, (Bytes{4, 3}));
}

// The reading stays at 41 throughout. Re-arming forgets that the condition was reported but logs
// nothing itself; the next scan finds it present and logs it anew.
TEST_F(SensorCommands, RearmCommandReportsAPresentConditionAgain) {
  ASSERT_EQ(SetTemperature(41), kCcOk);
  // Drops the event of the crossing just made, so that what is counted below comes from the
  // re-arm.
  Logged().clear();
  ASSERT_EQ(Call(CmdRearmSensorEvents, {kBoardSensorInletTemp, 0x00, 0x80, 0x00}).cc, kCcOk);
  EXPECT_TRUE(Logged().empty());
  BoardSensorManagerScanOnce();
  ASSERT_EQ(Logged().size(), 1u);
  // Byte 4 is event data 1; the low digit of 57h is offset 7, upper non-critical going high.
  EXPECT_EQ(Logged()[0][4], 0x57);
}

}  // namespace
