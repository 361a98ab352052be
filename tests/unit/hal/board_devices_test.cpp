// The board's device table reaches a working simulated driver through every family of wrappers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "devices.h"
#include "drivers/drivers.h"
#include "ipmistack/hal.h"
#include "platform/hardware_drivers.h"

namespace {

TEST(BoardDevices, DiscreteGroupDrivesLinesZeroToThree) {
  uint8_t bits = 0b1010;
  ASSERT_EQ(RawDiscreteWrite(0, kDiscreteModeGroup, 0, &bits), 0u);
  EXPECT_EQ(BoardDiscreteLevel(0), 0);
  EXPECT_EQ(BoardDiscreteLevel(1), 1);
  EXPECT_EQ(BoardDiscreteLevel(3), 1);
  BoardSetDiscreteInput(2, 1);
  uint8_t read = 0;
  ASSERT_EQ(RawDiscreteRead(0, kDiscreteModeGroup, 0, &read), 0u);
  EXPECT_EQ(read, 0b1110);
  EXPECT_EQ(RawDiscreteGetNumber(), kBoardDiscreteLines);
}

TEST(BoardDevices, FanTakesADutyCycle) {
  uint8_t duty = 60;
  ASSERT_EQ(RawFanCtrlWrite(1, 0, 0, &duty), 0u);
  EXPECT_EQ(BoardFanDuty(1), 60);
  // A duty cycle is a percentage, so 101 is the first value refused; kBoardFans is likewise the
  // first fan index past the end.
  duty = 101;
  EXPECT_EQ(RawFanCtrlWrite(1, 0, 0, &duty), 1u);
  EXPECT_EQ(RawFanCtrlWrite(kBoardFans, 0, 0, &duty), 1u);
}

TEST(BoardDevices, HostPowerMovesSupplyAndTemperature) {
  // Switching off first gives a known start, whatever state an earlier test left in the simulated
  // board.
  ASSERT_EQ(RawPowerOff(0, 0, 0), 0u);
  uint8_t state = 0xFF;
  ASSERT_EQ(RawPowerStatus(0, 0, &state), 0u);
  EXPECT_EQ(state, 0);
  uint8_t reading[3] = {};
  ASSERT_EQ(RawSensorReading(0, 0, 0, reading), 0u);
  const uint8_t cold = reading[1];

  ASSERT_EQ(RawPowerOn(0, 0, 0), 0u);
  ASSERT_EQ(RawPowerStatus(0, 0, &state), 0u);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(RawSensorReading(0, 0, 0, reading), 0u);
  // Compares with the cold reading instead of a fixed number, so the simulated temperatures may
  // change as long as power raises them.
  EXPECT_GT(reading[1], cold);
  uint8_t setReading = 90;  // as Set Sensor Reading moves it
  ASSERT_EQ(RawSensorWrite(0, 0, 0, &setReading), 0u);
  ASSERT_EQ(RawSensorReading(0, 0, 0, reading), 0u);
  EXPECT_EQ(reading[1], 90);

  std::array<uint8_t, 8> buffer{};
  PSURequest request{buffer.data(), 2, 8, 0};
  ASSERT_EQ(RawPSURead(0, 0, &request), 0u);
  EXPECT_EQ(request.length, 2);
  // The two bytes form a value, low byte first, that must be above zero while the host is on.
  EXPECT_GT(buffer[0] | buffer[1] << 8, 0);
  ASSERT_EQ(RawPowerOff(0, 0, 0), 0u);
  EXPECT_EQ(RawPowerReset(0, 0, 0), 1u);  // nothing to reset while off
}

TEST(BoardDevices, NicKeepsItsAddressesAndLoopsFramesBack) {
  std::array<uint8_t, 6> mac{};
  ASSERT_EQ(RawLANGetDefaultMAC(0, mac.data()), 0u);
  EXPECT_EQ(mac[0] & 0x02, 0x02);  // locally administered
  // VLAN ID 4095 is reserved by IEEE 802.1Q, so it is refused while an ordinary ID is taken.
  EXPECT_EQ(RawLANSetVLANID(0, 4095), 1u);
  EXPECT_EQ(RawLANSetVLANID(0, 100), 0u);
  const uint8_t frame[3] = {1, 2, 3};
  EXPECT_EQ(RawLANMsgSend(0, 3, frame), 1u);  // link down
  // Sending works only once the link is enabled; the same frame was refused just before.
  ASSERT_EQ(RawLANLinkEnable(0), 0u);
  ASSERT_EQ(RawLANMsgSend(0, 3, frame), 0u);
  std::array<uint8_t, 1536> buffer{};
  EXPECT_EQ(RawLANMsgRec(0, buffer.data()), 3u);
  EXPECT_EQ(buffer[2], 3);
}

TEST(BoardDevices, InterruptLineNeedsTheRegisteredDriver) {
  // The table is set up before the line is initialised and enabled, and the steps are asserted
  // because the status below depends on them.
  BoardDeviceTableInit();
  ASSERT_EQ(RawIRQInit(0), 0u);
  ASSERT_EQ(RawIRQEnable(0), 0u);
  uint32_t status = 0;
  ASSERT_EQ(RawIRQGetStatusReg(0, &status), 0u);
  EXPECT_EQ(status, 2u);  // enabled, nothing pending
  EXPECT_EQ(RawIRQEnable(1), 1u);
}

TEST(BoardDevices, EepromOnBusZeroAnswersAndOtherAddressesDoNot) {
  uint8_t cc = 0;
  // The first byte is the offset within the EEPROM, so CAh lands at 10h and FEh at 11h. The read
  // sends the offset again and fetches both.
  uint8_t write[3] = {0x10, 0xCA, 0xFE};
  ASSERT_EQ(RawIICBusMasterWriteReadWRS(0, 0xA0, &cc, 3, 0, write, nullptr), 0u);
  uint8_t address = 0x10;
  uint8_t read[2] = {};
  ASSERT_EQ(RawIICBusMasterWriteRead(0, 0xA0, &cc, 1, 2, &address, read), 0u);
  EXPECT_EQ(read[1], 0xFE);
  EXPECT_EQ(RawIICBusMasterWriteRead(0, 0x72, &cc, 1, 0, &address, nullptr), 1u);
  // 83h is the IPMI completion code for a write that was not acknowledged, as no device answers at
  // address 72h.
  EXPECT_EQ(cc, 0x83);
}

TEST(BoardDevices, CryptoNodeMatchesTheOneBlockCipher) {
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint32_t node = 0;
  ASSERT_EQ(RawCryptoOpen(reinterpret_cast<uintptr_t>(&node), reinterpret_cast<uintptr_t>(key)), 0u);
  uint8_t plain[32] = {};
  // Multiples of 7 up to 31 * 7 = 217 fit a byte without wrapping, so the two plaintext blocks
  // differ.
  for (size_t i = 0; i < sizeof(plain); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  uint8_t cipher[32] = {};
  CryptoNodeRequest request{plain, cipher, sizeof(plain), {}};
  ASSERT_EQ(RawCryptoEncrypt(node, reinterpret_cast<uintptr_t>(&request)), 0u);
  uint8_t iv[16] = {};
  uint8_t expected[16] = {};
  // This cipher returns 1 for success, unlike the Raw wrappers, which return 0. It covers one
  // block, so only the first half of the node's output is compared with it.
  ASSERT_EQ(AES128CBC(key, iv, 0, plain, expected), 1u);
  EXPECT_EQ(std::memcmp(cipher, expected, 16), 0);
  // The node leaves the last ciphertext block in the request's iv, which is what CBC needs to
  // continue the chain in a further call.
  EXPECT_EQ(std::memcmp(request.iv, cipher + 16, 16), 0);
  EXPECT_EQ(RawCryptoClose(node, 0), 0u);
  // A closed node is no longer valid, so closing it twice is refused.
  EXPECT_EQ(RawCryptoClose(node, 0), 1u);
}

}  // namespace
