// The postponement timer and Set Last Processed Event ID: what they answer, how a postponed record waits for
// the timer, and how FEh holds every record back until the postponement is cancelled.
#include <gtest/gtest.h>

#include "core/services.h"
#include "ipmistack/command.h"
#include "pef/pef.h"
#include "pef_fixture.h"
#include "power/power_manager.h"
#include "support/wait_until.h"

namespace {

using PEFPostpone = PEFTest;

constexpr uint8_t kVoltage = 0x02;

struct Reply {
  uint8_t cc;
  uint8_t length;
  uint8_t value;
};

Reply Arm(uint8_t value) {
  Reply r{};
  r.cc = PEFCArmPostponeTimerImp(&value, &r.length, &r.value);
  return r;
}

uint8_t SetLastProcessed(uint8_t select, uint16_t id) {
  const uint8_t request[3] = {select, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  uint8_t length = 0xAA;
  uint8_t data[1] = {};
  const uint8_t cc = PEFCSetLastProcessedEventIDImp(request, &length, data);
  EXPECT_EQ(length, 0);
  return cc;
}

SELRecord Stored(uint16_t* id) {
  SELRecord record = EventRecord(kVoltage);
  *id = StoreInSEL(record);
  SetSELRecordID(record, *id);
  return record;
}

TEST_F(PEFPostpone, ArmedTimerHoldsANewRecordUntilItExpires) {
  uint16_t id = 0;
  SELRecord record = Stored(&id);
  const Reply armed = Arm(2);
  ASSERT_EQ(armed.cc, kCcOk);
  EXPECT_EQ(armed.length, 1);
  EXPECT_EQ(armed.value, 2);
  const Reply left = Arm(0xFF);
  EXPECT_EQ(left.cc, kCcOk);
  EXPECT_LE(left.value, 2) << "whole seconds left";

  ASSERT_EQ(PEFGo(kPEFOriginSEL, &record), kPEFGoQueuedWaiting);
  EXPECT_EQ(G_u8PEFQueueRecordCount, 1) << "waits for the timer";
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(G_u8PEFPostponeCountdown, kPEFPostponeNone);
  EXPECT_EQ(StoredProcessedIDs().bmc, id) << "processed once the timer ran out";
}

TEST_F(PEFPostpone, TemporaryDisableRefusesEveryRecordUntilCancelled) {
  EXPECT_EQ(Arm(kPEFPostponeTempDisable).value, kPEFPostponeTempDisable);
  EXPECT_EQ(Arm(0xFF).value, kPEFPostponeTempDisable);
  SELRecord record = EventRecord(kVoltage);
  EXPECT_EQ(PEFGo(kPEFOriginNowhere, &record), kPEFGoPostponed);
  EXPECT_EQ(G_u8PEFQueueRecordCount, 0);
  const Reply cancelled = Arm(kPEFPostponeNone);
  EXPECT_EQ(cancelled.cc, kCcOk);
  EXPECT_EQ(cancelled.value, 0);
  EXPECT_EQ(Process(record, kPEFOriginNowhere), kPEFGoQueued);
}

TEST_F(PEFPostpone, ArmingNeedsPEFOnAndOutOfTestMode) {
  PEFSetEnable(0);
  EXPECT_EQ(Arm(5).cc, kCcNotSupportedInPresentState);
  PEFControlChanged();
  SetManufacturingTestMode(1);
  EXPECT_EQ(Arm(5).cc, kCcNotSupportedInPresentState);
  SetManufacturingTestMode(0);
  EXPECT_EQ(G_u8PEFPostponeCountdown, kPEFPostponeNone);
}

TEST_F(PEFPostpone, SetLastProcessedEventIDChecksAndStores) {
  uint16_t id = 0;
  Stored(&id);
  EXPECT_EQ(SetLastProcessed(0x02, id), kCcInvalidDataField) << "reserved bits";
  EXPECT_EQ(SetLastProcessed(0x01, static_cast<uint16_t>(id + 5)), kCcInvalidDataField) << "not in the SEL";
  EXPECT_EQ(StoredProcessedIDs().bmc, kSELRecordIDLast) << "a refusal stores nothing";

  EXPECT_EQ(SetLastProcessed(0x01, id), kCcOk);
  EXPECT_TRUE(G_bPEFBMCIDUpdated);
  EXPECT_EQ(StoredProcessedIDs().bmc, id);
  EXPECT_EQ(SetLastProcessed(0x00, id), kCcOk);
  EXPECT_TRUE(G_bPEFSoftwareIDUpdated);
  EXPECT_EQ(StoredProcessedIDs().software, id);
  EXPECT_EQ(SetLastProcessed(0x00, kSELRecordIDLast), kCcOk) << "FFFFh: none";
  EXPECT_EQ(StoredProcessedIDs().software, kSELRecordIDLast);
}

TEST_F(PEFPostpone, SoftwareUpToDateLeavesTheTimerStoppedUntilTheNextRecord) {
  uint16_t id = 0;
  Stored(&id);
  ASSERT_EQ(SetLastProcessed(0x00, id), kCcOk);
  ASSERT_EQ(Arm(1).cc, kCcOk);
  uint16_t later = 0;
  SELRecord record = Stored(&later);
  EXPECT_EQ(Process(record, kPEFOriginSEL), kPEFGoQueuedWaiting) << "the record started the timer";
  EXPECT_EQ(StoredProcessedIDs().bmc, later);
}

// PEF hangs on the power manager's after-change list: the host going off cancels a postponement.
TEST_F(PEFPostpone, HostPowerOffCancelsThePostponement) {
  ASSERT_EQ(Arm(kPEFPostponeTempDisable).cc, kCcOk);
  SettleHost(kHostPowerOff);
  EXPECT_TRUE(WaitUntil([] { return G_u8PEFPostponeCountdown == kPEFPostponeNone; }));
  SELRecord record = EventRecord(kVoltage);
  EXPECT_EQ(Process(record, kPEFOriginNowhere), kPEFGoQueued);
}

}  // namespace
