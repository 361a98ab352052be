// System boot options: the parameter checks and what a refusal leaves, set in progress, the invalid marks,
// the mailbox blocks, the notification tool, and the valid bit's withdrawal by timer and after resets.
#include <vector>

#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "chassis_fixture.h"
#include "ipmistack/command.h"
#include "ipmistack/power.h"
#include "ipmistack/storage.h"
#include "power/power_manager.h"
#include "support/os_layer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Answer Get(uint8_t param, uint8_t set = 0, uint8_t block = 0) {
  return Handle(CmdGetSystemBootOptions, {param, set, block});
}

Bytes BootFlags() { return Get(5).data; }

TEST_F(ChassisTest, RefusedSetsLeaveTheStoreAsItWas) {
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x05, 0x80, 0x04, 0x00, 0x00, 0x00}).cc, kCcOk);
  const Bytes before = BootFlags();
  struct Case {
    const char* what;
    std::initializer_list<uint8_t> request;
    uint8_t expected;
  };
  const Case cases[] = {
      {"flags data 1 reserved bits", {0x05, 0x81, 0x00, 0x00, 0x00, 0x00}, kCcInvalidDataField},
      {"reserved device selector", {0x05, 0x80, 0x28, 0x00, 0x00, 0x00}, kCcInvalidDataField},
      {"data 3 both lock bits", {0x05, 0x80, 0x04, 0x03, 0x00, 0x00}, kCcInvalidDataField},
      {"data 4 reserved bits", {0x05, 0x80, 0x04, 0x00, 0x10, 0x00}, kCcInvalidDataField},
      {"data 5 value 10h", {0x05, 0x80, 0x04, 0x00, 0x00, 0x10}, kCcInvalidDataField},
      {"flags too short", {0x05, 0x80, 0x04, 0x00, 0x00}, kCcReqDataLenInvalid},
      {"set in progress value 2", {0x00, 0x02}, kCcInvalidDataField},
      {"scan reserved bits", {0x02, 0x04}, kCcInvalidDataField},
      {"clearing reserved bits", {0x03, 0x20}, kCcInvalidDataField},
      {"acknowledge of 2 bytes", {0x04, 0x01}, kCcReqDataLenInvalid},
      {"initiator on no channel", {0x06, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0}, kCcInvalidDataField},
      {"mailbox block 5", {0x07, 0x05, 0x01}, kCcInvalidDataField},
      {"mailbox of 19 bytes",
       {0x07, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       kCcReqDataLenExceeded},
      {"parameter 8", {0x08, 0x00}, kCcParameterOutOfRange},
      {"parameter 96", {0x60, 0x00}, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Handle(CmdSetSystemBootOptions, c.request).cc, c.expected);
  }
  EXPECT_EQ(BootFlags(), before);
  EXPECT_EQ(Get(3).data, (Bytes{0x01, 0x03, 0x08}));
}

TEST_F(ChassisTest, SetInProgressIsTakenOnceUntilCompleteOrAPowerChange) {
  EXPECT_EQ(Handle(CmdSetSystemBootOptions, {0x00, 0x01}).cc, kCcOk);
  EXPECT_EQ(Handle(CmdSetSystemBootOptions, {0x00, 0x01}).cc, 0x81);
  EXPECT_EQ(Handle(CmdSetSystemBootOptions, {0x00, 0x00}).cc, kCcOk);
  EXPECT_EQ(Handle(CmdSetSystemBootOptions, {0x00, 0x01}).cc, kCcOk);
  ChassisOnPowerStateChange(kPowerStateChangeOff);
  EXPECT_EQ(Get(0).data, (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(Handle(CmdSetSystemBootOptions, {0x00, 0x01}).cc, kCcOk);
  ChassisOnPowerStateChange(kPowerStateChangeOn);
  EXPECT_EQ(Get(0).data, (Bytes{0x01, 0x00, 0x01})) << "a power on alone completes nothing";
}

TEST_F(ChassisTest, SelectorOnlyMarksAParameterInvalid) {
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x05, 0x00, 0x08, 0x00, 0x00, 0x00}).cc, kCcOk);
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x85}).cc, kCcOk);
  EXPECT_EQ(BootFlags(), (Bytes{0x01, 0x85, 0x00, 0x08, 0x00, 0x00, 0x00}));
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x05, 0x00, 0x08, 0x00, 0x00, 0x00}).cc, kCcOk);
  EXPECT_EQ(BootFlags()[1], 0x05);
}

