// The board's certificate store: PEM certificates in the state folder's "certs" directory, each under the
// name the certificate manager loaded it by; fingerprints are the SHA-256 of the certificate's DER form.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/security_manager.h"
#include "services/security_manager.h"

namespace {

constexpr uint32_t kHashSha256 = 1;
constexpr uint32_t kSha256Bytes = 32;
constexpr size_t kMaxNameChars = 63;

// A name is a plain file name of the directory: never a path.
bool PlainName(const char* name) {
  const size_t length = strnlen(name, kMaxNameChars + 1);
  if (length == 0 || length > kMaxNameChars) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

}  // namespace

int CerVld_GetCertFingerprint(const char* name, uint32_t hash, uint8_t* out, uint32_t outSize) {
  if (name == nullptr || out == nullptr || hash != kHashSha256 || outSize < kSha256Bytes || !PlainName(name)) return -1;
  const std::string path = std::string(security::kStateFolder) + "/certs/" + name;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (certificate == nullptr) return -1;
  unsigned int length = 0;
  const int ok = X509_digest(certificate, EVP_sha256(), out, &length);
  X509_free(certificate);
  return ok == 1 && length == kSha256Bytes ? 0 : -1;
}
