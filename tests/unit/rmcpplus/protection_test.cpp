// RMCP+ integrity trailers and payload confidentiality against vectors computed apart from this code.
// How the constants were made (offline, once): RC4 with `openssl enc -rc4 -K <key> -nosalt -provider legacy`
// (`-rc4-40` with the first five key bytes for xRC4-40), AES-128-CBC with
// `openssl enc -aes-128-cbc -K <k2> -iv <iv> -nopad`, MD5 and the HMACs with Python's hashlib and hmac modules
// over the bytes written out in each case.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "session/confidentiality.h"
#include "session/integrity.h"
#include "session/session_table.h"

namespace {

std::vector<uint8_t> Sequence(uint8_t first, size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// A session slot with K2 = 10h..1Fh and the BMC random A0h..AFh (the first xRC4 random).
struct ConfidentialSlot : ::testing::Test {
  // Zeroed anew for each test, because GoogleTest builds a fresh fixture object every time. Stream
  // offsets and cipher state held in the slot therefore do not carry over between tests.
  SessionSlot slot{};
  void SetUp() override {
    const std::vector<uint8_t> k2 = Sequence(0x10, 16);
    const std::vector<uint8_t> random = Sequence(0xA0, 16);
    std::memcpy(slot.v20.k2, k2.data(), 16);
    std::memcpy(slot.v20.bmcRandom, random.data(), 16);
  }
  // Has to run before the first encrypt or decrypt call of a test. SetUp has already put K2 and
  // the random into the slot by then, and both go into the xRC4 key.
  void Use(uint8_t algorithm) {
    slot.v20.confidentialityAlgorithm = algorithm;
    IPMISessionCtrl20EncryptParamInit(algorithm, slot);
  }
};

// The length matters for xRC4: these six bytes use up six bytes of key stream, so kSecond starts
// at stream offset 6.
const std::vector<uint8_t> kFirst = {0x20, 0x18, 0xC8, 0x81, 0x04, 0x01};
const std::vector<uint8_t> kSecond = {0x20, 0x18, 0xC8, 0x81, 0x08, 0x3B, 0x04, 0x35};

TEST(Rc4, MatchesTheReferenceKeyStream) {
  std::vector<uint8_t> data = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't', ' ', 'o', 'f', ' ', 'x', 'R', 'C', '4'};
  const std::vector<uint8_t> key = Sequence(1, 16);
  // The cipher works in place: the plain text goes in through data and the cipher text is compared
  // in the same vector.
  XRC4(key.data(), 16, data.data(), static_cast<uint32_t>(data.size()));
  const std::vector<uint8_t> expected = {0xCA, 0xAB, 0xAD, 0xF3, 0x0E, 0xE9, 0x7B, 0x8F, 0xC6,
                                         0xB3, 0x47, 0xFF, 0xED, 0x9C, 0x49, 0xD4, 0x66};
  EXPECT_EQ(data, expected);
}

TEST_F(ConfidentialSlot, Xrc4FirstPayloadCarriesOffsetZeroAndRandomThenTheStreamContinues) {
  Use(kConfidentialityXrc4_128);
  uint8_t out[kXrc4OutputRoom];
  uint32_t length = 0;
  // The result is 26 bytes long: a 4-byte offset, the 16-byte random and 6 bytes of cipher text.
  ASSERT_EQ(IPMISessionCtrl20EncryptPayload(slot, kFirst.data(), 6, out, sizeof(out), &length), kPayloadCryptOk);
  // Key = MD5(K2 || random) = 43 93 B9 15 ...; offset 0, then the random, then the cipher text.
  std::vector<uint8_t> expected = {0, 0, 0, 0};
  const std::vector<uint8_t> random = Sequence(0xA0, 16);
  expected.insert(expected.end(), random.begin(), random.end());
  expected.insert(expected.end(), {0xE9, 0xC5, 0x77, 0x0A, 0xE2, 0x63});
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), expected);

  ASSERT_EQ(IPMISessionCtrl20EncryptPayload(slot, kSecond.data(), 8, out, sizeof(out), &length), kPayloadCryptOk);
  // The offset is 6, least significant byte first, because the first payload consumed six stream
  // bytes. The random is sent only with offset 0, so this payload is 4 + 8 = 12 bytes. If the
  // cipher were keyed again between the calls, the last eight bytes would differ.
  const std::vector<uint8_t> second = {0x06, 0, 0, 0, 0xCE, 0xAE, 0xDD, 0x89, 0x1D, 0x48, 0x78, 0x7A};
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), second);
}

