// LAN devices in channel-table order, and the interface map: the built-in rows, the ini file over them key by
// key, the getters and setters by device and by channel, and the way back from an interface to its device.
#include "network/interface_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "network/lan_channels.h"
#include "network_fixture.h"

namespace {

TEST(LanDevices, AreTheLanRowsInTableOrder) {
  EXPECT_EQ(LANGetChannelInstNum(), 3u);
  EXPECT_EQ(DevIDToChannelID(0), kLanChannelA);
  EXPECT_EQ(DevIDToChannelID(1), kLanChannelB);
  EXPECT_EQ(DevIDToChannelID(2), kLanChannelC);
  EXPECT_EQ(DevIDToChannelID(3), kNoLANDevice);
  EXPECT_EQ(ChannelIDToDevID(kLanChannelB), 1);
  EXPECT_EQ(ChannelIDToDevID(2), kNoLANDevice);  // the KCS row between them
  // The unused entries of the device table are zeros; channel 0 must not be taken for one of them.
  EXPECT_EQ(ChannelIDToDevID(0), kNoLANDevice);
  EXPECT_EQ(ChannelIDToDevID(0xFF), kNoLANDevice);
}

class InterfaceMap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_, S_asLANAbsIfMap, sizeof saved_);
    mkdir("/etc/sysconfig", 0755);
    mkdir("/etc/sysconfig/network_config", 0755);
    std::remove(szLanMapPORLUXIniFilePath);
    unsetenv("YOR_FAMILY");
    SystemLogReader::Instance().Drain();
  }
  void TearDown() override {
    std::memcpy(S_asLANAbsIfMap, saved_, sizeof saved_);
    std::remove(szLanMapPORLUXIniFilePath);
    unsetenv("YOR_FAMILY");
  }
  static void WriteMap(const std::string& text) {
    std::ofstream file(szLanMapPORLUXIniFilePath);
    file << text;
    ASSERT_TRUE(file.good());
  }
  static std::string Section(int devId, int listen, int traffic, int listenAddress, int absIf, int port) {
    return "[lan channel-" + std::to_string(devId) + "]\nlisten_mode = " + std::to_string(listen) +
           "\nIPv6_traffic = " + std::to_string(traffic) +
           "\nIPv6_listening_address = " + std::to_string(listenAddress) +
           "\nlan_mapped_porluxif = " + std::to_string(absIf) + "\nlan_rmcp_prim_port = " + std::to_string(port) + "\n";
  }
  static LANAbsIfMapEntry Row(uint8_t devId) { return S_asLANAbsIfMap[devId]; }

  LANAbsIfMapEntry saved_[kLANAbsIfMapRows]{};
};

void ExpectRow(const LANAbsIfMapEntry& row, uint8_t listen, uint8_t traffic, uint8_t listenAddress, uint8_t absIf,
               uint16_t port) {
  EXPECT_EQ(row.listenMode, listen);
  EXPECT_EQ(row.ipv6Traffic, traffic);
  EXPECT_EQ(row.ipv6ListenAddress, listenAddress);
  EXPECT_EQ(row.mappedAbsIf, absIf);
  EXPECT_EQ(row.rmcpPrimaryPort, port);
}

TEST_F(InterfaceMap, WithoutTheFileTheBuiltInRowsStayAndTheFailureIsLogged) {
  EXPECT_EQ(PORLUXAbsIf_load_netconfig(), 0u);
  ExpectRow(Row(0), kListenModeBoth, 1, 0, 1, 623);
  ExpectRow(Row(1), kListenModeIPv4, 0, 255, 2, 623);
  ExpectRow(Row(2), kListenModeNone, 0, 0, 0, 0);
  EXPECT_TRUE(SystemLogReader::Instance().WaitFor(
      "PORLUXAbsIf_load_netconfig - failed to parse ini file\"/etc/sysconfig/network_config/ipmi_porluxif_map.ini\""));
}

