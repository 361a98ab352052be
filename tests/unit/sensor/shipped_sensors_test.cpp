// The board's sensors as the library sees them after the SDR initialization agent has walked the shipped
// repository: Set Sensor Reading moves a settable sensor past its threshold and an event is logged; the
// commands that consult the SDRs answer from them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "drivers/sensors.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/sdr.h"
#include "platform/sensor_manager.h"
#include "sensor/sensor_commands.h"
#include "services/sdr_store.h"
#include "services/sensor_manager.h"
#include "services/sensor_manager_internal.h"
#include "support/request_message.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Event = std::vector<uint8_t>;

// Shared by the whole suite, because the receiver callback is a plain function that cannot reach a
// fixture object.
std::vector<Event>& Logged() {
  static std::vector<Event> events;
  return events;
}

uint8_t RecordEvent(const uint8_t event[7]) {
  Logged().emplace_back(event, event + 7);
  return 0x00;
}

struct Answer {
  uint8_t cc;
  Bytes data;
};

// Goes straight to the handler without the table's length rule, so a request that is too long
// reaches the handler's own check. Data is copied for a successful answer only.
Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data) {
  IPMIMsg request = RequestMessage(kNetFnSensorEvent, 0x00, data);
  uint8_t length = 0;
  uint8_t response[256] = {};
  const uint8_t cc = handler(&request, &length, response);
  return {cc, Bytes(response, response + (cc == kCcOk ? length : 0))};
}

class ShippedSensors : public ::testing::Test {
 protected:
  // Runs once for the suite, and the order matters. The repository is reloaded before the agent
  // walks it, and the temperature is set before the first scan reads it. The tests then share one
  // set of tables and readings, so a test that moves a sensor has to put it back.
  static void SetUpTestSuite() {
    BoardSDRStoreReload();
    uint8_t roomTemperature = 24;
    RawSensorWrite(0, 0, 0, &roomTemperature);
    BoardSensorManagerConnect({InitAgent, RecordEvent});
    RunInitAgentWithTablesHeld();  // as the scanner runs it
    BoardSensorManagerScanOnce();  // the first readings, and the events of conditions present at start
  }
  // Clears the log alone, which also drops the events of the first scan; tables and readings stay
  // as the previous test left them.
  void SetUp() override { Logged().clear(); }
};

// A slot exists only if the agent found a record for the sensor, so this fails when a sensor is
// missing from the shipped repository.
TEST_F(ShippedSensors, EverySensorOfTheTableHasASlot) {
  for (const uint8_t sensor : {kBoardSensorInletTemp, kBoardSensorVoltage12V, kBoardSensorFan1, kBoardSensorWatchdog,
                               kBoardSensorPowerUnit, kBoardSensorEventLogging, kBoardSensorPlatformSecurity}) {
    EXPECT_NE(SenMgrSensorNumToSlotIndex(sensor, 0), kSenMgrNoSlot) << int{sensor};
  }
}

TEST_F(ShippedSensors, ReadingSetPastAThresholdLogsAnEvent) {
  // The threshold is read through the command and not written as a number, so the test keeps
  // working when the shipped record changes. Byte 0 is the readable mask and the three lower
  // thresholds follow, which puts upper non-critical at byte 4.
  const Answer thresholds = Call(CmdGetSensorThresholds, {kBoardSensorInletTemp});
  ASSERT_EQ(thresholds.cc, kCcOk);
  ASSERT_NE(thresholds.data[0] & 0x08, 0);  // upper non-critical readable
  const uint8_t upperNonCritical = thresholds.data[4];

  // A reading equal to the threshold already counts as a crossing, so the event carries the same
  // value as reading and as threshold.
  ASSERT_EQ(Call(CmdSetSensorReading, {kBoardSensorInletTemp, 0x01, upperNonCritical}).cc, kCcOk);
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_EQ(Logged()[0], (Event{0x01, 0x00, kBoardSensorInletTemp, 0x01, 0x57, upperNonCritical, upperNonCritical}));
  EXPECT_EQ(Call(CmdGetSensorReading, {kBoardSensorInletTemp}).data[0], upperNonCritical);
  // The scan reads the new value back from the driver and must not log the crossing again.
  BoardSensorManagerScanOnce();
  EXPECT_EQ(Logged().size(), 1u);

  // Returns to the room temperature of the suite's set-up, which logs the deassertion, 81h, and
  // leaves the sensor as the other tests expect it.
  ASSERT_EQ(Call(CmdSetSensorReading, {kBoardSensorInletTemp, 0x01, 24}).cc, kCcOk);
  ASSERT_EQ(Logged().size(), 2u);
  EXPECT_EQ(Logged()[1][3], 0x81);
}