TEST_F(ConfidentialSlot, Xrc4FortyBitUsesTheFirstFiveKeyBytes) {
  Use(kConfidentialityXrc4_40);
  uint8_t out[kXrc4OutputRoom];
  uint32_t length = 0;
  ASSERT_EQ(IPMISessionCtrl20EncryptPayload(slot, kFirst.data(), 6, out, sizeof(out), &length), kPayloadCryptOk);
  const std::vector<uint8_t> cipher = {0xD1, 0xC0, 0x88, 0xB5, 0x5F, 0x4F};
  // Skips the 4-byte offset and the 16-byte random, which precede the cipher text for both key
  // lengths.
  EXPECT_EQ(std::vector<uint8_t>(out + 20, out + length), cipher);
}

TEST_F(ConfidentialSlot, Xrc4InboundRekeysAtOffsetZeroAndContinuesAfter) {
  Use(kConfidentialityXrc4_128);
  std::vector<uint8_t> first = {0, 0, 0, 0};
  const std::vector<uint8_t> random = Sequence(0xA0, 16);
  first.insert(first.end(), random.begin(), random.end());
  first.insert(first.end(), {0xE9, 0xC5, 0x77, 0x0A, 0xE2, 0x63});
  uint8_t out[kXrc4OutputRoom];
  uint32_t length = 0;
  // Offset 0 makes the receiver take the random from the payload and key its stream with it, so
  // this call has to come before the payload at offset 6.
  ASSERT_EQ(IPMISessionCtrl20DecryptPayload(slot, first.data(), static_cast<uint32_t>(first.size()), out, sizeof(out),
                                            &length),
            kPayloadCryptOk);
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), kFirst);
  // Its offset equals the six bytes already deciphered, so the stream goes on from where the first
  // payload left it, without a random to key from.
  const std::vector<uint8_t> second = {0x06, 0, 0, 0, 0xCE, 0xAE, 0xDD, 0x89, 0x1D, 0x48, 0x78, 0x7A};
  ASSERT_EQ(IPMISessionCtrl20DecryptPayload(slot, second.data(), 12, out, sizeof(out), &length), kPayloadCryptOk);
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), kSecond);
}

TEST_F(ConfidentialSlot, Xrc4RefusesPayloadsShorterThanTheirHeader) {
  Use(kConfidentialityXrc4_128);
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
  };
  // The offset field alone takes 4 bytes, and at offset 0 the random brings the least size to 4 +
  // 16 = 20. Nineteen zero bytes read as offset 0 and fall one short.
  const Case cases[] = {
      {"three bytes", {1, 0, 0}},
      {"offset 0 without a whole random", std::vector<uint8_t>(19, 0)},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    uint8_t out[kXrc4OutputRoom];
    // Starts at a value no case can produce, so the zero checked below must have been written by
    // the failing call.
    uint32_t length = 99;
    EXPECT_EQ(IPMISessionCtrl20DecryptPayload(slot, c.payload.data(), static_cast<uint32_t>(c.payload.size()), out,
                                              sizeof(out), &length),
              kPayloadCryptFailed)
        << c.name;
    EXPECT_EQ(length, 0u) << c.name;
  }
}

