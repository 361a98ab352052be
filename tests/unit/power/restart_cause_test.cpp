// The restart cause byte, its history file and its software messages; power-on hours and reboot files.
#include <array>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/config_framework.h"
#include "platform/wall_clock.h"
#include "power/power_internal.h"
#include "power_fixture.h"
#include "services/software_messages.h"

namespace {

// A file that does not exist yet reads as an empty string, because the iterator of a stream that
// failed to open is already the end iterator. Callers can therefore compare before and after
// without checking for the file first. Binary mode keeps the zero bytes of the counter files.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Built from the byte range, so zero bytes count towards the length; a C string would end at the
// first one.
std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The stored byte is the cause without its bit 7, joined with the top two bits of the mask: cause
// 8 with mask 0xC0 gives 0xC8. A row with one of those bits set expects neither a history line nor
// a message.
struct CauseCase {
  uint8_t cause;
  uint8_t mask;
  uint8_t host;
  uint8_t stored;
  bool historyLine;
  uint32_t message;  // 0: none
};

constexpr CauseCase kCauseCases[] = {
    {4, 0x80, kHostPowerOn, 0x84, false, 0},   // recorded by a power action: the flag only
    {8, 0xC0, kHostPowerOn, 0xC8, false, 0},   // before a hard reset
    {15, 0, kHostPowerOff, 0x0F, false, 0},    // beyond the causes that are logged
    {0x85, 0, kHostPowerOn, 0x05, true, 171},  // bit 7 of the cause itself is dropped
    {3, 1, kHostPowerOff, 0x03, true, 169},    // the mask says the host is up
    {1, 2, kHostPowerOn, 0x01, true, 179},     // the mask says it is down
    {1, 0, kHostPowerOn, 0x01, true, 167},
    {1, 0, kHostPowerOff, 0x01, true, 179},
    {0, 0, kHostPowerOff, 0x00, true, 178},
    {2, 0, kHostPowerOff, 0x02, true, 0},  // no message for this cause with the host down
    {11, 0, kHostPowerOn, 0x0B, true, 177},
};

TEST_F(PowerTest, RestartCauseStoresFlagsAndLogsOnlyTheHostsOwnRecords) {
  for (const CauseCase& c : kCauseCases) {
    SCOPED_TRACE(testing::Message() << "cause " << int{c.cause} << " mask " << int{c.mask});
    SettleHost(c.host);
    // Empties the queue, so that the take at the end of the pass holds only what SetRestartReason
    // raised.
    BoardTakeSoftwareMessages();
    const std::string before = ReadFile(kRestartCauseFilePath);
    timespec now{};
    ASSERT_EQ(platform_wall_clock_get(&now), 0);

    SetRestartReason(c.cause, c.mask);

    EXPECT_EQ(GetRestartReason(), c.stored);
    const std::string after = ReadFile(kRestartCauseFilePath);
    // Has to hold before the substr below, which throws if the new text is shorter than the old.
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "the history only grows";
    const std::string added = after.substr(before.size());
    if (c.historyLine) {
      unsigned seconds = 0;
      unsigned cause = 0;
      char end = 0;
      // The third conversion takes the character after the cause, so a result of 3 also proves
      // that the line is terminated.
      ASSERT_EQ(std::sscanf(added.c_str(), "%x %x%c", &seconds, &cause, &end), 3) << added;
      EXPECT_EQ(end, '\n');
      EXPECT_EQ(cause, c.stored);
      EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(now.tv_sec), 2.0);
      // Scanning with %x would accept capitals and padding as well, so the line is formatted again
      // from the parsed numbers and compared as text.
      std::ostringstream expected;
      expected << std::hex << seconds << ' ' << cause << '\n';
      EXPECT_EQ(added, expected.str()) << "lower-case hexadecimal without leading zeros";
    } else {
      EXPECT_EQ(added, "");
    }
    const std::vector<uint32_t> messages = BoardTakeSoftwareMessages();
    EXPECT_EQ(messages, c.message == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.message});
  }
}

TEST_F(PowerTest, ChassisControlCauseDuringACycleCountsAsARestart) {
  SettleHost(kHostPowerOff);
  // The host is down, yet the running cycle brings 167, which the table above has for cause 1 with
  // the host up, and not 179.
  G_u8PowerCycle.store(1);
  SetRestartReason(kRestartCauseChassisControl, 0);
  EXPECT_EQ(BoardTakeSoftwareMessages(), std::vector<uint32_t>{167});
}

TEST_F(PowerTest, PowerOnHoursCountMinutesAndKeepTheExactMinutesAtPowerOff) {
  SettleHost(kHostPowerOff);
  // The counter file held only its hours word at start.
  uint32_t hours = 0;
  GetPOHValue(&hours);
  ASSERT_EQ(hours, kHoursAtStart);
  EXPECT_EQ(CalculatePOHValue(1), kHoursAtStart);
  // Two words, low byte first: hours 0x01020304, then minutes.
  EXPECT_EQ(ReadFile(kPOHFilePath), Bytes({0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0}));

  // Each call counts one minute. After 59 the hour is unchanged; the call below is the 60th and
  // carries into the hours, leaving the minutes at 0.
  for (int minute = 0; minute < 59; ++minute) POHTimeOutFunc(0);
  EXPECT_EQ(CalculatePOHValue(0), kHoursAtStart);
  EXPECT_EQ(ReadFile(kPOHFilePath), Bytes({0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0})) << "written once an hour";
  POHTimeOutFunc(0);
  EXPECT_EQ(ReadFile(kPOHFilePath), Bytes({0x05, 0x03, 0x02, 0x01, 0, 0, 0, 0}));
  uint32_t published = 0;
  ASSERT_NE(yvo_config_get_int("system_int_total_poweron_hours", &published), 0);
  EXPECT_EQ(published, kHoursAtStart + 1);

  // On for 30 minutes, then off: the power-off report writes the minutes.
  SettleHost(kHostPowerOn);
  for (int minute = 0; minute < 30; ++minute) POHTimeOutFunc(0);
  SettleHost(kHostPowerOff);
  EXPECT_EQ(ReadFile(kPOHFilePath), Bytes({0x05, 0x03, 0x02, 0x01, 30, 0, 0, 0}));
  ASSERT_NE(yvo_config_get_int("system_int_total_poweron_minutes", &published), 0);
  EXPECT_EQ(published, 30u);
  GetPOHValue(&hours);
  EXPECT_EQ(hours, kHoursAtStart + 1);
}

TEST_F(PowerTest, RebootCountIsAddedToTheFileAndPublished) {
  const std::string before = ReadFile(kRebootCountFilePath);
  ASSERT_EQ(before.size(), 4u);
  const auto count = static_cast<uint8_t>(before[0]);
  // A lower bound only, since the count may have been raised before this test runs.
  ASSERT_GE(count, kRebootsAtStart);
  PwrMgrIncRebootCount();
  // Only the low byte is compared with a new value, so the test relies on a count below 255, where
  // no carry reaches the second byte.
  EXPECT_EQ(ReadFile(kRebootCountFilePath), Bytes({static_cast<uint8_t>(count + 1), 0, 0, 0}));
  uint32_t published = 0;
  ASSERT_NE(yvo_config_get_int("system_int_number_of_reboot", &published), 0);
  EXPECT_EQ(published, count + 1u);
}

}  // namespace
