// One block of AES-128 in CBC mode with padding off. The chaining value moves on to the cipher-text block,
// so consecutive calls over one iv variable chain like a single CBC stream.
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "ipmistack/hal.h"

namespace {

constexpr int kBlockBytes = 16;
constexpr uint32_t kAesOk = 1;
constexpr uint32_t kAesFailed = 0;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Every encrypted payload runs several blocks through here. Looking the cipher up and making a context cost
// more than the block itself, so the cipher is fetched once and each thread keeps one context, which is reset
// after every block so that no key schedule stays behind in it.
const EVP_CIPHER* Aes128Cbc() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  return cipher;
}

EVP_CIPHER_CTX* ThreadContext() {
  thread_local const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  return context.get();
}

struct ContextReset {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_reset(context); }
};

}  // namespace

uint32_t AES128CBC(const uint8_t key[16], uint8_t iv[16], uint32_t decrypt, const uint8_t in[16], uint8_t out[16]) {
  EVP_CIPHER_CTX* const shared = ThreadContext();
  const EVP_CIPHER* cipher = Aes128Cbc();
  if (shared == nullptr || cipher == nullptr) return kAesFailed;
  const std::unique_ptr<EVP_CIPHER_CTX, ContextReset> context(shared);
  const int encrypt = decrypt == 0 ? 1 : 0;
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key, iv, encrypt) != 1) return kAesFailed;
  EVP_CIPHER_CTX_set_padding(context.get(), 0);

  // in and out may be the same block, and decryption chains on the cipher text it was given.
  uint8_t cipherText[kBlockBytes];
  if (decrypt != 0) std::memcpy(cipherText, in, kBlockBytes);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), out, &written, in, kBlockBytes) != 1 || written != kBlockBytes) {
    return kAesFailed;
  }
  int tail = 0;
  uint8_t rest[kBlockBytes];
  if (EVP_CipherFinal_ex(context.get(), rest, &tail) != 1) return kAesFailed;
  std::memcpy(iv, decrypt != 0 ? cipherText : out, kBlockBytes);
  return kAesOk;
}