TEST_F(ConfidentialSlot, AesDecryptsAReferenceBlock) {
  Use(kConfidentialityAesCbc128);
  std::vector<uint8_t> payload(16, 0x5A);  // the IV
  payload.insert(payload.end(),
                 {0xA8, 0xCE, 0x35, 0x10, 0xF3, 0x5F, 0xFA, 0x82, 0x82, 0x8B, 0x75, 0x18, 0x09, 0x38, 0x2D, 0xF5});
  uint8_t out[kAesOutputRoom];
  uint32_t length = 0;
  ASSERT_EQ(IPMISessionCtrl20DecryptPayload(slot, payload.data(), 32, out, sizeof(out), &length), kPayloadCryptOk);
  // The block holds 5 data bytes, 10 pad bytes and a last byte with the pad count: 5 + 10 + 1 =
  // 16. Only the data is returned.
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), std::vector<uint8_t>({1, 2, 3, 4, 5}));
}

TEST_F(ConfidentialSlot, AesSizesFollowThePad) {
  Use(kConfidentialityAesCbc128);
  struct Case {
    uint32_t dataLength;
    uint32_t outLength;  // 0 = refused
  };
  // The output is a 16-byte IV plus the data, pad and count byte rounded up to whole blocks. No
  // data still needs one block: 16 + 16 = 32. Sixteen bytes leave no place for the count byte and
  // spill into a second block: 16 + 32 = 48. With 271 bytes the count byte exactly fills 272,
  // giving 288; one more byte is refused.
  const Case cases[] = {{0, 32}, {16, 48}, {271, 288}, {272, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.dataLength, 0x33);
    uint8_t out[kAesOutputRoom + 32];
    uint32_t length = 0;
    const uint32_t ok = IPMISessionCtrl20EncryptPayload(slot, data.data(), c.dataLength, out, sizeof(out), &length);
    EXPECT_EQ(length, c.outLength) << c.dataLength;
    if (c.outLength == 0) {
      EXPECT_EQ(ok, kPayloadCryptFailed);
      continue;
    }
    // What is encrypted comes back whole, pad removed.
    uint8_t plain[kAesOutputRoom];
    uint32_t plainLength = 0;
    if (c.dataLength == 0) {
      // A payload of pad alone carries no data and is refused.
      EXPECT_EQ(IPMISessionCtrl20DecryptPayload(slot, out, length, plain, sizeof(plain), &plainLength),
                kPayloadCryptFailed);
      continue;
    }
    ASSERT_EQ(IPMISessionCtrl20DecryptPayload(slot, out, length, plain, sizeof(plain), &plainLength), kPayloadCryptOk);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + plainLength), data);
  }
}

TEST_F(ConfidentialSlot, AesRefusesPayloadsThatAreNotIvPlusBlocks) {
  Use(kConfidentialityAesCbc128);
  // In turn: nothing at all, an IV without any block, one byte short of IV plus block, and an IV
  // followed by 24 bytes, which is not a whole number of blocks.
  for (uint32_t size : {0u, 16u, 31u, 40u}) {
    std::vector<uint8_t> payload(size, 0);
    uint8_t out[kAesOutputRoom];
    uint32_t length = 0;
    EXPECT_EQ(IPMISessionCtrl20DecryptPayload(slot, payload.data(), size, out, sizeof(out), &length),
              kPayloadCryptFailed)
        << size;
  }
}

TEST_F(ConfidentialSlot, AesRefusesAPadCountOfSixteenOrMore) {
  Use(kConfidentialityAesCbc128);
  // Fifteen data bytes need no pad, so the count byte is 00h and sits at position 15 of the only
  // cipher block. CBC XORs the first decrypted block with the IV, so byte 15 of the IV acts on
  // that count directly.
  std::vector<uint8_t> data(15, 0x44);
  uint8_t out[kAesOutputRoom];
  uint32_t length = 0;
  ASSERT_EQ(IPMISessionCtrl20EncryptPayload(slot, data.data(), 15, out, sizeof(out), &length), kPayloadCryptOk);
  // Flipping the IV byte under the pad count changes only that plain byte: 00h becomes 10h.
  out[15] ^= 0x10;
  uint8_t plain[kAesOutputRoom];
  // Ten hex is 16, more than the 15 pad bytes a block can hold beside its count byte. Accepting it
  // would take more bytes off than the block contains.
  EXPECT_EQ(IPMISessionCtrl20DecryptPayload(slot, out, length, plain, sizeof(plain), &length), kPayloadCryptFailed);
}

