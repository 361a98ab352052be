// The record of the last processed IDs when a write of it fails: what is stored afterwards still loads, and
// holds what PEF holds.
#include <gtest/gtest.h>

#include <array>

#include "ipmistack/storage.h"
#include "pef/pef.h"
#include "pef_commands_fixture.h"

namespace {

constexpr uint8_t kOftenPSID = 1;

using ProcessedIDs = PEFCommandsTest;

TEST_F(ProcessedIDs, AFailedWholeWriteMakesTheNextWriteWholeToo) {
  G_u16PEFLastSoftwareProcessedID = 0x0005;
  ASSERT_EQ(PEFOftenConfigUpdate(kPEFOftenSoftwareOffset), 0u);
  FailNextWrites(1);
  EXPECT_NE(PEFClearSEL(), static_cast<uint32_t>(kPSOk)) << "the clear's write fails";
  G_u16PEFLastBMCProcessedID = 0x0007;
  ASSERT_EQ(PEFOftenConfigUpdate(kPEFOftenBMCOffset), 0u);

  std::array<uint8_t, kPEFOftenBytes> stored{};
  ASSERT_EQ(PSMgrLoad(kOftenPSID, stored.data()), kPSOk) << "no checksum over bytes the store does not hold";
  EXPECT_EQ(stored, (std::array<uint8_t, kPEFOftenBytes>{0xFF, 0xFF, 0x07, 0x00}));
}

}  // namespace
