// The board's network manager keeps the IPv6 settings that its interface record does not carry: traffic
// class, hop limit and the DHCPv6 DUID survive a restart, and a damaged DUID line is passed over.
#include <cstdio>
#include <cstring>

#include "lan_params_fixture.h"
#include "services/network_manager_internal.h"

namespace {

class KeptSettings : public ::testing::Test {
 protected:
  void SetUp() override { netmgr::LoadSettings(live_); }
  void TearDown() override { EXPECT_TRUE(netmgr::StoreSettings(live_)); }

 private:
  netmgr::Settings live_ = netmgr::FactorySettings();
};

TEST_F(KeptSettings, IPv6SettingsOutsideTheRecordReadBack) {
  netmgr::Settings kept = netmgr::FactorySettings();
  kept.trafficClass[1] = 0xB8;
  kept.hopLimit[1] = 17;
  const uint8_t duid[] = {5, 0x00, 0x03, 0x00, 0x01, 0xAB};
  std::memcpy(kept.duid[1], duid, sizeof duid);
  ASSERT_TRUE(netmgr::StoreSettings(kept));

  netmgr::Settings loaded = netmgr::FactorySettings();
  netmgr::LoadSettings(loaded);
  EXPECT_EQ(loaded.trafficClass[1], 0xB8);
  EXPECT_EQ(loaded.hopLimit[1], 17);
  EXPECT_EQ(std::memcmp(loaded.duid[1], duid, sizeof duid), 0);
  EXPECT_EQ(loaded.duid[0][0], 0);
}

TEST_F(KeptSettings, DamagedLinesKeepWhatWasThere) {
  FILE* file = std::fopen(netmgr::kStorePath, "w");
  ASSERT_NE(file, nullptr);
  // A length byte that disagrees with the bytes, an odd count of digits, and a hop limit of 0.
  std::fputs("if1.ipv6.duid 0501\nif2.ipv6.duid 02abc\nif1.ipv6.hoplimit 0\nif2.ipv6.hoplimit 300\n", file);
  ASSERT_EQ(std::fclose(file), 0);
  netmgr::Settings loaded = netmgr::FactorySettings();
  netmgr::LoadSettings(loaded);
  EXPECT_EQ(loaded.duid[0][0], 0);
  EXPECT_EQ(loaded.duid[1][0], 0);
  EXPECT_EQ(loaded.hopLimit[0], 64);
  EXPECT_EQ(loaded.hopLimit[1], 64);
}

TEST(NetworkManagerIPv6Test, RefusesWhatItCannotKeep) {
  uint8_t duid[kNetDUIDBufferBytes] = {};
  EXPECT_NE(qorv_porlux_ifconfv6_duid_set(1, 0, duid), kNetMgrOk);  // length 0
  duid[0] = 131;
  EXPECT_NE(qorv_porlux_ifconfv6_duid_set(1, 0, duid), kNetMgrOk);
  duid[0] = 1;
  EXPECT_NE(qorv_porlux_ifconfv6_duid_set(1, 1, duid), kNetMgrOk);
  EXPECT_EQ(qorv_porlux_ifconfv6_duid_set(9, 0, duid), kNetMgrUnknownInterface);
  EXPECT_EQ(qorv_porlux_ifconfv6_hop_limit_set(9, 5), kNetMgrUnknownInterface);
  EXPECT_EQ(qorv_porlux_ifconfv6_traffic_class_set(9, 5), kNetMgrUnknownInterface);
  EXPECT_EQ(IsValidVLanId(0), 0);
  EXPECT_EQ(IsValidVLanId(1), 1);
  EXPECT_EQ(IsValidVLanId(4094), 1);
  EXPECT_EQ(IsValidVLanId(4095), 0);
}

}  // namespace
