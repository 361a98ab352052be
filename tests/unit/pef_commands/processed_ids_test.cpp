// The record of the last processed IDs when a write of it fails: what is stored afterwards still loads, and
// holds what PEF holds; a Set Last Processed Event ID refused for it changes nothing.
#include <gtest/gtest.h>

#include <array>

#include "ipmistack/command.h"
#include "ipmistack/storage.h"
#include "pef/pef.h"
#include "pef/pef_commands.h"
#include "pef_commands_fixture.h"

namespace {

constexpr uint8_t kOftenPSID = 1;

using ProcessedIDs = PEFCommandsTest;

TEST_F(ProcessedIDs, AFailedWholeWriteMakesTheNextWriteWholeToo) {
  G_u16PEFLastSoftwareProcessedID = 0x0005;
  ASSERT_EQ(PEFOftenConfigUpdate(kPEFOftenSoftwareOffset), kPEFRecordOk);
  FailNextWrites(1);
  EXPECT_NE(PEFClearSEL(), static_cast<uint32_t>(kPSOk)) << "the clear's write fails";
  G_u16PEFLastBMCProcessedID = 0x0007;
  ASSERT_EQ(PEFOftenConfigUpdate(kPEFOftenBMCOffset), kPEFRecordOk);

  std::array<uint8_t, kPEFOftenBytes> stored{};
  ASSERT_EQ(PSMgrLoad(kOftenPSID, stored.data()), kPSOk) << "no checksum over bytes the store does not hold";
  EXPECT_EQ(stored, (std::array<uint8_t, kPEFOftenBytes>{0xFF, 0xFF, 0x07, 0x00}));
}

TEST_F(ProcessedIDs, ASetRefusedAsBusyLeavesTheIDPEFHeld) {
  G_u16PEFLastSoftwareProcessedID = 0x0005;
  ASSERT_EQ(PEFOftenConfigUpdate(kPEFOftenSoftwareOffset), kPEFRecordOk);
  FailNextWrites(1);
  EXPECT_EQ(Call(CmdPEFCSetLastProcessedEventID, {0x00, 0xFF, 0xFF}).code, kCcBusy);

  const Answer held = Call(CmdPEFCGetLastProcessedEventID, {});
  ASSERT_EQ(held.code, kCcOk);
  ASSERT_EQ(held.data.size(), 10u);
  EXPECT_EQ(held.data[6], 0x05) << "the refused ID was not taken";
  EXPECT_EQ(held.data[7], 0x00);
  // The next write is whole; it stores what PEF holds, not the ID the manager was refused.
  G_u16PEFLastBMCProcessedID = 0x0007;
  ASSERT_EQ(PEFOftenConfigUpdate(kPEFOftenBMCOffset), kPEFRecordOk);
  std::array<uint8_t, kPEFOftenBytes> stored{};
  ASSERT_EQ(PSMgrLoad(kOftenPSID, stored.data()), kPSOk);
  EXPECT_EQ(stored, (std::array<uint8_t, kPEFOftenBytes>{0x05, 0x00, 0x07, 0x00}));
}

}  // namespace
