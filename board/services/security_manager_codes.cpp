// Authentication codes and HMACs of the security manager, keyed with the stored password so that the
// password itself never leaves the store: IPMI v1.5 codes (password, MD2, MD5), the RMCP+ MD5-128 code and
// the RAKP HMACs.
#include <nettle/md2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <iterator>
#include <memory>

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

// The digest names of the HMACs, as OpenSSL's HMAC takes them.
const char* HmacDigestName(uint32_t algorithm) {
  switch (algorithm) {
    case kSmHmacSha1:
      return "SHA1";
    case kSmHmacMd5:
      return "MD5";
    case kSmHmacSha256:
      return "SHA256";
    default:
      return nullptr;
  }
}

struct MacContextFree {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// An HMAC context with its digest chosen and no key yet. Every packet of a session is signed and checked,
// and looking HMAC and the digest up again for each cost more than the code itself; so each thread keeps one
// such template per digest and copies it for each code, and the copy, which holds the key, is freed after.
constexpr size_t kHmacDigests = 3;  // SHA-1, MD5 and SHA-256
EVP_MAC_CTX* Template(const char* digest) {
  static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  thread_local MacContext templates[kHmacDigests];
  thread_local const char* digests[kHmacDigests] = {};
  if (hmac == nullptr) return nullptr;
  for (size_t i = 0; i < std::size(templates); ++i) {
    if (digests[i] != nullptr && std::strcmp(digests[i], digest) == 0) return templates[i].get();
    if (digests[i] != nullptr) continue;
    MacContext made(EVP_MAC_CTX_new(hmac));
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                           OSSL_PARAM_construct_end()};
    if (made == nullptr || EVP_MAC_CTX_set_params(made.get(), params) != 1) return nullptr;
    templates[i] = std::move(made);
    digests[i] = digest;
    return templates[i].get();
  }
  return nullptr;
}

int Hmac(const char* digest, const uint8_t* data, uint32_t length, const uint8_t* key, uint32_t keyLength,
         uint8_t* out) {
  if (digest == nullptr || out == nullptr || (data == nullptr && length != 0) || (key == nullptr && keyLength != 0)) {
    return kFailed;
  }
  EVP_MAC_CTX* const base = Template(digest);
  const MacContext context(base == nullptr ? nullptr : EVP_MAC_CTX_dup(base));
  if (context == nullptr) return kFailed;
  static const uint8_t kEmpty = 0;
  if (EVP_MAC_init(context.get(), key == nullptr ? &kEmpty : key, keyLength, nullptr) != 1) return kFailed;
  // The code's size is known once the key is in; out has room for the digest's whole output.
  const size_t room = EVP_MAC_CTX_get_mac_size(context.get());
  size_t written = 0;
  const bool ok = EVP_MAC_update(context.get(), data == nullptr ? &kEmpty : data, length) == 1 &&
                  EVP_MAC_final(context.get(), out, &written, room) == 1 && written == room;
  return ok ? 0 : kFailed;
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
  if (keyKind == kSmKeyIsKey) return Hmac(HmacDigestName(algorithm), data, *dataLength, key, keyLength, out);
  if (keyKind != kSmKeyIsUserId) return kFailed;
  KeyBuffer stored;
  if (!security::PasswordKey(*key, stored.bytes, kLongPassword)) return kFailed;
  return Hmac(HmacDigestName(algorithm), data, *dataLength, stored.bytes, kLongPassword, out);
}

int hmac_SHA1(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength, uint8_t* out) {
  return Hmac("SHA1", data, dataLength, key, keyLength, out);
}

int hmac_md5_sm(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength, uint8_t* out) {
  return Hmac("MD5", data, dataLength, key, keyLength, out);
}

int hmac_SHA256(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength, uint8_t* out) {
  return Hmac("SHA256", data, dataLength, key, keyLength, out);
}