TEST_F(ChassisTest, MailboxBlocksAndGetSelectors) {
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x07, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}).cc,
            kCcOk);
  EXPECT_EQ(Get(7, 4).data, (Bytes{0x01, 0x07, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(Get(7, 5).cc, kCcInvalidDataField);
  EXPECT_EQ(Get(5, 1).cc, kCcInvalidDataField);
  EXPECT_EQ(Get(5, 0, 1).cc, kCcInvalidDataField);
  EXPECT_EQ(Get(8).cc, kCcParameterOutOfRange);
  EXPECT_EQ(Get(0x60).cc, 0x80);
  EXPECT_EQ(Get(0x80).cc, kCcInvalidDataField);
  // Only the bits the mask names are acknowledged.
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x04, 0x03, 0x1F}).cc, kCcOk);
  EXPECT_EQ(Get(4).data, (Bytes{0x01, 0x04, 0x00, 0x03}));
}

TEST_F(ChassisTest, BootFlagsNotifyTheirChangesAndKeepData2InTheRecord) {
  // Valid, BIOS setup, instance bits given: a setup or no-override boot has no instance.
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x05, 0x80, 0x18, 0x00, 0x00, 0x05}).cc, kCcOk);
  EXPECT_EQ(BootFlags(), (Bytes{0x01, 0x05, 0x80, 0x18, 0x00, 0x00, 0x00}));
  EXPECT_EQ(NotifyCalls(), (std::vector<std::string>{"1,s,ipmi,s,setting_changed,s,forceboottouefi"}));
  EXPECT_TRUE(TimerActive(&G_BootOptionTimer));
  ChassisRecord record{};
  ASSERT_EQ(PSMgrLoad(G_u8PSChassisID, &record), kPSOk);
  EXPECT_EQ(record.bootFlagsData2, 0x18);

  // The same selector again tells nobody; a new BIOS boot type does.
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x05, 0xA0, 0x18, 0x00, 0x00, 0x00}).cc, kCcOk);
  EXPECT_EQ(NotifyCalls(), (std::vector<std::string>{"1,s,ipmi,s,setting_changed,s,forceboottouefi",
                                                     "1,s,sp,s,setting_changed,s,systemnextbootmode"}));
}

TEST_F(ChassisTest, ValidBitIsWithdrawnOnlyWhenTheClearingByteAllows) {
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x05, 0x80, 0x04, 0x00, 0x00, 0x00}).cc, kCcOk);
  ClearValidBitTimerFunc(0);
  EXPECT_EQ(BootFlags()[2], 0x80) << "clearing byte 08h at start keeps the withdrawal off";
  ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x03, 0x00}).cc, kCcOk);
  ClearValidBitTimerFunc(0);
  EXPECT_EQ(BootFlags()[2], 0x00);
}

TEST_F(ChassisTest, ResetsByWatchdogOrPEFClearTheValidBitUnlessKept) {
  struct Case {
    const char* what;
    uint8_t cause;
    uint8_t clearing;
    uint8_t code;
    uint8_t expectedFlags1;
  };
  const Case cases[] = {
      {"watchdog reset", kRestartCauseWatchdog, 0x00, kPowerStateChangeResetDone, 0x00},
      {"watchdog reset, kept", kRestartCauseWatchdog, 0x04, kPowerStateChangeResetDone, 0x80},
      {"PEF cycle", kRestartCausePEFReset, 0x00, kPowerStateChangeCycleDone, 0x00},
      {"PEF cycle, kept", kRestartCausePEFReset, 0x10, kPowerStateChangeCycleDone, 0x80},
      {"chassis control reset", kRestartCauseChassisControl, 0x00, kPowerStateChangeResetDone, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x03, c.clearing}).cc, kCcOk);
    ASSERT_EQ(Handle(CmdSetSystemBootOptions, {0x05, 0x80, 0x04, 0x00, 0x00, 0x00}).cc, kCcOk);
    SetRestartReason(c.cause, kRestartMaskPowerAction);
    ASSERT_EQ(GetRestartReason() & 0x0F, c.cause);
    ChassisOnPowerStateChange(c.code);
    EXPECT_EQ(BootFlags()[2], c.expectedFlags1);
  }
}

}  // namespace
