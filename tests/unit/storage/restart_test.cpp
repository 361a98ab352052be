// Persistent storage over the board's file-backed NVRAM: records survive a restart of the storage, and a
// truncated or garbled file costs only the records it damaged, never the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "drivers/drivers.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "platform/host_lan_channel.h"
#include "storage/persistent_storage.h"

namespace {

constexpr uint16_t kFirstBytes = 17;
constexpr uint16_t kSecondBytes = 64;
uint8_t g_first = kPSInvalidId;
uint8_t g_second = kPSInvalidId;
uint8_t RegisterFirst() { return g_first = RegisterPSTableIndex(kFirstBytes); }
uint8_t RegisterSecond() { return g_second = RegisterPSTableIndex(kSecondBytes); }
const PSRegisterEntry kRows[] = {{RegisterFirst, 1}, {RegisterSecond, 1}, {RegisterLANConfigPSID, 1}, {nullptr, 0}};

const char* StorageFile() { return BoardNVRAMPath(BoardNVRAMFile::kPersistentStorage); }

// A start of the board: the storage is laid out and found again from the file.
void Boot() {
  ASSERT_EQ(PSInitializeWith(kRows), 0u);
  PSRegistrationStatus status{};
  PSGetRegistrationStatus(&status);
  ASSERT_EQ(status.state, PSState::kServing);
  ASSERT_EQ(status.registered, status.rows);
  ASSERT_EQ(status.failedRows, 0);
}

std::array<uint8_t, kFirstBytes> First() {
  std::array<uint8_t, kFirstBytes> r{};
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0x20 + i);
  return r;
}
std::array<uint8_t, kSecondBytes> Second() {
  std::array<uint8_t, kSecondBytes> r{};
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0x90 + i);
  return r;
}

class BoardStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    unlink(StorageFile());
    Boot();
    ASSERT_EQ(PSMgrUpdate(g_first, First().data(), 0), kPSOk);
    ASSERT_EQ(PSMgrUpdate(g_second, Second().data(), 0), kPSOk);
  }
};

TEST_F(BoardStorage, RecordsSurviveARestart) {
  Boot();
  std::array<uint8_t, kFirstBytes> first{};
  std::array<uint8_t, kSecondBytes> second{};
  EXPECT_EQ(PSMgrLoad(g_first, first.data()), kPSOk);
  EXPECT_EQ(first, First());
  EXPECT_EQ(PSMgrLoad(g_second, second.data()), kPSOk);
  EXPECT_EQ(second, Second());
  EXPECT_EQ(G_u8PSLANCfgID, 2);
}

TEST_F(BoardStorage, TruncatedFileLosesOnlyTheRecordsItCut) {
  // The second record starts at 8 + 17 + 2 = 27; cut the file inside its data.
  ASSERT_EQ(truncate(StorageFile(), 27 + 2 + 10), 0);
  Boot();
  std::array<uint8_t, kFirstBytes> first{};
  std::array<uint8_t, kSecondBytes> second{};
  EXPECT_EQ(PSMgrLoad(g_first, first.data()), kPSOk);
  EXPECT_EQ(first, First());
  EXPECT_EQ(PSMgrLoad(g_second, second.data()), kPSChecksumMismatch);
  // The owner stores its defaults, and they are there after the next start.
  ASSERT_EQ(PSMgrUpdate(g_second, Second().data(), 0), kPSOk);
  Boot();
  EXPECT_EQ(PSMgrLoad(g_second, second.data()), kPSOk);
}

TEST_F(BoardStorage, GarbledRecordFallsBackAndTheOthersStay) {
  const int fd = open(StorageFile(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const uint8_t noise[5] = {0x13, 0x37, 0xC0, 0xFF, 0xEE};
  ASSERT_EQ(pwrite(fd, noise, sizeof(noise), 8 + 2 + 3), static_cast<ssize_t>(sizeof(noise)));
  close(fd);
  Boot();
  std::array<uint8_t, kFirstBytes> first{};
  std::array<uint8_t, kSecondBytes> second{};
  EXPECT_EQ(PSMgrLoad(g_first, first.data()), kPSChecksumMismatch);
  EXPECT_EQ(PSMgrLoad(g_second, second.data()), kPSOk);
  EXPECT_EQ(second, Second());
}

TEST_F(BoardStorage, EmptiedFileIsFormattedAgain) {
  ASSERT_EQ(truncate(StorageFile(), 0), 0);
  Boot();
  std::array<uint8_t, kFirstBytes> first{};
  EXPECT_EQ(PSMgrLoad(g_first, first.data()), kPSRecordInvalid);
}

TEST_F(BoardStorage, ConfigurationTimeIsWrittenOnlyBySave) {
  SetUpdateConfigTime();
  const uint32_t now = GetConfigUpdateTime();
  EXPECT_NE(now, 0u);
  Boot();
  EXPECT_NE(GetConfigUpdateTime(), now);  // not saved yet: the header still holds the old time
  SetUpdateConfigTime();
  const uint32_t saved = GetConfigUpdateTime();
  EXPECT_EQ(SaveUpdateConfigTime(), 0u);
  Boot();
  EXPECT_EQ(GetConfigUpdateTime(), saved);
}

}  // namespace
