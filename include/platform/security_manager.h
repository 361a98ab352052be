// The security manager: the firmware's account store (names, passwords, roles, enabled state, failed-login
// state) and the service that computes authentication codes and HMACs keyed with a stored password, so that
// stored passwords are used where they are kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/api.h"

// The account record exchanged with the store; byte-exact on every target.
struct UserAccountRecord {
  char name[64];      // NUL-terminated
  char password[64];  // 0Ah 00h = an empty password set through IPMI
  char text1[80];
  uint8_t userId;
  uint8_t pad209;
  char text2[64];
  char text3[255];
  uint8_t pad529[3];
  uint32_t roles;
  uint8_t enabled;
  uint8_t pad537[3];
  uint32_t time;  // seconds since 1970
  uint8_t passwordSetByIpmi;
  uint8_t pad545[3];
  uint32_t field548;
  uint8_t field552;
  uint8_t reserved553[800];
  uint8_t rolePrivilege;  // non-zero: the privilege on every channel follows the role bits
  uint8_t pad1354[2];
};
static_assert(sizeof(UserAccountRecord) == 1356);
static_assert(offsetof(UserAccountRecord, userId) == 208 && offsetof(UserAccountRecord, text2) == 210);
static_assert(offsetof(UserAccountRecord, text3) == 274 && offsetof(UserAccountRecord, roles) == 532);
static_assert(offsetof(UserAccountRecord, enabled) == 536 && offsetof(UserAccountRecord, time) == 540);
static_assert(offsetof(UserAccountRecord, passwordSetByIpmi) == 544 && offsetof(UserAccountRecord, field548) == 548);
static_assert(offsetof(UserAccountRecord, field552) == 552 && offsetof(UserAccountRecord, rolePrivilege) == 1353);
// sm_getUserByID and sm_setUser carry this many leading bytes (name and password among them).
inline constexpr uint32_t kSmAccountShortBytes = 540;

inline constexpr uint32_t kSmRequesterReportBytes = 192;

// Role bits.
inline constexpr uint32_t kSmRoleAdministrator = 1u << 1;
inline constexpr uint32_t kSmRoleUser = 1u << 2;
inline constexpr uint32_t kSmRoleNameOnlyLookup = 1u << 4;
inline constexpr uint32_t kSmRoleSetThroughIpmi = 1u << 31;

// Account calls: 0 = success.
inline constexpr int kSmOk = 0;
inline constexpr int kSmNoSuchName = -28;
inline constexpr int kSmPasswordRefused = -38;
IPMI_API int sm_getUserByID(UserAccountRecord* account);
IPMI_API int sm_setUser(UserAccountRecord* account);
IPMI_API int sm_getUserByIDPW(UserAccountRecord* account);
IPMI_API int sm_getUserByNamePW(UserAccountRecord* account);
IPMI_API int sm_setUserPW_sData(UserAccountRecord* account, const uint8_t report[kSmRequesterReportBytes]);
// 0 = the store holds no valid account for the user ID.
IPMI_API int sm_chkUserHashPWStatus(uint32_t userId);
// Above 0 = the named account has failed too often. name is NUL-terminated.
IPMI_API int checkIsUserFailTooManyTimes(const char* name);
// 1 makes the next account writes skip the store's password rules; set and cleared around one call.
IPMI_API uint32_t ignore_passwd_checking;
IPMI_API int pm_provisioning_Is_ProvisioningPhase3_enabled(void);

// IPMI v1.5 authentication code (16 bytes) of the user over the data, keyed with the stored password:
// type 0 the password itself, 1 MD2, 2 MD5; type 2 with password size 20 is the RMCP+ MD5-128 code.
// direction: 1 checking a received message, 0 signing. 1 = failure, anything else = success.
inline constexpr uint32_t kSmAuthNone = 0;
inline constexpr uint32_t kSmAuthMD2 = 1;
inline constexpr uint32_t kSmAuthMD5 = 2;
inline constexpr int kSmAuthFailed = 1;
IPMI_API int sm_getauth(uint32_t type, uint32_t reserved, uint8_t* userId, uint32_t passwordSize, const uint8_t* data,
                        uint16_t* dataLength, uint8_t* out, uint32_t direction);
// HMAC over the data: algorithm 1 HMAC-SHA1 (20 bytes), 2 HMAC-MD5 (16), 3 HMAC-SHA256 (32). keyKind 0: key is
// a one-byte user ID and the stored password (20 bytes) is the key; 1: key is the key itself.
// 0 = computed; non-zero = failure.
inline constexpr uint32_t kSmHmacSha1 = 1;
inline constexpr uint32_t kSmHmacMd5 = 2;
inline constexpr uint32_t kSmHmacSha256 = 3;
inline constexpr uint32_t kSmKeyIsUserId = 0;
inline constexpr uint32_t kSmKeyIsKey = 1;
IPMI_API int sm_getRAKPauth(uint32_t algorithm, uint32_t keyKind, const uint8_t* key, uint32_t keyLength,
                            const uint8_t* data, uint16_t* dataLength, uint8_t* out, uint32_t reserved);
// Plain HMACs of 20, 16 and 32 bytes; 0 = computed.
IPMI_API int hmac_SHA1(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength, uint8_t* out);
IPMI_API int hmac_md5_sm(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength,
                         uint8_t* out);
IPMI_API int hmac_SHA256(const uint8_t* data, uint32_t dataLength, const uint8_t* key, uint32_t keyLength,
                         uint8_t* out);

// The fingerprint of a certificate of the certificate store, by its name: hash 1 is SHA-256 (32 bytes). 0
// when written to out.
IPMI_API int CerVld_GetCertFingerprint(const char* name, uint32_t hash, uint8_t* out, uint32_t outSize);
// Makes the account of the host interface's credential bootstrapping and fills both 16-byte buffers (zero-
// padded texts); records that the account exists (key "BootstrapAccountExisted"). 0 on success.
IPMI_API int createBootstrapAccount(char user[16], char password[16]);