// The low two bits of the second byte choose the reading operation, and 01b is the one accepted
// above. In 41h, 05h and 21h that operation is present, so the refusal comes from the extra bit.
// 80h, in the last case, is the command's own code for a sensor that cannot be set.
TEST_F(ShippedSensors, SetSensorReadingRefusals) {
  struct Case {
    const char* what;
    std::initializer_list<uint8_t> data;
    uint8_t cc;
  };
  const Case cases[] = {
      {"event data bits", {kBoardSensorInletTemp, 0x41, 30}, kCcInvalidDataField},
      {"deassertion bits", {kBoardSensorInletTemp, 0x05, 30, 0, 0, 0x01, 0x00}, kCcInvalidDataField},
      {"assertion bits and reading", {kBoardSensorInletTemp, 0x21, 30, 0x01, 0x00}, kCcInvalidDataField},
      {"reading operation 10b", {kBoardSensorInletTemp, 0x02, 30}, kCcInvalidDataField},
      {"reading operation 11b", {kBoardSensorInletTemp, 0x03, 30}, kCcInvalidDataField},
      {"assertion bits in 3 bytes", {kBoardSensorInletTemp, 0x20, 30}, kCcInvalidDataField},
      {"sensor FFh", {0xFF, 0x01, 30}, kCcInvalidDataField},
      {"11 bytes", {kBoardSensorInletTemp, 0x01, 30, 0, 0, 0, 0, 0, 0, 0, 0}, kCcReqDataLenInvalid},
      {"not settable", {kBoardSensorWatchdog, 0x01, 30}, 0x80},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdSetSensorReading, c.data).cc, c.cc) << c.what;
  // A refused request must leave no trace, so none of the cases may have logged an event.
  EXPECT_TRUE(Logged().empty());
}

// The three codes separate the outcomes: a sensor that exists but is linear, a number with no
// sensor, and the reserved number FFh.
TEST_F(ShippedSensors, ReadingFactorsComeFromTheFullRecord) {
  const Answer linear = Call(CmdGetSensorReadingFactors, {kBoardSensorInletTemp, 0xFF});
  EXPECT_EQ(linear.cc, kCcIllegalForSensor);  // linear sensors have no factors to give
  EXPECT_EQ(Call(CmdGetSensorReadingFactors, {0x55, 0x00}).cc, kCcNotPresent);
  EXPECT_EQ(Call(CmdGetSensorReadingFactors, {0xFF, 0x00}).cc, kCcInvalidDataField);
}

// The scanner re-runs the agent with the tables held, so a command never finds them half rebuilt. The
// scanner goes on until the main thread has looked a number of times, however the two are scheduled.
TEST_F(ShippedSensors, AgentRerunIsNeverSeenHalfDone) {
  // Both minimums must be met: the scanner does at least 40 rebuilds and goes on until 40 looks
  // are counted. Without the second, it could finish before the main thread had looked at all.
  constexpr int kRuns = 40;
  constexpr uint32_t kLooks = 40;
  BoardSensorManagerConnect({InitAgent, RecordEvent});
  std::atomic<bool> done{false};
  std::atomic<uint32_t> looks{0};
  std::thread scanner([&done, &looks] {
    for (int run = 0; run < kRuns || looks.load() < kLooks; ++run) RunInitAgentWithTablesHeld();
    done.store(true);
  });
  uint32_t missing = 0;
  // A look asks twice, once at the slot table and once through a whole command, so a half-built
  // table shows up even if the slot is already there.
  while (!done.load()) {
    ++looks;
    if (SenMgrSensorNumToSlotIndex(kBoardSensorInletTemp, 0) == kSenMgrNoSlot) ++missing;
    if (Call(CmdGetSensorThresholds, {kBoardSensorInletTemp}).cc != kCcOk) ++missing;
  }
  // The thread is joined before the connection changes, so no agent run overlaps with it, and
  // before the atomics it holds by reference go out of scope.
  scanner.join();
  BoardSensorManagerConnect({nullptr, RecordEvent});
  EXPECT_GE(looks.load(), kLooks);
  EXPECT_EQ(missing, 0u);
}

// Needs no fixture, since it reads the command table alone. Set Sensor Reading has a minimum of 3
// bytes; its maximum is left to the handler, which refuses 11 bytes in the test above.
TEST(SensorRowsWithSDRs, FactorsAndSetReadingRows) {
  RequestHandleEntry row{};
  ASSERT_EQ(GetCommandDefaultHandleFunction(kNetFnSensorEvent, 0x23, &row), kCommandRowFound);
  EXPECT_EQ(row.minPrivilege, kPrivUser);
  EXPECT_EQ(row.lengthRule, ExactLength(2));
  ASSERT_EQ(GetCommandDefaultHandleFunction(kNetFnSensorEvent, 0x30, &row), kCommandRowFound);
  EXPECT_EQ(row.minPrivilege, kPrivOperator);
  EXPECT_EQ(row.lengthRule, MinLength(3));
}

}  // namespace
