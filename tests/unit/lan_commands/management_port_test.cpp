// What the chassis manager's management port changes: the VLAN ID on the kelvane family and the cipher
// suite privileges. The RMCP transport that knows the port is stood in for here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lan_commands_fixture.h"
#include "network/lan_config_commands.h"
#include "network/lan_config_neighbours.h"
#include "support/request_message.h"

namespace {
uint8_t g_managementPort = 0xFF;
}  // namespace

uint8_t RMCPIsCmmMgntPort(uint8_t channelId) { return channelId == g_managementPort ? 1 : 0; }

namespace {

class ManagementPort : public LanCommandsTest {
 protected:
  void TearDown() override {
    g_managementPort = 0xFF;
    LanCommandsTest::TearDown();
  }
  static uint8_t SetCode(const std::vector<uint8_t>& data) {
    g_handler.result = 0;
    IPMIMsg request = RequestFrom(kKcsHandle, 4, 0x0C, 0x01, {});
    std::memcpy(request.CmdData, data.data(), data.size());
    request.CmdDataLen = static_cast<uint8_t>(data.size());
    uint8_t length = 0;
    uint8_t response[kIpmiMaxDataLen] = {};
    return CmdSetLANConfigParam(&request, &length, response);
  }
};

TEST_F(ManagementPort, KelvaneChangesTheVlanOnlyThere) {
  const ScopedEnv family("YOR_FAMILY", "kelvane");
  EXPECT_EQ(IsKelvane(), 1);
  EXPECT_EQ(SetCode({1, 20, 0x34, 0x82}), 0xD5);
  g_managementPort = kLanChannelId;
  EXPECT_EQ(SetCode({1, 20, 0x34, 0x82}), 0x00);
}

TEST_F(ManagementPort, EveryCipherPrivilegeThereIsOem) {
  const std::vector<uint8_t> allOem{1, 24, 0, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  const std::vector<uint8_t> administrator{1, 24, 0, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
  EXPECT_EQ(SetCode(allOem), 0xCC);
  EXPECT_EQ(SetCode(administrator), 0x00);
  g_managementPort = kLanChannelId;
  EXPECT_EQ(SetCode(allOem), 0x00);
  EXPECT_EQ(SetCode(administrator), 0xCC);
}

}  // namespace
