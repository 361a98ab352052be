// What the chassis manager's management port changes: the VLAN ID on the kelvane family and the cipher
// suite privileges. The port is the second LAN channel on port 703 under that family.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lan_commands_fixture.h"
#include "network/interface_map.h"
#include "network/lan_config_commands.h"
#include "support/request_message.h"

namespace {

// Sends Set LAN Configuration Parameters for the second LAN channel and compares the completion
// codes before and after that channel's port becomes 703. The port sits in the global interface
// map, so the fixture saves it before a test and puts it back afterwards. Each test sets the
// family first, sends its requests with the ordinary port, then calls MakeManagementPort and sends
// the same bytes again.
constexpr uint16_t kManagementPortNumber = 703;
constexpr uint8_t kSecondLanDevice = 1;

class ManagementPort : public LanCommandsTest {
 protected:
  void SetUp() override {
    LanCommandsTest::SetUp();
    savedPort_ = S_asLANAbsIfMap[kSecondLanDevice].rmcpPrimaryPort;
  }
  void TearDown() override {
    S_asLANAbsIfMap[kSecondLanDevice].rmcpPrimaryPort = savedPort_;
    LanCommandsTest::TearDown();
  }
  static void MakeManagementPort() { S_asLANAbsIfMap[kSecondLanDevice].rmcpPrimaryPort = kManagementPortNumber; }
  uint16_t savedPort_ = 0;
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
  EXPECT_TRUE(IsKelvane());
  // Parameter 20 takes the VLAN ID low byte first, with the enable bit at the top of the high
  // byte: 34h and 82h mean enabled with ID 234h.
  EXPECT_EQ(SetCode({kSecondLanChannelNumber, 20, 0x34, 0x82}), 0xD5);
  MakeManagementPort();
  EXPECT_EQ(SetCode({kSecondLanChannelNumber, 20, 0x34, 0x82}), 0x00);
}

TEST_F(ManagementPort, EveryCipherPrivilegeThereIsOem) {
  const ScopedEnv family("YOR_FAMILY", "kelvane");
  // Each privilege byte holds two nibbles, 5 for OEM and 4 for administrator. The two lists swap
  // verdicts once the port changes.
  const std::vector<uint8_t> allOem{
      kSecondLanChannelNumber, 24, 0, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  const std::vector<uint8_t> administrator{
      kSecondLanChannelNumber, 24, 0, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
  EXPECT_EQ(SetCode(allOem), 0xCC);
  EXPECT_EQ(SetCode(administrator), 0x00);
  MakeManagementPort();
  EXPECT_EQ(SetCode(allOem), 0x00);
  EXPECT_EQ(SetCode(administrator), 0xCC);
}

}  // namespace
