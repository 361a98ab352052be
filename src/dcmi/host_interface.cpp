// The two commands of the Redfish host interface that share DCMI command numbers: the fingerprint of the
// web server's certificate, and the bootstrap account, whose credentials go to the host's system interface
// only.
#include <openssl/crypto.h>

#include "channel/channel_services.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "platform/config_framework.h"
#include "platform/security_manager.h"

namespace {

constexpr const char* kBootstrapEnabledKey = "CredentialBootstrappingEnabled";
constexpr const char* kBootstrapExistedKey = "BootstrapAccountExisted";
constexpr const char* kCertificateNameKey = "qorv_str_certmgr_last_loaded_cert_web-https";
constexpr size_t kCertificateNameBytes = 64;
constexpr uint8_t kCertificateWeb = 1;
constexpr uint8_t kHashSha256 = 0x01;
constexpr uint32_t kFingerprintBytes = 32;
constexpr uint8_t kCcBootstrapDisabled = 0x80;
constexpr uint8_t kKeepBootstrapping = 0xA5;
constexpr size_t kCredentialBytes = 16;

}  // namespace

uint8_t CmdGetCertFingerprint(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  in.U8();
  if (in.U8() != kCertificateWeb) return kCcNotPresent;
  char name[kCertificateNameBytes] = {};
  uint32_t enabled = 0;
  if (yvo_config_get_str(kCertificateNameKey, name, sizeof name) == 0 ||
      yvo_config_get_int(kBootstrapEnabledKey, &enabled) == 0) {
    return kCcUnspecified;
  }
  if (enabled == 0) return kCcBootstrapDisabled;
  uint8_t fingerprint[kFingerprintBytes] = {};
  if (CerVld_GetCertFingerprint(name, 1, fingerprint, sizeof fingerprint) != 0) return kCcCannotRespond;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kHostInterfaceGroupExtension).U8(kHashSha256).Bytes(fingerprint);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

// The credentials of a new administrator-capable account are the host's alone: a LAN or serial session,
// whatever its privilege, never sees them.
uint8_t CmdGenerateBootstrapAccount(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (IsMsgFromSystemInterface(*request) == 0) return kCcInsufficientPrivilege;
  ByteReader in(MsgData(*request));
  in.U8();
  const uint8_t control = in.U8();
  uint32_t existed = 0;
  if (yvo_config_get_int(kBootstrapExistedKey, &existed) == 0) existed = 0;
  uint32_t enabled = 0;
  if (yvo_config_get_int(kBootstrapEnabledKey, &enabled) == 0) return kCcUnspecified;
  if (enabled == 0 || existed == 1) return kCcBootstrapDisabled;

  char user[kCredentialBytes] = {};
  char password[kCredentialBytes] = {};
  if (createBootstrapAccount(user, password) != 0) return kCcUnspecified;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kHostInterfaceGroupExtension);
  out.Bytes({reinterpret_cast<const uint8_t*>(user), sizeof user});
  out.Bytes({reinterpret_cast<const uint8_t*>(password), sizeof password});
  OPENSSL_cleanse(password, sizeof password);
  *respLen = static_cast<uint8_t>(out.Size());
  if (control != kKeepBootstrapping) yvo_config_set_int(kBootstrapEnabledKey, 0, 0);
  return kCcOk;
}