TEST_F(InterfaceMap, SectionsAreNumberedByDeviceIndexNotChannelId) {
  WriteMap(Section(0, 1, 0, 0, 3, 700) + Section(1, 2, 1, 0, 4, 701) + Section(8, 4, 1, 255, 1, 9999));
  EXPECT_EQ(PORLUXAbsIf_load_netconfig(), 0u);
  ExpectRow(Row(0), kListenModeIPv4, 0, 0, 3, 700);
  ExpectRow(Row(1), kListenModeIPv6, 1, 0, 4, 701);  // channel 8 is device 1
  uint16_t port = 0;
  ASSERT_EQ(LanGetPORLUXAbsIfMapPortNum(kLanChannelB, &port), kMapOk);
  EXPECT_EQ(port, 701);
}

struct RefusedValue {
  const char* key;
  const char* value;
  const char* message;
};

TEST_F(InterfaceMap, ARefusedValueKeepsItsFieldAndIsReportedInAStrictRow) {
  const RefusedValue cases[] = {
      {"listen_mode", "3", "PORLUXAbsIf_load_netconfig - Error: empty for key \"lan channel-0:listen_mode\""},
      {"IPv6_traffic", "2", "Error: invalid data for key \"lan channel-0:IPv6_traffic\""},
      {"IPv6_listening_address", "1", "Error: invalid data for key \"lan channel-0:IPv6_listening_address\""},
      {"lan_mapped_porluxif", "5", "Error: empty for key \"lan channel-0:lan_mapped_porluxif\""},
      {"lan_rmcp_prim_port", "65536", "Error: invalid data for key \"lan channel-0:lan_rmcp_prim_port\""},
  };
  for (const RefusedValue& refused : cases) {
    SCOPED_TRACE(refused.key);
    std::memcpy(S_asLANAbsIfMap, saved_, sizeof saved_);
    SystemLogReader::Instance().Drain();
    WriteMap(std::string("[lan channel-0]\n") + refused.key + " = " + refused.value + "\n");
    EXPECT_EQ(PORLUXAbsIf_load_netconfig(), 0u);
    ExpectRow(Row(0), kListenModeBoth, 1, 0, 1, 623);
    EXPECT_TRUE(SystemLogReader::Instance().WaitFor(refused.message));
  }
}

TEST_F(InterfaceMap, PortZeroIsAcceptedAndPrinted) {
  WriteMap("[lan channel-0]\nlan_rmcp_prim_port = 0\nlan_mapped_porluxif = 2\n");
  ::testing::internal::CaptureStdout();
  PORLUXAbsIf_load_netconfig();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Row(0).rmcpPrimaryPort, 0);
  EXPECT_NE(printed.find("[LAN IF MAPPING]: PORLUXAbsIf_load_netconfig, PortNum = 0\n"), std::string::npos);
  EXPECT_NE(printed.find("[LAN IF MAPPING]: PORLUXAbsIf_load_netconfig, AbsIfNum = 2\n"), std::string::npos);
}

TEST_F(InterfaceMap, AThirdDeviceWithoutItsSectionIsSilentUnlessTheFamilyIsStrict) {
  WriteMap(Section(0, 4, 1, 0, 1, 623) + Section(1, 1, 0, 255, 2, 623));
  PORLUXAbsIf_load_netconfig();
  ExpectRow(Row(2), kListenModeNone, 0, 0, 0, 0);
  EXPECT_FALSE(SystemLogReader::Instance().WaitFor("lan channel-2:", std::chrono::milliseconds(300)));

  setenv("YOR_FAMILY", "kelvane", 1);
  PORLUXAbsIf_load_netconfig();
  for (const char* key :
       {"listen_mode", "IPv6_traffic", "IPv6_listening_address", "lan_mapped_porluxif", "lan_rmcp_prim_port"}) {
    EXPECT_TRUE(SystemLogReader::Instance().WaitFor(std::string("\"lan channel-2:") + key + "\"")) << key;
  }
}

