// The test program's channel table, NVRAM and start-up of the OS layer, storage and LAN IP configuration.
#include "lan_config_fixture.h"

#include <mutex>
#include <thread>

#include "channel/channel_info.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/lan_ip_config.h"
#include "platform/host_lan_channel.h"
#include "storage/persistent_storage.h"
#include "support/channel_rows.h"
#include "support/lan_program.h"
#include "support/leak_exempt.h"

// This program's LAN driver: rows with this send operation are LAN channels; the tests never send.
uint32_t LANChannelSendMsg(uint8_t, uint8_t, IPMIMsg*) { return kChannelFailure; }

namespace {

constexpr uint16_t kNvramUnits = 64;  // 64-byte units: 4 KiB

const PSRegisterEntry kPSRows[] = {{RegisterLANIPCfgPSID, 1}, {nullptr, 0}};

class LanConfigEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLanProgramServices()); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LanConfigEnvironment);

uint32_t StartStorage() { return StartStorageWith(kPSRows); }

}  // namespace

// LAN rows at 3 and 5: devices 0 and 1.
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel, kUndefinedChannel, kLanProgramKcs,    kLanProgramLan,    kUndefinedChannel, kLanProgramLan,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kLanProgramRequesters};

uint16_t LANRecordOffset() { return kPSHeaderBytes + kPSRecordHeaderBytes; }

void LanConfigTest::SetUp() {
  UseMemoryNvram(kNvramUnits);
  ASSERT_EQ(StartStorage(), 0u);
  static std::once_flag made;
  std::call_once(made, [] {
    CalcLANIPConfigMemSize(14);
    ASSERT_EQ(LANIPConfigInit(), kLANIPCfgOk);
  });
  Reload();
}

void LanConfigTest::TearDown() {
  g_nvram.failWrites = 0;
  PSMgrReset();
}

void LanConfigTest::Reload() {
  for (uint8_t d = 0; d < LANGetChannelInstNum(); ++d) {
    G_asLANIPCfgInfo[d] = LANIPCfgInfo{};
    LANIPCfgInitData(d);
  }
}
