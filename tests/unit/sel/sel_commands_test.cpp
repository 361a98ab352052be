// The SEL commands' own rules: Get SEL Info's bytes, Add SEL Entry's gate on record types and its source,
// the SEL clock, and the sensors kept inside the BMC.
#include <cstring>
#include <ctime>

#include "platform/device_table.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"
#include "sel_fixture.h"

namespace {

// Sends SEL commands with hand-made request bytes and checks the code and data that come back.
// Most requests go through the fixture's Command; adding an entry has its own path, which copies a
// record's bytes into a full request and lets the source handle vary. Some tests also set the
// shared SEL properties or read the internal sensors directly, to reach states that commands alone
// would not give. The SEL clock outlasts a test, so the one that moves it also sets it back.
std::vector<uint8_t> RecordBytes(const SELRecord& r) {
  std::vector<uint8_t> out(sizeof r);
  std::memcpy(out.data(), &r, sizeof r);
  return out;
}

// A nonzero answer is consent: record type 03h passes and the others stay refused.
uint32_t AllowOem(uint8_t recordType) { return recordType == 0x03 ? 1 : 0; }

class SelCommandsTest : public SelTest {
 protected:
  // The handle goes into SrcChn, from which the command works out whether the host or a channel is
  // asking; that decides the answer while logging is disabled.
  Answer AddByCommand(uint8_t handle, const SELRecord& r) {
    const std::vector<uint8_t> bytes = RecordBytes(r);
    IPMIMsg request{};
    request.SrcChn = handle;
    request.Priv = 4;
    request.RqA = 0x81;
    // The network function sits above the two LUN bits, so 0Ah becomes 28h with LUN 0.
    request.NetFnLUN = 0x0A << 2;
    request.CmdId = 0x44;
    request.CmdDataLen = static_cast<uint8_t>(bytes.size());
    std::memcpy(request.CmdData, bytes.data(), bytes.size());
    uint8_t response[64] = {};
    uint8_t length = 0;
    const uint8_t code = CmdAddSELEntry(&request, &length, response);
    // The handler sets length, so only the bytes it reported are copied from the response.
    return {code, std::vector<uint8_t>(response, response + length)};
  }
};

TEST_F(SelCommandsTest, InfoReportsCountSpaceAndOverflowByMode) {
  struct Case {
    uint8_t mode;
    uint8_t support;
  };
  // Both SELs are filled to their capacity of 2. The support bytes differ in bit 7, the overflow
  // flag: 8Ah is 0Ah with 80h added, set when a linear SEL is full and clear in circular mode.
  for (const Case& c : {Case{kSELModeLinear, 0x8A}, Case{kSELModeCircular, 0x0A}}) {
    Start(2, c.mode);
    // Linear mode keeps its last slot for the fullness record; mode 2 takes any record there.
    ASSERT_EQ(Add(OrdinaryRecord(1)), kCcOk);
    ASSERT_EQ(Add(c.mode == kSELModeLinear ? FullnessRecord() : OrdinaryRecord(2)), kCcOk);
    const Answer info = Command(CmdGetSELInfo, kHandleKcsHost, {});
    ASSERT_EQ(info.code, kCcOk);
    ASSERT_EQ(info.data.size(), 14u);
    // The version is BCD with its digits swapped: 51h reads as 1.5.
    EXPECT_EQ(info.data[0], 0x51);
    EXPECT_EQ(info.data[1], 2);
    // Free space is a 16-bit value, low byte first; a full SEL has none.
    EXPECT_EQ(info.data[3] | info.data[4] << 8, 0);
    EXPECT_EQ(info.data[13], c.support) << "mode " << int{c.mode};
    // Closes this SEL before the next Start. The framework's own TearDown then closes the one
    // started after the loop.
    TearDown();
  }
  // 8192 entries of 16 bytes make 131072 bytes, more than the 16-bit field can hold, so it stops
  // at FFFFh.
  Start(8192);
  const Answer roomy = Command(CmdGetSELInfo, kHandleKcsHost, {});
  ASSERT_EQ(roomy.code, kCcOk);
  EXPECT_EQ(roomy.data[3] | roomy.data[4] << 8, 0xFFFF) << "more than 65535 free bytes";
}

TEST_F(SelCommandsTest, AddEntryRefusesOtherTypesWithoutTheHostsConsent) {
  Start(8);
  SELRecord oem = OrdinaryRecord(1);
  oem.u8RecordType = 0x03;
  EXPECT_EQ(AddByCommand(kHandleKcsHost, oem).code, 0x80);
  SELRegisterSELQueryOEMSELBlockOrAllowFunction(AllowOem);
  const Answer allowed = AddByCommand(kHandleKcsHost, oem);
  ASSERT_EQ(allowed.code, kCcOk);
  // A successful add answers with the new record's two-byte ID.
  ASSERT_EQ(allowed.data.size(), 2u);
  EXPECT_EQ(Count(), 1u);
  SELRecord other = oem;
  // The function is registered by now but does not consent to C0h, so having one is not enough.
  other.u8RecordType = 0xC0;
  EXPECT_EQ(AddByCommand(kHandleKcsHost, other).code, 0x80);
}

TEST_F(SelCommandsTest, AddEntryWhileLoggingIsDisabledPassesOnlyFromTheSystemInterface) {
  Start(8);
  ASSERT_EQ(DisableSELLogging(), 0u);
  EXPECT_EQ(AddByCommand(kHandleKcsHost, OrdinaryRecord(1)).code, kCcOk);
  EXPECT_EQ(AddByCommand(kHandleLan, OrdinaryRecord(2)).code, kCcDestinationUnavailable);
  EXPECT_EQ(Count(), 1u);
}

TEST_F(SelCommandsTest, SetTimeMovesTheBoardClockOnly) {
  Start(8);
  const time_t machineBefore = time(nullptr);
  constexpr uint32_t kTarget = 1000000000;  // 2001
  // Times travel low byte first: 1000000000 is 3B9ACA00h and is sent as 00 CA 9A 3B.
  const Answer set = Command(CmdSetSELTime, kHandleKcsHost,
                             {static_cast<uint8_t>(kTarget), static_cast<uint8_t>(kTarget >> 8),
                              static_cast<uint8_t>(kTarget >> 16), static_cast<uint8_t>(kTarget >> 24)});
  ASSERT_EQ(set.code, kCcOk);
  const Answer got = Command(CmdGetSELTime, kHandleKcsHost, {});
  ASSERT_EQ(got.code, kCcOk);
  ASSERT_EQ(got.data.size(), 4u);
  // The top byte is widened to unsigned before the shift, because a value of 80h or more would run
  // into the sign bit of an int.
  const uint32_t seconds =
      got.data[0] | got.data[1] << 8 | got.data[2] << 16 | static_cast<uint32_t>(got.data[3]) << 24;
  EXPECT_GE(seconds, kTarget);
  // The clock goes on running after it is set, so a minute is allowed between setting and reading.
  EXPECT_LT(seconds, kTarget + 60);
  EXPECT_GE(time(nullptr), machineBefore) << "the machine's clock stays where it was";
  SELRecord r = OrdinaryRecord(1);
  ASSERT_EQ(AddSELEntry(kEventSourceBMC, &r), kCcOk);
  // A new record must be stamped from the moved clock; the machine's time would be far above this
  // limit.
  EXPECT_LT(SELTimestamp(r), kTarget + 60u);
  // Set back near the machine's time for the tests that follow.
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  EXPECT_EQ(Command(CmdSetSELTime, kHandleKcsHost,
                    {static_cast<uint8_t>(now), static_cast<uint8_t>(now >> 8), static_cast<uint8_t>(now >> 16),
                     static_cast<uint8_t>(now >> 24)})
                .code,
            kCcOk);
}

TEST_F(SelCommandsTest, TimeAndInfoAnswerEraseInProgress) {
  Start(8);
  G_sSELProperties.flags.fetch_or(kSELFlagEraseInProgress);
  EXPECT_EQ(Command(CmdGetSELTime, kHandleKcsHost, {}).code, kCcSELEraseInProgress);
  EXPECT_EQ(Command(CmdReserveSEL, kHandleKcsHost, {}).code, kCcSELEraseInProgress);
  EXPECT_EQ(Command(CmdGetSELInfo, kHandleKcsHost, {}).code, kCcSELEraseInProgress);
  G_sSELProperties.flags.fetch_and(static_cast<uint8_t>(~kSELFlagEraseInProgress));
}

TEST_F(SelCommandsTest, SensorsReportFullnessAndRate) {
  Start(4);
  for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  // The EEh filler shows which bytes the sensor really writes.
  uint8_t reading[3] = {0xEE, 0xEE, 0xEE};
  ASSERT_EQ(G_sONCHIP_EventLogDisabled_IOSAPI.Read(0, 0, 0, 0, 0, reading), 0u);
  EXPECT_EQ(reading[0], 0);
  EXPECT_EQ(reading[2], 0x10 | 0x20) << "count = capacity - 1 is full for the sensor, 75% almost full";
  ASSERT_EQ(G_sONCHIP_SELRate_IOSAPI.Read(0, 0, 0, 0, 0, reading), 0u);
  // Three records in four slots make 75 percent.
  EXPECT_EQ(reading[1], 75);
  ASSERT_EQ(G_sONCHIP_SystemEvent_IOSAPI.Read(0, 0, 0, 0, 0, reading), 0u);
  EXPECT_EQ(reading[2], 0);
}

TEST_F(SelCommandsTest, RateWithoutCapacityIsZero) {
  Start(4);
  ASSERT_EQ(Add(OrdinaryRecord(1)), kCcOk);
  // With both sizes at zero the rate has nothing to divide by, and it must answer 0 rather than
  // fail on the division.
  G_sSELProperties.capacity = 0;
  G_sSELProperties.sizeBytes = 0;
  EXPECT_EQ(GetSELRate(), 0);
  uint8_t reading[3] = {};
  // The two sensors report this differently: the rate sensor's read fails with FFh, while the
  // event-log sensor's read succeeds and marks its reading unavailable with 20h.
  EXPECT_EQ(G_sONCHIP_SELRate_IOSAPI.Read(0, 0, 0, 0, 0, reading), 0xFFu);
  ASSERT_EQ(G_sONCHIP_EventLogDisabled_IOSAPI.Read(0, 0, 0, 0, 0, reading), 0u);
  EXPECT_EQ(reading[0], 0x20) << "no SEL to report on";
}

}  // namespace
