// PEF with 255 alert strings, as many as the default-value table may give: the search of strings 0..S by
// key reaches the last one and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices.h"
#include "hal/default_table.h"
#include "ipmistack/channel.h"
#include "ipmistack/hal.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "support/os_layer.h"
#include "support/pef_start.h"

namespace {

constexpr uint8_t kMostStrings = 255;
constexpr uint8_t kPEFClass = 3;
constexpr uint8_t kStringCountKey = 82;

uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A copy of the board's default-value table (relative offsets, so it stands anywhere) with S raised to 255.
std::vector<uint8_t> BoardDefaultsWithMostStrings() {
  const uint8_t* toc = G_DefaultTableTOCPtr;
  size_t end = sizeof(DefaultTableTOC);
  for (size_t k = 0; k < kDefaultTableMaxSubTables; ++k) {
    const uint32_t count = Le32(toc + 8 + 8 * k) & 0xFFFF;
    end = std::max<size_t>(end, Le32(toc + 4 + 8 * k) + count * G_su8DefaultTableEntrySize[k]);
  }
  std::vector<uint8_t> table(toc, toc + end);
  uint8_t* entry =
      const_cast<uint8_t*>(SearchDefaultTable(table.data() + Le32(toc + 4), Le32(toc + 8) & 0xFFFF,
                                              G_su8DefaultTableEntrySize[0], 0, kPEFClass, kStringCountKey));
  if (entry != nullptr) entry[kDefaultTableKeyBytes] = kMostStrings;
  return table;
}

class MostStringsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    static const std::vector<uint8_t> table = BoardDefaultsWithMostStrings();
    G_DefaultTableTOCPtr = table.data();
    BoardDeviceTableInit();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_NO_FATAL_FAILURE(StartPEFWithItsRecords());
    ASSERT_EQ(PEFGetLayout().strings, kMostStrings);
  }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MostStringsEnvironment);

// The lookup runs on a thread of its own, so that a search that never ends fails the test instead of holding it.
std::optional<std::string> LookUp(uint8_t filter, uint8_t key) {
  auto text = std::make_shared<std::promise<std::string>>();
  std::future<std::string> found = text->get_future();
  std::thread([text, filter, key] {
    const std::span<const uint8_t> bytes = PEFGetAlertString(filter, key);
    text->set_value(std::string(bytes.begin(), bytes.end()));
  }).detach();
  if (found.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  return found.get();
}

TEST(MostAlertStrings, TheSearchByKeyReachesTheLastStringAndEnds) {
  const SemaphoreGuard lock(G_sPEFSemaphore, 100);
  ASSERT_TRUE(lock);
  const std::span<uint8_t> last = PEFGetAlertStringSlot(kMostStrings);
  ASSERT_FALSE(last.empty());
  std::fill(last.begin(), last.end(), 0);
  last[0] = 7, last[1] = 3, last[2] = 'e', last[3] = 'n', last[4] = 'd';

  EXPECT_EQ(LookUp(7, 0x83), "end") << "string 255 has the key";
  EXPECT_EQ(LookUp(7, 0x84), "") << "no string has the key";
  std::fill(last.begin(), last.end(), 0);
}

}  // namespace
