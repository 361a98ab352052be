// Adding records: the completion code and the store decision under fullness, logging switches, modes,
// erases and the ME filter.
#include <vector>

#include "platform/config_framework.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"
#include "sel_fixture.h"

namespace {

// Checks the answer to an added record together with what the store then holds, since the two can
// differ. Tests open a SEL of a chosen capacity and mode with Start, then offer records through
// Add or straight through AddSELEntry. The direct call writes the ID and timestamp into the
// caller's record, which lets a test look it up or inspect it afterwards. Hook events gather in
// one shared list, which the test using it empties before each sequence it compares.
std::vector<uint32_t> g_hookEvents;
// Keeps the event numbers in call order, so a whole sequence can be compared at once.
void RecordHook(uint32_t event, void* /*argument*/, uint32_t /*reserved*/) { g_hookEvents.push_back(event); }

// The lookup answers FFFFh for an ID it does not find. ID 0 is excluded separately because it is a
// read alias for the oldest record, not the ID of a stored one.
bool Stored(const SELRecord& r) { return SELMgrGetRecIDIndex(SELRecordID(r)) != 0xFFFF && SELRecordID(r) != 0; }

TEST_F(SelTest, LinearSelKeepsItsLastSlotForTheFullnessRecord) {
  // With a capacity of 4, three ordinary records fit and the next is refused although one slot is
  // free; only the fullness record may take that slot.
  Start(4);
  for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  EXPECT_EQ(Add(OrdinaryRecord(9)), kCcOutOfSpace);
  EXPECT_EQ(Count(), 3u);
  SELRecord full = FullnessRecord();
  ASSERT_EQ(AddSELEntry(kEventSourceBMC, &full), kCcOk);
  EXPECT_TRUE(Stored(full));
  // Storing the fullness record moves the SEL from the last-slot state to the full state, so one
  // flag must fall as the other rises.
  EXPECT_FALSE(G_sSELProperties.flags & kSELFlagLastSlot);
  EXPECT_TRUE(G_sSELProperties.flags & kSELFlagFull);
  SELRecord second = FullnessRecord();
  EXPECT_EQ(AddSELEntry(kEventSourceBMC, &second), kCcOutOfSpace);
  EXPECT_EQ(SELRecordID(second), 4u) << "a refused record carries the capacity";
  EXPECT_EQ(Count(), 4u);
}

TEST_F(SelTest, LoggingDisabledDecidesBySourceAndRecord) {
  struct Case {
    const char* what;
    SELRecord record;
    uint8_t source;
    uint8_t code;
    bool stored;
  };
  // The second row shows why code and storage are checked apart: the record announcing that
  // logging is disabled is kept, yet the answer is still that the destination is unavailable.
  const Case cases[] = {
      {"system interface, ordinary", OrdinaryRecord(1), kEventSourceSystemInterface, kCcOk, true},
      {"BMC, event logging disabled", LoggingRecord(0x01), kEventSourceBMC, kCcDestinationUnavailable, true},
      {"BMC, log area cleared", LoggingRecord(0x03), kEventSourceBMC, kCcOk, true},
      {"BMC, ordinary", OrdinaryRecord(2), kEventSourceBMC, kCcDestinationUnavailable, false},
      {"channel, ordinary", OrdinaryRecord(3), kEventSourceChannel, kCcDestinationUnavailable, false},
  };
  Start(16);
  ASSERT_EQ(DisableSELLogging(), 0u);
  for (const Case& c : cases) {
    // AddSELEntry writes into the record it is given, so each case works on a copy.
    SELRecord r = c.record;
    EXPECT_EQ(AddSELEntry(c.source, &r), c.code) << c.what;
    EXPECT_EQ(Stored(r), c.stored) << c.what;
  }
  ASSERT_EQ(EnableSELLogging(), 0u);
  EXPECT_EQ(Add(OrdinaryRecord(4)), kCcOk);
}

TEST_F(SelTest, ManagementEngineRecordsFromAChannelAreDroppedAfterTheHook) {
  Start(16);
  g_hookEvents.clear();
  SELRegisterSELCallBackFunction(RecordHook);
  SELRecord me = OrdinaryRecord(1);
  // The generator ID is held low byte first, so these two bytes stand for 002Ch.
  me.au8GeneratorID[0] = 0x2C;
  me.au8GeneratorID[1] = 0x00;
  EXPECT_EQ(AddSELEntry(kEventSourceChannel, &me), kCcUnspecified);
  EXPECT_EQ(Count(), 0u);
  // The hook runs twice before the filter drops the record, and the stored event is missing. The
  // extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(g_hookEvents, (std::vector<uint32_t>{kSELHookStamped, kSELHookBeforeStore}));
  // From the BMC's own side the same generator is an ordinary record.
  g_hookEvents.clear();
  EXPECT_EQ(AddSELEntry(kEventSourceBMC, &me), kCcOk);
  EXPECT_EQ(g_hookEvents, (std::vector<uint32_t>{kSELHookStamped, kSELHookBeforeStore, kSELHookStored}));
}

TEST_F(SelTest, CircularSelWithFullnessLoggingStoresOneFullnessRecordUntilCleared) {
  // Three slots with fullness logging on leave room for two ordinary records before the last slot
  // is held back.
  Start(3, kSELModeCircular, true);
  ASSERT_EQ(Add(OrdinaryRecord(1)), kCcOk);
  ASSERT_EQ(Add(OrdinaryRecord(2)), kCcOk);
  // The last slot is for the fullness record.
  EXPECT_EQ(Add(OrdinaryRecord(3)), kCcDestinationUnavailable);
  EXPECT_EQ(Add(FullnessRecord()), kCcOk);
  EXPECT_EQ(Count(), 3u);
  // From now on the SEL wraps, and a second fullness record is not kept, nor answered as kept.
  EXPECT_EQ(Add(OrdinaryRecord(4)), kCcOk);
  // A wrapped SEL replaces its oldest record, so the count stays at 3 although a record was added.
  EXPECT_EQ(Count(), 3u);
  EXPECT_EQ(Add(FullnessRecord()), kCcOutOfSpace);
  const uint16_t reservation = Reserve();
  ASSERT_EQ(Command(CmdClearSEL, kHandleKcsHost,
                    {static_cast<uint8_t>(reservation), static_cast<uint8_t>(reservation >> 8), 'C', 'L', 'R', 0xAA})
                .code,
            kCcOk);
  // The erase has to be finished before the next Add, which would otherwise be answered with erase
  // in progress.
  FinishClear();
  ASSERT_EQ(Add(OrdinaryRecord(5)), kCcOk);
  EXPECT_EQ(Add(FullnessRecord()), kCcOk) << "the clear allows one fullness record again";
}

TEST_F(SelTest, CircularSelFullBeforeTheFirstFullnessRecordRefusesRatherThanPretending) {
  // Fullness logging starts off, so five records pass through three slots and none of them is a
  // fullness record. Switching it on afterwards gives a SEL that is already full without one.
  Start(3, kSELModeCircular, false);
  for (uint8_t i = 0; i < 5; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  ASSERT_EQ(Count(), 3u);
  ASSERT_NE(yvo_config_set_bool(kKeyFullnessLogging, 1, 0), 0);
  SELRecord r = OrdinaryRecord(7);
  // Nothing is stored here, so the answer must not be success: the event receiver keeps it in its buffer.
  EXPECT_EQ(AddSELEntry(kEventSourceBMC, &r), kCcOutOfSpace);
  EXPECT_FALSE(Stored(r));
}

TEST_F(SelTest, NothingIsStoredDuringAnErase) {
  Start(3, kSELModeCircular, false);
  for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(Add(OrdinaryRecord(i)), kCcOk);
  // The flag is raised by hand, without a real clear, so the three records stay in place.
  G_sSELProperties.flags.fetch_or(kSELFlagEraseInProgress);
  // The count could not show a mistaken store, since a full circular SEL stays at 3 either way;
  // the newest ID would change.
  const uint16_t newest = SELMgrGetLastIndex();
  EXPECT_EQ(Add(OrdinaryRecord(8)), kCcSELEraseInProgress);
  EXPECT_EQ(SELMgrGetLastIndex(), newest);
  // The complement is an int and is cast back to the flag's width. The flag is lowered so that it
  // does not outlast the test.
  G_sSELProperties.flags.fetch_and(static_cast<uint8_t>(~kSELFlagEraseInProgress));
}

TEST_F(SelTest, TimestampsAreTheSelsExceptForOemTimestampedTypes) {
  Start(16);
  SELRecord oem = OrdinaryRecord(1);
  // E0h is the first record type without a timestamp of its own, DFh the last OEM type with one.
  // The pair checks both sides of the boundary: E0h keeps its bytes, DFh is stamped.
  oem.u8RecordType = 0xE0;
  SetSELTimestamp(oem, 0x01020304);
  SELRecord stamped = OrdinaryRecord(2);
  stamped.u8RecordType = 0xDF;
  SetSELTimestamp(stamped, 0x01020304);
  ASSERT_EQ(AddSELEntry(kEventSourceSystemInterface, &oem), kCcOk);
  ASSERT_EQ(AddSELEntry(kEventSourceSystemInterface, &stamped), kCcOk);
  EXPECT_EQ(SELTimestamp(oem), 0x01020304u);
  EXPECT_NE(SELTimestamp(stamped), 0x01020304u);
  // 1600000000 falls in September 2020, so the SEL's clock must be running near the present for
  // this to hold.
  EXPECT_GT(SELTimestamp(stamped), 1600000000u);
}

TEST_F(SelTest, PowerAndAcpiRecordsTellTheServerState) {
  struct Case {
    uint8_t sensorType;
    uint8_t attr;
    uint8_t data1;
    uint32_t state;
  };
  // The top bit of the event attribute marks a deassertion: EFh is 6Fh with 80h added. The same
  // power-off event therefore gives state 4 when asserted and 0 when deasserted.
  const Case cases[] = {
      {0x09, 0x6F, 0x00, 4},   // power off asserted
      {0x09, 0xEF, 0x00, 0},   // power off deasserted
      {0x09, 0x6F, 0x01, 11},  // power cycle
      {0x22, 0x6F, 0x03, 8},   // S3 asserted
  };
  Start(16);
  for (const Case& c : cases) {
    // AAh is none of the expected states, so a record that fails to set the state cannot pass on
    // the value left by the case before.
    ASSERT_NE(yvo_config_set_int("watchdog_server_state_event", 0xAA, 0), 0);
    SELRecord r = OrdinaryRecord(c.data1);
    r.u8SensorType = c.sensorType;
    r.u8EventAttr = c.attr;
    ASSERT_EQ(AddSELEntry(kEventSourceBMC, &r), kCcOk);
    uint32_t state = 0;
    ASSERT_NE(yvo_config_get_int("watchdog_server_state_event", &state), 0);
    // The braces turn the bytes into ints, which print as numbers and not as characters.
    EXPECT_EQ(state, c.state) << "sensor type " << int{c.sensorType} << " data " << int{c.data1};
  }
}

}  // namespace
