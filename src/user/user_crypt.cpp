// Encryption of stored user data for the host: one AES-128-CBC block under a fresh key and iv, with the
// trailing zeros of the text replaced by a count that decryption recognises; and the XOR reading of data
// stored before encryption existed.
#include <openssl/crypto.h>

#include <cstring>

#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "session/session_table.h"
#include "user/user_info.h"

namespace {

constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kLongDataBytes = 20;
constexpr uint32_t kXorPrefixBytes = kLongDataBytes - kBlockBytes;
constexpr uint32_t kPassPhraseBytes = 20;
// The pass phrase of the old XOR form is a setting, not part of the code.
constexpr const char* kPassPhraseKey = "ipmi_user_data_pass_phrase";

bool LengthSupported(uint32_t length) { return length == kBlockBytes || length == kLongDataBytes; }

// Trailing zeros of the block become 1, 2, ..., z - 1, z - 1: the last byte tells decryption how many to clear.
void FillTrailingZeros(uint8_t (&block)[kBlockBytes]) {
  uint32_t zeros = 0;
  while (zeros < kBlockBytes && block[kBlockBytes - 1 - zeros] == 0) ++zeros;
  if (zeros == 0) return;
  const uint32_t first = kBlockBytes - zeros;
  for (uint32_t i = 0; i + 1 < zeros; ++i) block[first + i] = static_cast<uint8_t>(i + 1);
  block[kBlockBytes - 1] = static_cast<uint8_t>(zeros - 1);
}

}  // namespace

uint32_t UserInfoEncryptData(uint32_t length, const uint8_t* in, uint8_t* out, uint8_t iv[16], uint8_t key[16]) {
  if (!LengthSupported(length) || in == nullptr || out == nullptr) return kUserInfoFailed;
  IPMISessionCtrlGenerateRandomNum(key, kBlockBytes);
  const uint32_t blockStart = length == kLongDataBytes ? kXorPrefixBytes : 0;
  uint8_t block[kBlockBytes];
  std::memcpy(block, in + blockStart, kBlockBytes);
  IPMISessionCtrlGenerateRandomNum(iv, kBlockBytes);
  FillTrailingZeros(block);
  uint8_t ivCopy[kBlockBytes];
  std::memcpy(ivCopy, iv, kBlockBytes);
  uint8_t cipher[kBlockBytes];
  const bool ok = AES128CBC(key, ivCopy, 0, block, cipher) == 1;
  OPENSSL_cleanse(block, sizeof block);
  if (!ok) return kUserInfoFailed;
  for (uint32_t i = 0; i < blockStart; ++i) out[i] = in[i] ^ key[i];
  std::memcpy(out + blockStart, cipher, kBlockBytes);
  return kUserInfoOk;
}

uint32_t UserInfoDecryptData(uint32_t length, const uint8_t* in, uint8_t* out, const uint8_t iv[16],
                             const uint8_t key[16], uint8_t mode) {
  if (in == nullptr || out == nullptr) return kUserInfoFailed;
  if (mode == 0) {
    char phrase[kPassPhraseBytes + 1] = {};
    if (yvo_config_get_str(kPassPhraseKey, phrase, sizeof phrase) == 0 || std::strlen(phrase) != kPassPhraseBytes) {
      return kUserInfoFailed;
    }
    const uint32_t n = length < kPassPhraseBytes ? length : kPassPhraseBytes;
    for (uint32_t i = 0; i < n; ++i) out[i] = in[i] ^ static_cast<uint8_t>(phrase[i]);
    OPENSSL_cleanse(phrase, sizeof phrase);
    return kUserInfoOk;
  }
  if (!LengthSupported(length)) return kUserInfoFailed;
  const uint32_t blockStart = length == kLongDataBytes ? kXorPrefixBytes : 0;
  uint8_t ivCopy[kBlockBytes];
  std::memcpy(ivCopy, iv, kBlockBytes);
  uint8_t clear[kBlockBytes];
  if (AES128CBC(key, ivCopy, 1, in + blockStart, clear) != 1) return kUserInfoFailed;
  const uint8_t count = clear[kBlockBytes - 1];
  if (count < kBlockBytes) std::memset(clear + kBlockBytes - 1 - count, 0, count + 1u);
  for (uint32_t i = 0; i < blockStart; ++i) out[i] = in[i] ^ key[i];
  std::memcpy(out + blockStart, clear, kBlockBytes);
  OPENSSL_cleanse(clear, sizeof clear);
  return kUserInfoOk;
}