// ---- integrity ----

// Session header (12) and a 3-byte payload: 15 covered bytes, so 3 pad bytes.
const std::vector<uint8_t> kCovered = {0x06, 0x40, 0x11, 0x22, 0x33, 0x44, 0x01, 0, 0, 0, 0x03, 0x00, 0xAA, 0xBB, 0xCC};

struct IntegrityCase {
  const char* name;
  uint8_t algorithm;
  uint8_t k1First;
  uint8_t keyLength;
  // The code as it stands in the trailer, which can be shorter than the digest: 12 of 20 bytes for
  // HMAC-SHA1-96, 16 of 32 for HMAC-SHA256-128, and all 16 for HMAC-MD5-128.
  std::vector<uint8_t> code;
};

const IntegrityCase kIntegrityCases[] = {
    {"HMAC-SHA1-96",
     kIntegrityHmacSha1_96,
     0x30,
     20,
     {0xB7, 0x54, 0xDC, 0x5D, 0x0A, 0x2A, 0x68, 0x3C, 0xBA, 0xA6, 0xF5, 0x9F}},
    {"HMAC-MD5-128",
     kIntegrityHmacMd5_128,
     0x50,
     16,
     {0x6A, 0x2B, 0xD2, 0xFD, 0xE1, 0x34, 0x1C, 0x85, 0x12, 0x0A, 0xB4, 0x1D, 0x32, 0xB5, 0xBC, 0xE0}},
    {"HMAC-SHA256-128",
     kIntegrityHmacSha256_128,
     0x40,
     32,
     {0x21, 0xB0, 0xB8, 0xEC, 0xE4, 0x48, 0xAC, 0xD6, 0xCA, 0x4E, 0x50, 0x25, 0x63, 0x4F, 0x41, 0xEB}},
};

// Sets all the integrity fields these tests rely on, so it must run before a trailer is added or
// verified. The code length follows from the algorithm, while the key length comes from the case,
// as the two differ: 12 and 20 for HMAC-SHA1-96.
void FillIntegritySlot(SessionSlot& slot, const IntegrityCase& c) {
  slot.v20.integrityAlgorithm = c.algorithm;
  slot.v20.integrityCodeLength = IntegrityCodeLength(c.algorithm);
  slot.v20.keyLength = c.keyLength;
  const std::vector<uint8_t> k1 = Sequence(c.k1First, c.keyLength);
  std::memcpy(slot.v20.k1, k1.data(), c.keyLength);
}

std::vector<uint8_t> Signed(const SessionSlot& slot, uint32_t* trailer) {
  std::vector<uint8_t> datagram(kCovered);
  // Forty bytes of room are enough for any case here: the longest trailer is 3 + 2 + 16 = 21. The
  // vector is cut to the real size afterwards, because the verifier is given the size of the whole
  // datagram and expects the trailer at its end.
  datagram.resize(kCovered.size() + 40);
  EXPECT_EQ(IPMISessionCtrl20AddAuthCode(slot, datagram.data(), static_cast<uint32_t>(kCovered.size()), 40, trailer),
            kTrailerAdded);
  datagram.resize(kCovered.size() + *trailer);
  return datagram;
}

TEST(Integrity, TrailersCarryThePadAndTheReferenceCode) {
  for (const IntegrityCase& c : kIntegrityCases) {
    SessionSlot slot{};
    FillIntegritySlot(slot, c);
    uint32_t trailer = 0;
    const std::vector<uint8_t> datagram = Signed(slot, &trailer);
    // Three pad bytes of FFh, the pad length 3 and the next header 07h. With the 15 covered bytes
    // that makes 20, a multiple of four, and the code follows.
    std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0x03, 0x07};
    expected.insert(expected.end(), c.code.begin(), c.code.end());
    EXPECT_EQ(std::vector<uint8_t>(datagram.begin() + 15, datagram.end()), expected) << c.name;
    EXPECT_EQ(IPMISessionCtrl20VerifyAuthCode(slot, datagram.data(), static_cast<uint32_t>(datagram.size()), trailer),
              kTrailerValid)
        << c.name;
  }
}

