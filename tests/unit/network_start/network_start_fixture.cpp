// The test program's channel table, NVRAM, stored records and the one network start all its tests look at.
#include "network_start_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "channel/channel_info.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/lan_ip_config.h"
#include "platform/host_lan_channel.h"
#include "platform/network_manager.h"
#include "support/channel_rows.h"
#include "support/lan_program.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"

// Rows with this send operation are LAN channels; nothing here sends.
uint32_t LANChannelSendMsg(uint8_t, uint8_t, IPMIMsg*) { return kChannelFailure; }

namespace {

constexpr uint16_t kNvramUnits = 64;
const PSRegisterEntry kPSRows[] = {{RegisterLANIPCfgPSID, 1}, {nullptr, 0}};

void StoreHeaderModule(uint8_t devId, uint8_t ttl) {
  const uint8_t misc[kMiscModuleBytes] = {kAddressSourceStatic,
                                          ttl,
                                          kStoredHeaderFlags,
                                          kStoredPrecedence,
                                          255,
                                          255,
                                          255,
                                          0,
                                          kArpGratuitous | kArpReplies,
                                          kStoredInterval,
                                          0,
                                          0,
                                          0};
  const auto offset =
      static_cast<uint16_t>(devId * kLANIPCfgPSRecordBytes + au16LANIPCfgModuleOffsetTable[kModuleMisc]);
  ASSERT_EQ(LANIPCfgUpdatePS(offset, kMiscModuleBytes, misc), kLANIPCfgOk);
}

void EnableSecondInterface() {
  NetIfConfig staged{};
  uint32_t size = sizeof staged;
  ASSERT_EQ(qorv_porlux_ifconfdatainit(&staged, &size), kNetMgrOk);
  staged.ifState = kNetStateOn;
  ASSERT_EQ(qorv_porlux_ifconfset(2, &staged), kNetMgrOk);
}

void SetICMPSwitch(char value) {
  FILE* file = std::fopen("/proc/sys/net/ipv4/icmp_echo_ignore_all", "w");
  ASSERT_NE(file, nullptr);
  std::fputc(value, file);
  std::fclose(file);
}

class NetworkStartEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartLanProgramServices());
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(StartStorageWith(kPSRows), 0u);
    StoreHeaderModule(0, kStoredTTL);
    StoreHeaderModule(1, 0);
    EnableSecondInterface();
    SetICMPSwitch(kICMPBeforeStart);

    CalcLANIPConfigMemSize(11);
    CalcNetworkMemFunc(12);
    ASSERT_EQ(PORLUXAbsIf_load_netconfig(), 0u);
    ASSERT_EQ(LANIPConfigInit(), kLANIPCfgOk);
    ASSERT_EQ(NetworkInit(), kLANIPCfgOk);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NetworkStartEnvironment);

}  // namespace

// LAN rows at 3 and 5: devices 0 and 1.
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel, kUndefinedChannel, kLanProgramKcs,    kLanProgramLan,    kUndefinedChannel, kLanProgramLan,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kLanProgramRequesters};
