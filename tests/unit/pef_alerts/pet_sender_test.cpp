// The PET sender: the wire form of the variable binding, the trap tool's argument vector, and traps that
// really arrive at a receiver over IPv4 and IPv6.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <numeric>

#include "pef/pet.h"
#include "trap_receiver.h"

namespace {

PETStruct SamplePET(const uint8_t* oem) {
  PETStruct pet{};
  for (uint8_t i = 0; i < kPETGuidBytes; ++i) pet.guid[i] = i;
  pet.sequence = 0x1234;
  pet.timestamp = 0x0A0B0C0D;
  pet.utcOffset = kPETUTCOffsetUnspecified;
  pet.trapSourceType = 0x20;
  pet.eventSourceType = 0x21;
  pet.severity = 0x02;
  pet.sensorDevice = 0x41;
  pet.sensorNumber = 0x07;
  pet.entity = 0x18;
  pet.entityInstance = 0x01;
  for (uint8_t i = 0; i < kPETEventDataBytes; ++i) pet.eventData[i] = static_cast<uint8_t>(0xE0 + i);
  pet.languageCode = 0x19;
  pet.manufacturerId = 0x007ED9;
  pet.systemId = 0xBEEF;
  pet.oemFields = oem;
  return pet;
}

TEST(PETWireForm, FieldsAreMostSignificantByteFirstInTheirOrder) {
  const uint8_t oem[] = {0xC1};
  uint8_t out[kPETMaxBytes] = {};
  ASSERT_EQ(PETStructToArray(SamplePET(oem), out, sizeof oem), kPETFixedBytes + 1);
  const std::vector<uint8_t> expected = {
      0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,  // GUID
      0x12, 0x34, 0x0A, 0x0B, 0x0C, 0x0D, 0xFF, 0xFF, 0x20, 0x21, 0x02, 0x41, 0x07, 0x18, 0x01, 0xE0,
      0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0x19, 0x00, 0x00, 0x7E, 0xD9, 0xBE, 0xEF, 0xC1};
  EXPECT_EQ(std::vector<uint8_t>(out, out + kPETFixedBytes + 1), expected);
}

TEST(PETWireForm, HexTextIsLowercasePairsEachFollowedByASpace) {
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
  EXPECT_EQ(PETHexText(bytes), "0a ff 00 ");
}

TEST(PETArguments, DestinationsAndCommunityReachTheToolUnchanged) {
  const uint8_t v4[4] = {192, 0, 2, 7};
  uint8_t v6[16] = {};
  ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::5", v6), 1);
  const char* community = "a b'\";rm -rf";
  const std::vector<std::string> ipv4 = PETTrapArguments(community, v4, false, 0x10203, "0a ");
  const std::vector<std::string> expected = {"/usr/bin/snmptrap",
                                             "-v",
                                             "1",
                                             "-c",
                                             community,
                                             "192.0.2.7",
                                             ".1.3.6.1.4.1.3183.1.1",
                                             "",
                                             "6",
                                             "66051",
                                             "",
                                             ".1.3.6.1.4.1.3183.1.1.1",
                                             "x",
                                             "0a "};
  EXPECT_EQ(ipv4, expected);
  const std::vector<std::string> ipv6 = PETTrapArguments(community, v6, true, 1, "");
  ASSERT_EQ(ipv6.size(), expected.size());
  EXPECT_EQ(ipv6[5], "udp6:[2001:db8::5]:162");
}

TEST(PETSender, AnUnconvertibleAddressIsAFailure) {
  const PETStruct pet = SamplePET(nullptr);
  EXPECT_EQ(SendPET("public", nullptr, 0, pet, 0, 0), kSendPETFailed);
}

class PETDelivery : public ::testing::Test {
 protected:
  TrapReceiver receiver_;
};

TEST_F(PETDelivery, AFullPETArrivesWholeOverIPv4AndIPv6) {
  ASSERT_TRUE(receiver_.Started()) << "snmptrapd from package snmptrapd";
  uint8_t oem[kPETMaxOEMBytes];
  std::iota(std::begin(oem), std::end(oem), uint8_t{1});
  const PETStruct pet = SamplePET(oem);
  const uint8_t v4[4] = {127, 0, 0, 1};
  uint8_t v6[16] = {};
  ASSERT_EQ(inet_pton(AF_INET6, "::1", v6), 1);
  ASSERT_EQ(SendPET("pub lic", v4, 0x00120345, pet, sizeof oem, 0), kSendPETOk);
  ASSERT_EQ(SendPET("pub lic", v6, 7, pet, sizeof oem, 1), kSendPETOk);

  const std::vector<ReceivedTrap> traps = receiver_.WaitFor(2);
  ASSERT_EQ(traps.size(), 2u);
  uint8_t whole[kPETMaxBytes] = {};
  ASSERT_EQ(PETStructToArray(pet, whole, sizeof oem), kPETMaxBytes);
  for (const ReceivedTrap& trap : traps) {
    EXPECT_EQ(trap.community, "pub lic");
    EXPECT_EQ(trap.bytes, std::vector<uint8_t>(std::begin(whole), std::end(whole))) << "all 188 bytes";
  }
  EXPECT_EQ(traps[0].source, "UDP");
  EXPECT_EQ(traps[0].specificTrap, 0x00120345u);
  EXPECT_EQ(traps[1].source, "UDP/IPv6");
}

}  // namespace