TEST(Integrity, PadMakesTheCoveredBytesAMultipleOfFour) {
  SessionSlot slot{};
  FillIntegritySlot(slot, kIntegrityCases[0]);
  // The pad length and next header bytes count towards the multiple as well: 14 + 0 + 2 = 16, 15 +
  // 3 + 2 = 20, 16 + 2 + 2 = 20 and 17 + 1 + 2 = 20. That is why 14 needs no pad and 16 does.
  const struct {
    uint32_t covered;
    uint32_t pad;
  } cases[] = {{14, 0}, {15, 3}, {16, 2}, {17, 1}};
  for (const auto& c : cases) {
    std::vector<uint8_t> datagram(c.covered + 40, 0x01);
    uint32_t trailer = 0;
    ASSERT_EQ(IPMISessionCtrl20AddAuthCode(slot, datagram.data(), c.covered, 40, &trailer), kTrailerAdded);
    EXPECT_EQ(trailer, c.pad + 2 + 12) << c.covered;
    EXPECT_EQ(datagram[c.covered + c.pad], c.pad) << c.covered;
  }
}

TEST(Integrity, RefusesAlteredOrMisshapenTrailers) {
  SessionSlot slot{};
  FillIntegritySlot(slot, kIntegrityCases[0]);
  uint32_t trailer = 0;
  const std::vector<uint8_t> good = Signed(slot, &trailer);
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  // Offsets into the 32-byte signed datagram: 0 to 14 are covered data, 15 to 17 the pad, 18 the
  // pad length, 19 the next header and 20 to 31 the code.
  const Case cases[] = {
      {"payload byte changed", 13, 0x00}, {"pad byte FEh", 15, 0xFE},      {"pad length 2", 18, 0x02},
      {"next header 06h", 19, 0x06},      {"code byte changed", 20, 0x00},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // Adds one when the byte already holds the chosen value, so that each case really alters the
    // datagram.
    bad[c.at] = c.value == bad[c.at] ? static_cast<uint8_t>(c.value + 1) : c.value;
    EXPECT_EQ(IPMISessionCtrl20VerifyAuthCode(slot, bad.data(), static_cast<uint32_t>(bad.size()), trailer),
              kTrailerInvalid)
        << c.name;
  }
  // A trailer whose length is not pad + 2 + code length is not read at all.
  for (uint32_t length : {0u, trailer - 1, trailer + 1}) {
    EXPECT_EQ(IPMISessionCtrl20VerifyAuthCode(slot, good.data(), static_cast<uint32_t>(good.size()), length),
              kTrailerInvalid)
        << length;
  }
  // The datagram and the stated trailer length shrink together, so the trailer still seems to
  // start at byte 15. Its pad length byte still says 3, and 3 + 2 + 12 = 17 does not equal the
  // stated 16.
  const std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  EXPECT_EQ(
      IPMISessionCtrl20VerifyAuthCode(slot, truncated.data(), static_cast<uint32_t>(truncated.size()), trailer - 1),
      kTrailerInvalid);
}

TEST(Integrity, AddingFailsWithoutRoomForTheWholeTrailer) {
  SessionSlot slot{};
  FillIntegritySlot(slot, kIntegrityCases[0]);
  std::vector<uint8_t> datagram(kCovered);
  // One byte too few: 15 covered bytes need 3 + 2 + 12 = 17. The trailer length starts at 7 to
  // show that the failing call sets it to zero.
  datagram.resize(kCovered.size() + 16);
  uint32_t trailer = 7;
  EXPECT_EQ(IPMISessionCtrl20AddAuthCode(slot, datagram.data(), 15, 16, &trailer), kTrailerNotAdded);
  EXPECT_EQ(trailer, 0u);
}

}  // namespace
