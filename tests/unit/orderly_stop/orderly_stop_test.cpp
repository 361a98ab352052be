// The orderly stop through Cold Reset: refused while defaults are restored, otherwise answered first, then the
// stop table in its order, every channel cut off and the platform's restart tool run once with its
// arguments. A stop happens once in a process, so the cases run in this file's order.
#include "power/orderly_stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/deferred.h"
#include "dispatch/dispatcher.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "power/power_manager.h"
#include "services/software_messages.h"
#include "storage/persistent_storage.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/wait_until.h"

namespace {

constexpr const char* kLockFile = "/var/lock/r2default.lock";
constexpr const char* kRestartRecord = "/tmp/restart-arguments";
constexpr uint8_t kRequesterHandle = 0xF0;
constexpr uint16_t kSpareNvramOffset = 400;  // beyond every record of this program
const PSRegisterEntry kNoRecords[] = {{nullptr, 0}};

std::atomic<int> g_hookCalls{0};
std::atomic<uint8_t> g_hookHandle{0};
void RecordingHook(uint8_t handle) {
  g_hookHandle.store(handle);
  g_hookCalls.fetch_add(1);
}

// The restart tool of this sandbox only writes down how it was called.
void InstallRecordingRestartTool() {
  std::ofstream tool("/bin/restart", std::ios::trunc);
  tool << "#!/bin/sh\necho \"$@\" > " << kRestartRecord << "\n";
  tool.close();
  std::filesystem::permissions("/bin/restart", std::filesystem::perms::owner_all);
}

std::string RestartRecord() {
  std::ifstream in(kRestartRecord);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    std::thread([] {
      for (;;) GPEventServeOnce(kGPEventGroupHiSpeed, 10);
    }).detach();
    UseMemoryNvram(8);
    ASSERT_EQ(PSInitializeWith(kNoRecords), 0u);
    ASSERT_EQ(_lx_SemaphoreCreate(&G_txSysStopSemaphore, "txSysStopSemaphore", 1), kLxSuccess);
    ASSERT_TRUE(RegisterSystemStopEvent());
    ColdResetHookFuncRegister(RecordingHook);
    std::filesystem::create_directories(std::filesystem::path(kLockFile).parent_path());
    InstallRecordingRestartTool();
    for (uint8_t id = 0; id < kChannelCount; ++id) {
      if (IsChannelExist(id)) EnableChannel(id);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new StopEnvironment);

uint8_t ColdResetFrom(uint8_t handle, uint8_t* length) {
  IPMIMsg request{};
  request.SrcChn = handle;
  request.NetFnLUN = 0x06 << 2;
  request.CmdId = 0x02;
  uint8_t response[256] = {};
  *length = 0xEE;
  return CmdColdReset(&request, length, response);
}

bool AnyChannelEnabled() {
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (IsChannelEnable(id)) return true;
  }
  return false;
}

TEST(OrderlyStop, ColdResetIsLoggedUnderTheRequestersName) {
  struct Case {
    const char* what;
    uint8_t handle;
    const char* name;
  };
  const Case cases[] = {
      {"the host's virtual KCS interface", 0x60, "vhvnzqb"},
      {"the IPMB", 0x00, "IPMIIPMB"},
      {"a channel with no requester name", 0x30, "USERID"},
      {"no channel at all", 0xF0, "USERID"},
  };
  for (const Case& c : cases) {
    uint8_t block[kSwMsg21Bytes];
    std::memset(block, 0xEE, sizeof block);
    ColdResetRequesterBlock(c.handle, block);
    const size_t length = std::strlen(c.name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), length), c.name) << c.what;
    EXPECT_TRUE(std::all_of(block + length, block + sizeof block, [](uint8_t b) { return b == 0; })) << c.what;
  }
}

TEST(OrderlyStop, ColdResetIsRefusedWhileDefaultsAreRestored) {
  board::TakeSoftwareMessages();
  { std::ofstream lock(kLockFile); }
  uint8_t length = 0;
  EXPECT_EQ(ColdResetFrom(kRequesterHandle, &length), kCcBusy);
  EXPECT_EQ(length, 0);
  std::filesystem::remove(kLockFile);

  EXPECT_EQ(g_hookCalls.load(), 0);
  EXPECT_TRUE(board::TakeSoftwareMessages().empty());
  EXPECT_EQ(IsIPMIMessageDispatchDisabled(), 0);
  EXPECT_TRUE(AnyChannelEnabled());
}

TEST(OrderlyStop, ColdResetAnswersFirstThenStopsInOrderAndRestarts) {
  board::TakeSoftwareMessages();
  const uint8_t spare = 0x5A;
  uint8_t length = 0;
  ASSERT_EQ(ColdResetFrom(kRequesterHandle, &length), kCcOk);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(g_hookCalls.load(), 1);
  EXPECT_EQ(g_hookHandle.load(), kRequesterHandle);
  EXPECT_EQ(board::TakeSoftwareMessages(), (std::vector<uint32_t>{21}));
  // The stop waits for its timer, so the answer can still leave.
  EXPECT_EQ(IsIPMIMessageDispatchDisabled(), 0);
  EXPECT_TRUE(AnyChannelEnabled());
  EXPECT_EQ(RawNVRAMWrite(kNVRAMPersistentStorage, 1, kSpareNvramOffset, &spare), kNVRAMOk);

  // What "ColdResetTimer" does when it expires.
  const uint32_t writesBefore = g_memoryNvram.writes;
  ColdResetTimerFunc(0);
  EXPECT_GT(g_memoryNvram.writes, writesBefore) << "the configuration time is saved while the NVRAM is open";
  EXPECT_EQ(RawNVRAMWrite(kNVRAMPersistentStorage, 1, kSpareNvramOffset, &spare), kNVRAMDisabled);
  EXPECT_EQ(IsIPMIMessageDispatchDisabled(), 1);
  EXPECT_FALSE(AnyChannelEnabled());
  EXPECT_EQ(G_u8SystemStopAction.load(), kSysStopResetBMC);

  ASSERT_TRUE(WaitUntil([] { return std::filesystem::exists(kRestartRecord); }));
  ASSERT_TRUE(WaitUntil([] { return !RestartRecord().empty(); }));
  EXPECT_EQ(RestartRecord(), "-valid=1 -src=0x40 -2=0x27 -r\n");
}

TEST(OrderlyStop, ASecondStopFindsTheFirstUnderWay) {
  std::filesystem::remove(kRestartRecord);
  EXPECT_EQ(SystemPrepareStop(kSysStopUpdateFirmware, 10), kLxNoInstance);
  EXPECT_EQ(G_u8SystemStopAction.load(), kSysStopResetBMC) << "the second caller's action is ignored";
  uint8_t length = 0;
  EXPECT_EQ(ColdResetFrom(kRequesterHandle, &length), kCcOk) << "a later Cold Reset relies on the first timer";
  EXPECT_FALSE(std::filesystem::exists(kRestartRecord));
}

}  // namespace