TEST_F(InterfaceMap, GettersRefuseWhatIsNoLanDeviceOrOutOfRange) {
  uint8_t byte = 0xEE;
  uint16_t port = 0xEEEE;
  EXPECT_EQ(LanGetPORLUXAbsIfMap(16, &byte), kMapRefused);
  EXPECT_EQ(LanGetPORLUXAbsIfMap(kNoLANDevice, &byte), kMapRefused);
  EXPECT_EQ(LanGetPORLUXAbsIfMapPortNum(2, &port), kMapRefused);
  EXPECT_EQ(LanGetPORLUXAbsIfMapPortNum(16, &port), kMapRefused);
  EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(2, 0, kMapFieldListenMode, &byte), kMapRefused);
  EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyDevId, 16, kMapFieldListenMode, &byte), kMapRefused);
  EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyChannelId, 2, kMapFieldListenMode, &byte), kMapRefused);
  EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyDevId, 0, 5, &byte), kMapRefused);
  EXPECT_EQ(LanSetPORLUXAbsIfMapPortNum(2, 1), kMapRefused);
  EXPECT_EQ(LanSetPORLUXAbsIfMapIPv6Traffic(16, 1), kMapRefused);
  EXPECT_EQ(byte, 0xEE);
  EXPECT_EQ(port, 0xEEEE);
}

TEST_F(InterfaceMap, FieldsReadByDeviceOrByChannel) {
  struct Field {
    uint8_t field;
    uint8_t expected;
  };
  for (const Field& f : {Field{kMapFieldListenMode, kListenModeIPv4}, Field{kMapFieldIPv6Traffic, 0},
                         Field{kMapFieldIPv6ListenAddress, 255}, Field{kMapFieldAbsIf, 2}}) {
    uint8_t byDevice = 0xEE;
    uint8_t byChannel = 0xEE;
    EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyDevId, 1, f.field, &byDevice), kMapOk);
    EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyChannelId, kLanChannelB, f.field, &byChannel), kMapOk);
    EXPECT_EQ(byDevice, f.expected) << int{f.field};
    EXPECT_EQ(byChannel, f.expected) << int{f.field};
  }
  uint8_t port[2] = {};
  EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyDevId, 0, kMapFieldPort, port), kMapOk);
  uint16_t value = 0;
  std::memcpy(&value, port, sizeof value);
  EXPECT_EQ(value, 623);
}

TEST_F(InterfaceMap, SettersChangeTheRowUntilTheNextLoad) {
  ASSERT_EQ(LanSetPORLUXAbsIfMapPortNum(kLanChannelB, 6230), kMapOk);
  ASSERT_EQ(LanSetPORLUXAbsIfMapIPv6Traffic(kLanChannelB, 1), kMapOk);
  uint16_t port = 0;
  uint16_t byParam = 0;
  uint8_t traffic = 0;
  EXPECT_EQ(LanGetPORLUXAbsIfMapPortNum(kLanChannelB, &port), kMapOk);
  EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyDevId, 1, kMapFieldPort, &byParam), kMapOk);
  EXPECT_EQ(LanGetLanChannelMapPORLUXDataParam(kMapKeyChannelId, kLanChannelB, kMapFieldIPv6Traffic, &traffic), kMapOk);
  EXPECT_EQ(port, 6230);
  EXPECT_EQ(byParam, 6230);
  EXPECT_EQ(traffic, 1);

  WriteMap(Section(1, 1, 0, 255, 2, 623));
  PORLUXAbsIf_load_netconfig();
  EXPECT_EQ(LanGetPORLUXAbsIfMapPortNum(kLanChannelB, &port), kMapOk);
  EXPECT_EQ(port, 623);
}

TEST_F(InterfaceMap, AnInterfaceLeadsBackToItsDevice) {
  WriteMap(Section(0, 4, 1, 0, 3, 623) + Section(1, 1, 0, 255, 1, 623) + Section(2, 1, 0, 0, 4, 623));
  PORLUXAbsIf_load_netconfig();
  struct Way {
    uint8_t absIf;
    uint32_t result;
    uint8_t devId;
  };
  for (const Way& way : {Way{3, kMapOk, 0}, Way{1, kMapOk, 1}, Way{4, kMapOk, 2}, Way{2, kMapRefused, 0xEE},
                         Way{0, kMapRefused, 0xEE}}) {
    uint8_t devId = 0xEE;
    EXPECT_EQ(LanGetPORLUXAbsIfMapDevID(way.absIf, &devId), way.result) << int{way.absIf};
    EXPECT_EQ(devId, way.devId) << int{way.absIf};
    if (way.result != kMapOk) continue;
    uint8_t absIf = 0;
    ASSERT_EQ(LanGetPORLUXAbsIfMap(devId, &absIf), kMapOk);
    EXPECT_EQ(absIf, way.absIf);
  }
}

}  // namespace
