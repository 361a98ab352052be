// The chassis record commands and the status bytes: capabilities with their checks, the power-cycle interval
// that the power manager raises to its minimum, the power-on hours answer and Get Chassis Status after a
// power up by command and by other means.
#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "chassis_fixture.h"
#include "ipmistack/command.h"
#include "ipmistack/storage.h"
#include "power/power_internal.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(ChassisTest, CapabilitiesAreCheckedAndStored) {
  const Bytes before = Handle(CmdGetChassisCapabilities, {}).data;
  ASSERT_EQ(before.size(), 6u);
  EXPECT_EQ(Handle(CmdSetChassisCapabilities, {0x04, 0x20, 0x20, 0x20, 0x20, 0x20}).cc, kCcInvalidDataField);
  EXPECT_EQ(Handle(CmdSetChassisCapabilities, {0x01, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}).cc, kCcReqDataLenInvalid);
  EXPECT_EQ(Handle(CmdGetChassisCapabilities, {}).data, before);

  ASSERT_EQ(Handle(CmdSetChassisCapabilities, {0x03, 0x22, 0x24, 0x26, 0x28, 0x2A}).cc, kCcOk);
  EXPECT_EQ(Handle(CmdGetChassisCapabilities, {}).data, (Bytes{0x03, 0x22, 0x24, 0x26, 0x28, 0x2A}));
  // Without the bridge byte the stored bridge address stays.
  ASSERT_EQ(Handle(CmdSetChassisCapabilities, {0x00, 0x20, 0x20, 0x20, 0x20}).cc, kCcOk);
  EXPECT_EQ(Handle(CmdGetChassisCapabilities, {}).data, (Bytes{0x00, 0x20, 0x20, 0x20, 0x20, 0x2A}));
  ChassisRecord record{};
  ASSERT_EQ(PSMgrLoad(G_u8PSChassisID, &record), kPSOk);
  EXPECT_EQ(record.bridgeDeviceAddress, 0x2A);
}

TEST_F(ChassisTest, PowerCycleIntervalZeroIsStoredAsOne) {
  ASSERT_EQ(Handle(CmdSetPowerCycleInterval, {0x00}).cc, kCcOk);
  EXPECT_EQ(ChassisRecordGet().powerCycleInterval, 1);
  EXPECT_EQ(GetPowerCycleInterval(), 7);
  ASSERT_EQ(Handle(CmdSetPowerCycleInterval, {0x0C}).cc, kCcOk);
  EXPECT_EQ(ChassisRecordGet().powerCycleInterval, 12);
  EXPECT_EQ(GetPowerCycleInterval(), 12);
}

TEST_F(ChassisTest, ASettingTheRecordCannotKeepIsRefusedAndTakenBack) {
  ASSERT_EQ(Handle(CmdSetChassisCapabilities, {0x01, 0x22, 0x24, 0x26, 0x28, 0x2A}).cc, kCcOk);
  ASSERT_EQ(Handle(CmdSetPowerCycleInterval, {0x0C}).cc, kCcOk);
  ASSERT_EQ(PSLock(kLxNoWait), kPSOk);  // the storage stays busy for the two writes
  EXPECT_EQ(Handle(CmdSetChassisCapabilities, {0x00, 0x30, 0x30, 0x30, 0x30, 0x30}).cc, kCcBusy);
  EXPECT_EQ(Handle(CmdSetPowerCycleInterval, {0x20}).cc, kCcBusy);
  ASSERT_EQ(PSUnlock(), kPSOk);
  EXPECT_EQ(Handle(CmdGetChassisCapabilities, {}).data, (Bytes{0x01, 0x22, 0x24, 0x26, 0x28, 0x2A}));
  EXPECT_EQ(ChassisRecordGet().powerCycleInterval, 12);
  EXPECT_EQ(GetPowerCycleInterval(), 12);
  ChassisRecord stored{};
  ASSERT_EQ(PSMgrLoad(G_u8PSChassisID, &stored), kPSOk);
  EXPECT_EQ(stored.powerCycleInterval, 12);
  EXPECT_EQ(stored.fruDeviceAddress, 0x22);
}

TEST_F(ChassisTest, POHCounterCountsHoursInSixtyMinuteUnits) {
  uint32_t hours = 0;
  GetPOHValue(&hours);
  const Answer answer = Handle(CmdGetPOHCounter, {});
  ASSERT_EQ(answer.cc, kCcOk);
  EXPECT_EQ(answer.data, (Bytes{0x3C, static_cast<uint8_t>(hours), static_cast<uint8_t>(hours >> 8),
                                static_cast<uint8_t>(hours >> 16), static_cast<uint8_t>(hours >> 24)}));
}

TEST_F(ChassisTest, StatusShowsPowerAndWhetherTheLastPowerOnCameByCommand) {
  SettleHost(kHostPowerOff);
  EXPECT_EQ(Handle(CmdGetChassisStatus, {}).data, (Bytes{0x00, 0x00, 0x00}));

  ASSERT_EQ(Handle(CmdChassisControl, {kChassisCtrlPowerUp}).cc, kCcOk);
  ASSERT_TRUE(WaitUntil([] { return Handle(CmdGetChassisStatus, {}).data == Bytes{0x01, 0x10, 0x00}; }));

  SettleHost(kHostPowerOff);
  SettleHost(kHostPowerOn);
  EXPECT_EQ(Handle(CmdGetChassisStatus, {}).data, (Bytes{0x01, 0x00, 0x00})) << "powered on by other means";
}

TEST_F(ChassisTest, RestartCauseIsAnsweredWithTheRequestersChannelNumber) {
  const Answer answer = Handle(CmdGetSystemRestartCause, {});
  ASSERT_EQ(answer.cc, kCcOk);
  EXPECT_EQ(answer.data, (Bytes{GetRestartReason(), 0x0F}));
}

}  // namespace
