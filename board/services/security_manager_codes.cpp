// Authentication codes and HMACs of the security manager, keyed with the stored password so that the
// password itself never leaves the store: IPMI v1.5 codes (password, MD2, MD5), the RMCP+ MD5-128 code and
// the RAKP HMACs.
#include <nettle/md2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

#include "services/security_manager.h"

namespace {

constexpr uint32_t kCodeBytes = 16;
constexpr uint32_t kShortPassword = 16;
constexpr uint32_t kLongPassword = 20;
constexpr int kFailed = 1;

// Wipes the stored key material however the computation ends.
struct KeyBuffer {
  uint8_t bytes[kLongPassword] = {};
  ~KeyBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool Md5Sandwich(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t length, uint8_t* out) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return false;
  unsigned int written = 0;
  const bool ok = EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, key, keyLength) == 1 &&
                  EVP_DigestUpdate(ctx, data, length) == 1 && EVP_DigestUpdate(ctx, key, keyLength) == 1 &&
                  EVP_DigestFinal_ex(ctx, out, &written) == 1 && written == kCodeBytes;
  EVP_MD_CTX_free(ctx);
  return ok;
}

void Md2Sandwich(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t length, uint8_t* out) {
  md2_ctx ctx;
  md2_init(&ctx);
  md2_update(&ctx, keyLength, key);
  md2_update(&ctx, length, data);
  md2_update(&ctx, keyLength, key);
  md2_digest(&ctx, MD2_DIGEST_SIZE, out);
  OPENSSL_cleanse(&ctx, sizeof ctx);
}

const EVP_MD* HmacDigest(uint32_t algorithm) {
  switch (algorithm) {
    case kSmHmacSha1:
      return EVP_sha1();
    case kSmHmacMd5:
      return EVP_md5();
    case kSmHmacSha256:
      return EVP_sha256();
    default:
      return nullptr;
  }
}

int Hmac(const EVP_MD* md, const uint8_t* data, uint32_t length, const uint8_t* key, uint32_t keyLength, uint8_t* out) {
  if (md == nullptr || out == nullptr || (data == nullptr && length != 0) || (key == nullptr && keyLength != 0)) {
    return kFailed;
  }
  unsigned int written = 0;
  static const uint8_t kEmpty = 0;
  return HMAC(md, key == nullptr ? &kEmpty : key, static_cast<int>(keyLength), data == nullptr ? &kEmpty : data, length,
              out, &written) == nullptr
             ? kFailed
             : 0;
}

}  // namespace

int sm_getauth(uint32_t type, uint32_t /*reserved*/, uint8_t* userId, uint32_t passwordSize, const uint8_t* data,
               uint16_t* dataLength, uint8_t* out, uint32_t /*direction*/) {
  if (userId == nullptr || out == nullptr || dataLength == nullptr || (data == nullptr && *dataLength != 0)) {
    return kFailed;
  }
  const uint32_t size = passwordSize == kLongPassword ? kLongPassword : kShortPassword;
  KeyBuffer key;
  if (!security::PasswordKey(*userId, key.bytes, size)) return kFailed;
  switch (type) {
    case kSmAuthNone:
      std::memcpy(out, key.bytes, kCodeBytes);
      return 0;
    case kSmAuthMD2:
      Md2Sandwich(key.bytes, size, data, *dataLength, out);
      return 0;
    case kSmAuthMD5:
      return Md5Sandwich(key.bytes, size, data, *dataLength, out) ? 0 : kFailed;
    default:
      return kFailed;
  }
}

int sm_getRAKPauth(uint32_t algorithm, uint32_t keyKind, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                   uint16_t* dataLength, uint8_t* out, uint32_t /*reserved*/) {
  if (key == nullptr || dataLength == nullptr) return kFailed;
  if (keyKind == kSmKeyIsKey) return Hmac(HmacDigest(algorithm), data, *dataLength, key, keyLength, out);
  if (keyKind != kSmKeyIsUserId) return kFailed;
  KeyBuffer stored;
  if (!security::PasswordKey(*key, stored.bytes, kLongPassword)) return kFailed;
  return Hmac(HmacDigest(algorithm), data, *dataLength, stored.bytes, kLongPassword, out);
}

int hmac_SHA1(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength, uint8_t* out) {
  return Hmac(EVP_sha1(), data, dataLength, key, keyLength, out);
}

int hmac_md5_sm(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength, uint8_t* out) {
  return Hmac(EVP_md5(), data, dataLength, key, keyLength, out);
}

int hmac_SHA256(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength, uint8_t* out) {
  return Hmac(EVP_sha256(), data, dataLength, key, keyLength, out);
}
