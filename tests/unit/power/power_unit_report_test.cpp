// The power-unit sensor hears the power manager's power off and power cycle, once the SDR initialization
// agent has handed the sensor over, as asserted states of the board's sensor manager.
#include <algorithm>
#include <array>
#include <mutex>

#include "drivers/drivers.h"
#include "drivers/sensors.h"
#include "platform/sensor_manager.h"
#include "power/power_internal.h"
#include "power_fixture.h"
#include "sdr/sdr.h"
#include "services/sensor_manager.h"

namespace {

using Event = std::array<uint8_t, 7>;
constexpr size_t kEventData1 = 4;
constexpr uint8_t kOffsetPowerOff = 0;
constexpr uint8_t kOffsetPowerCycle = 1;
constexpr uint16_t kPowerUnitSlot = 0;

std::mutex& g_eventLock = *new std::mutex;
std::vector<Event>& g_events = *new std::vector<Event>;

uint8_t RecordEvent(const uint8_t event[7]) {
  const std::lock_guard lock(g_eventLock);
  Event e{};
  std::copy_n(event, e.size(), e.begin());
  g_events.push_back(e);
  return 0;
}

// Offsets of the power-unit events logged so far.
std::vector<uint8_t> PowerUnitOffsets() {
  const std::lock_guard lock(g_eventLock);
  std::vector<uint8_t> offsets;
  for (const Event& e : g_events) {
    if (e[2] == kBoardSensorPowerUnit) offsets.push_back(e[kEventData1] & 0x0F);
  }
  return offsets;
}

class PowerUnitReportTest : public PowerTest {
 protected:
  void SetUp() override {
    PowerTest::SetUp();
    SenMgrInit();
    SensorSlotEntry& slot = G_asSensors[kPowerUnitSlot];
    slot.u8SensorNum = kBoardSensorPowerUnit;
    slot.u8LUN = 0;
    slot.u8SensorType = 0x09;
    slot.u8EventReadingType = 0x6F;
    slot.u16Flags = kSlotFlagEvents;  // not scanned: only what the power manager asserts is logged
    slot.u16AssertionMask = slot.u16AssertionEnable = 0x0003;
    G_sSenMgrProperties.u16NumOfSensors = 1;
    sen_db_add_record(kPowerUnitSlot, 1);
    {
      const std::lock_guard lock(g_eventLock);
      g_events.clear();
    }
    BoardSensorManagerConnect({nullptr, RecordEvent});
    SetPowerUnitSenNumLUN(kBoardSensorPowerUnit, 0);
  }
  void TearDown() override {
    G_sSDRCtrlInfo.u8SensorFlags.fetch_and(static_cast<uint8_t>(~kSDRFlagPowerUnitSensor));
    BoardSensorManagerConnect({nullptr, nullptr});
    SenMgrInit();
  }
};

TEST_F(PowerUnitReportTest, PowerOffAndCycleAreAssertedOnceTheSensorIsHandedOver) {
  SettleHost(kHostPowerOn);
  // Not yet handed over: the power off is not reported.
  ASSERT_EQ(SetSystemPowerOffImp(kRestartCauseChassisControl), 0u);
  EXPECT_TRUE(PowerUnitOffsets().empty());

  G_sSDRCtrlInfo.u8SensorFlags.fetch_or(kSDRFlagPowerUnitSensor);
  SettleHost(kHostPowerOn);
  ASSERT_EQ(SetSystemPowerOffImp(kRestartCauseChassisControl), 0u);
  EXPECT_EQ(PowerUnitOffsets(), (std::vector<uint8_t>{kOffsetPowerOff}));

  SettleHost(kHostPowerOn);
  ASSERT_EQ(SetSystemPowerCycleImp(kRestartCauseChassisControl), 0u);
  EXPECT_EQ(PowerUnitOffsets(), (std::vector<uint8_t>{kOffsetPowerOff, kOffsetPowerCycle}));
  EXPECT_EQ(BoardHostPowerState(), kHostPowerOn);
}

}  // namespace
