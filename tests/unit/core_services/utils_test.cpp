// The pure helpers: packing, byte order, compares, the two CRCs against their published check values, hex text.
#include "core/utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Packing, TheLunKeepsOnlyItsTwoBitsAndDecoupleWritesOnlyWhereAsked) {
  // The upper six bits hold the first value and the lower two the LUN: 0x06 shifted by two is
  // 0x18, and LUN 5 is cut to 1, which gives 0x19.
  EXPECT_EQ(NetFnLUNCoupleConstruct(0x06, 5), 0x19);
  EXPECT_EQ(SeqNoLUNCoupleConstruct(0x3F, 3), 0xFF);
  EXPECT_EQ(NetFnLUNCoupleGetNetFn(0x1D), 0x07);
  EXPECT_EQ(SeqNoLUNCoupleGetSeqNo(0xFF), 0x3F);

  uint8_t netFn = 0, lun = 0;
  NetFnLUNCoupleDecouple(0x1D, &netFn, &lun);
  EXPECT_EQ(netFn, 0x07);
  EXPECT_EQ(lun, 1);
  uint8_t seq = 0xAA;
  // A null pointer means that part is not wanted; the other part must still be written.
  SeqNoLUNCoupleDecouple(0x1D, &seq, nullptr);
  EXPECT_EQ(seq, 0x07);
  lun = 0xAA;
  NetFnLUNCoupleDecouple(0x1E, nullptr, &lun);
  EXPECT_EQ(lun, 2);
}

TEST(ByteOrder, EachFunctionPutsTheBytesWhereItsNameSays) {
  uint8_t four[4];
  HtoMSB32(0x11223344, four);
  EXPECT_EQ(std::memcmp(four, "\x11\x22\x33\x44", 4), 0);
  HtoLSB32(0x11223344, four);
  EXPECT_EQ(std::memcmp(four, "\x44\x33\x22\x11", 4), 0);
  uint8_t two[2];
  HtoMSB16(0xA1B2, two);
  EXPECT_EQ(std::memcmp(two, "\xA1\xB2", 2), 0);
  // Unlike the bytes in the buffer, the returned value is not swapped here.
  EXPECT_EQ(HtoLSB16(0xA1B2, two), 0xA1B2);
  EXPECT_EQ(std::memcmp(two, "\xB2\xA1", 2), 0);
  EXPECT_EQ(GetMSB16(0xA1B2), 0xA1);
  EXPECT_EQ(GetLSB16(0xA1B2), 0xB2);
  EXPECT_EQ(MakeUINT16(0xA1, 0xB2), 0xA1B2);
}

TEST(Bits, LowestSetBitOrNone) {
  const struct {
    uint32_t value;
    uint8_t index;
  } cases[] = {{0, kNoBitSet}, {1, 0}, {0x80000000u, 31}, {0x00010100u, 8}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetBitIndex32(c.value), c.index) << std::hex << c.value;
}

TEST(Bytes, MemCmpIsThreeWayOverTheFirstNBytes) {
  const uint8_t a[] = {0x01, 0x02, 0x03};
  const uint8_t b[] = {0x01, 0x02, 0x04};
  EXPECT_EQ(MemCmp(a, b, 3), kMemCmpLess);
  EXPECT_EQ(MemCmp(b, a, 3), kMemCmpGreater);
  // The arrays differ only in their third byte, so a length of 2 must not see it; a length of 0
  // compares nothing and counts as equal.
  EXPECT_EQ(MemCmp(a, b, 2), kMemCmpEqual);
  EXPECT_EQ(MemCmp(a, b, 0), kMemCmpEqual);
}

TEST(Crc, PublishedCheckValues) {
  const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
  // The length of 9 leaves out the terminator of the literal. An empty input returns the start
  // value, 0.
  EXPECT_EQ(CRCCalculation(9, digits), 0x31C3);
  EXPECT_EQ(CRC8Calculation(9, digits), 0xF4);
  EXPECT_EQ(CRCCalculation(0, digits), 0);
  EXPECT_EQ(CRC8Calculation(0, digits), 0);
  // A CRC with zero start and no final XOR over its own big-endian CRC leaves zero.
  uint8_t framed[11];
  std::memcpy(framed, digits, 9);
  framed[9] = 0x31;
  framed[10] = 0xC3;
  EXPECT_EQ(CRCCalculation(11, framed), 0);
  // The length of 10 below ends the input after this byte, so the 0xC3 left in framed[10] plays no
  // part.
  framed[9] = 0xF4;
  EXPECT_EQ(CRC8Calculation(10, framed), 0);
}

TEST(Hex, DigitsAreUpperCaseAndPairsAreSeparatedByOneBlank) {
  char pair[2];
  // The low digit is the return value; the high digit goes into pair[0].
  EXPECT_EQ(DigitToASCII(0xA7, pair), '7');
  EXPECT_EQ(pair[0], 'A');
  EXPECT_EQ(DigitToASCII(0x0F, pair), 'F');
  EXPECT_EQ(pair[0], '0');

  char text[16];
  std::memset(text, '#', sizeof text);
  const uint8_t bytes[] = {0x0A, 0xFF};
  // Two digits a byte and a blank between bytes, none at the end: 2 * 3 - 1 = 5 characters.
  EXPECT_EQ(BinToHex(bytes, 2, text), 5);
  EXPECT_EQ(std::string(text, 6), "0A FF#") << "no terminator is written";
  EXPECT_EQ(BinToHex(bytes, 0, text), 0);

  // 85 bytes give 254 characters, the longest text whose length still fits in one byte. The last
  // two bytes, 83 and 84, start at position 83 * 3 = 249 and read 53 54.
  uint8_t many[85];
  for (uint8_t i = 0; i < sizeof many; ++i) many[i] = i;
  char wide[3 * 85];
  EXPECT_EQ(BinToHex(many, 85, wide), 254);
  EXPECT_EQ(std::string(wide + 249, 5), "53 54");
}

}  // namespace
