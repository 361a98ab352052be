// Encryption of stored user data: the fill of trailing zeros, round trips of both lengths, and the old XOR
// form whose pass phrase is a setting.
#include <cstring>

#include "ipmistack/hal.h"
#include "ipmistack/user.h"
#include "platform/config_framework.h"
#include "user_fixture.h"

namespace {

TEST(UserCryptTest, TrailingZerosAreCountedInTheEncryptedBlock) {
  uint8_t text[16] = {};
  std::memcpy(text, "ten-chars!", 10);
  uint8_t sealed[16];
  uint8_t iv[16];
  uint8_t key[16];
  ASSERT_EQ(UserInfoEncryptData(16, text, sealed, iv, key), 0u);
  uint8_t block[16];
  ASSERT_EQ(AES128CBC(key, iv, 1, sealed, block), 1u);
  const uint8_t fill[] = {1, 2, 3, 4, 5, 5};
  EXPECT_EQ(std::memcmp(block + 10, fill, sizeof fill), 0);
}

TEST(UserCryptTest, RoundTripsRestoreTheText) {
  const char* texts[] = {"", "a", "ten-chars!", "exactly-16-chars", "twenty-characters-xy", "1234"};
  for (uint32_t length : {16u, 20u}) {
    for (const char* text : texts) {
      uint8_t in[20] = {};
      std::memcpy(in, text, std::min<size_t>(std::strlen(text), length));
      uint8_t sealed[20];
      uint8_t clear[20];
      uint8_t iv[16];
      uint8_t key[16];
      ASSERT_EQ(UserInfoEncryptData(length, in, sealed, iv, key), 0u);
      EXPECT_NE(std::memcmp(sealed, in, length), 0) << text;
      ASSERT_EQ(UserInfoDecryptData(length, sealed, clear, iv, key, 1), 0u);
      EXPECT_EQ(std::memcmp(clear, in, length), 0) << length << " " << text;
    }
  }
}

TEST(UserCryptTest, OldFormNeedsItsPassPhraseSetting) {
  const uint8_t in[20] = {1, 2, 3};
  uint8_t out[20] = {};
  const uint8_t unused[16] = {};
  yvo_config_set_str("ipmi_user_data_pass_phrase", "", 0);
  EXPECT_EQ(UserInfoDecryptData(20, in, out, unused, unused, 0), 1u);
  ASSERT_EQ(yvo_config_set_str("ipmi_user_data_pass_phrase", "ABCDEFGHIJKLMNOPQRST", 0), 1);
  ASSERT_EQ(UserInfoDecryptData(20, in, out, unused, unused, 0), 0u);
  EXPECT_EQ(out[0], 'A' ^ 1);
  EXPECT_EQ(out[3], 'D');
  EXPECT_EQ(out[19], 'T');
}

}  // namespace
