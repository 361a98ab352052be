// Persistence of the user table: each user's stored access and payload bytes (UserPSRecord), their defaults,
// and the load that joins them with the account store's name, password and enabled state.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <span>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "os/guards.h"
#include "platform/security_manager.h"
#include "user/user_internal.h"

uint8_t G_u8PSUserInfoID = kPSInvalidId;
uint8_t G_u8UserEncryptIVKeyID = kPSInvalidId;

namespace {

// One user's stored record; only the access and payload parts are ever read.
struct UserPSRecord {
  uint8_t reserved[39];
  uint8_t access[kUserChannelCount];
  uint8_t accessChecksum;
  uint8_t payload[kUserChannelCount * 2];
  uint8_t payloadChecksum;
};
static_assert(sizeof(UserPSRecord) == 89);
static_assert(offsetof(UserPSRecord, access) == 39 && offsetof(UserPSRecord, payload) == 56);
constexpr uint16_t kUserPSRecordBytes = sizeof(UserPSRecord);
constexpr uint16_t kUserKeyRecordBytes = 68;  // the host's iv and key material per user
constexpr uint16_t kAccessPartBytes = kUserChannelCount + 1;
constexpr uint16_t kPayloadPartBytes = kUserChannelCount * 2 + 1;
constexpr uint32_t kWriteAttempts = 3;
constexpr uint8_t kDefaultsChannels = 8;
constexpr uint8_t kDefaultClassUser = 0;
constexpr uint8_t kDefaultAccessParam = 2;
constexpr uint8_t kDefaultPayloadParam = 3;
constexpr uint8_t kPayloadSol = 0x02;
constexpr uint8_t kFillDisabled = 0x80;
constexpr uint8_t kFillAdministrator = 0x34;
constexpr uint8_t kFillOperator = 0x33;
constexpr uint8_t kFillUser = 0x32;
constexpr uint8_t kIdentitySolChannels[] = {0x01, 0x07, 0x0A, 0x0B};

uint16_t RecordBase(uint8_t index) { return static_cast<uint16_t>(index * kUserPSRecordBytes); }

bool GetAccount(uint8_t userId, UserAccountRecord& account) {
  std::memset(&account, 0, sizeof account);
  account.userId = userId;
  if (sm_getUserByID(&account) == kSmOk) return true;
  LOG_TRACE(kLogBoth, kLogError, "%s() - Fail to get user data with UserID #%02d \n", "UserInfoLoadUserConfig", userId);
  std::memset(&account, 0, sizeof account);
  return false;
}

// The fill of access bytes that neither the stored record nor a default gives, from the account's roles.
uint8_t RoleFill(uint32_t roles) {
  if (UserIsPlatformIdentity()) return kFillDisabled;
  // A role written by Set User Access carries the IPMI mark; there operator and administrator share role 2,
  // which must not read back as administrator.
  if ((roles & kSmRoleSetThroughIpmi) != 0) {
    if ((roles & kSmRoleAdministrator) != 0) return kFillOperator;
    if ((roles & kSmRoleUser) != 0) return kFillUser;
    return kFillDisabled;
  }
  if ((roles & kSmRoleAdministrator) != 0) return kFillAdministrator;
  if ((roles & 0x7F8u) == 0) return (roles & kSmRoleUser) != 0 ? kFillUser : kFillDisabled;
  if ((roles & 0x478u) != 0) return kFillAdministrator;
  if ((roles & 0x280u) != 0) return kFillOperator;
  if ((roles & 0x100u) != 0) return kFillUser;
  return kFillDisabled;
}

bool ReadPart(uint16_t offset, uint16_t length, uint8_t* bytes) {
  std::memset(bytes, 0xFF, length);
  PSMgrRead(G_u8PSUserInfoID, offset, length, bytes);
  return CalcChecksum(static_cast<uint16_t>(length - 1), bytes) == bytes[length - 1];
}

void LoadAccess(uint8_t index, UserRecord& record, uint32_t roles, bool useDefaults) {
  uint8_t part[kAccessPartBytes];
  if (!useDefaults && ReadPart(RecordBase(index) + offsetof(UserPSRecord, access), sizeof part, part)) {
    std::memcpy(record.access, part, kUserChannelCount);
  } else {
    std::memset(record.access, RoleFill(roles), kUserChannelCount);
    RawGetDefault(index, kDefaultClassUser, kDefaultAccessParam, kDefaultsChannels, record.access);
    if (UserIsPlatformIdentity() && index == 1) std::memset(record.access, kFillDisabled, kUserChannelCount);
  }
  for (uint8_t& access : record.access) {
    if ((access & kAccessPrivilegeMask) == kPrivNoAccess) access &= static_cast<uint8_t>(~kAccessPrivilegeMask);
  }
}

bool ChannelNumberIn(uint8_t channel, std::span<const uint8_t> numbers) {
  if (IsChannelExist(channel) == 0) return false;
  const uint8_t number = ChannelIDToChannelNum(channel);
  for (uint8_t n : numbers) {
    if (n == number) return true;
  }
  return false;
}

void LoadPayload(uint8_t index, UserRecord& record, bool useDefaults) {
  uint8_t part[kPayloadPartBytes];
  if (!useDefaults && ReadPart(RecordBase(index) + offsetof(UserPSRecord, payload), sizeof part, part)) {
    std::memcpy(record.payloadAccess, part, kUserChannelCount * 2);
    return;
  }
  uint8_t bytes[kUserChannelCount * 2] = {};
  RawGetDefault(index, kDefaultClassUser, kDefaultPayloadParam, kDefaultsChannels * 2, bytes);
  const bool identity = UserIsPlatformIdentity();
  if (identity) std::memset(bytes, 0, sizeof bytes);
  constexpr uint8_t kNumberOne[] = {0x01};
  for (uint8_t channel = 0; channel < kUserChannelCount; ++channel) {
    if (ChannelNumberIn(channel, identity ? std::span<const uint8_t>(kIdentitySolChannels) : kNumberOne)) {
      bytes[channel * 2] |= kPayloadSol;
    }
  }
  std::memcpy(record.payloadAccess, bytes, sizeof bytes);
}

size_t BoundedLength(const char* text, size_t field, size_t limit) {
  const size_t length = strnlen(text, field);
  return length < limit ? length : limit;
}

// The store keeps what the table holds: a longer name or a different password there is rewritten.
void SyncAccount(const UserRecord& record, uint8_t userId) {
  UserAccountRecord account;
  if (!GetAccount(userId, account)) return;
  const bool nameDiffers = std::memcmp(record.name, account.name, kUserNameBytes) != 0;
  const bool passwordDiffers = CRYPTO_memcmp(record.password, account.password, record.passwordSize) != 0;
  if (nameDiffers || passwordDiffers) {
    std::memset(account.name, 0, sizeof account.name);
    std::memset(account.password, 0, sizeof account.password);
    std::memcpy(account.name, record.name, kUserNameBytes);
    std::memcpy(account.password, record.password, record.passwordSize);
    sm_setUser(&account);
  }
  OPENSSL_cleanse(account.password, sizeof account.password);
}

}  // namespace

uint8_t RegisterUserInfoPSID(void) {
  G_u8PSUserInfoID = RegisterPSTableIndex(static_cast<uint16_t>(UserInfoGetMaxUserNumber(0) * kUserPSRecordBytes));
  return G_u8PSUserInfoID;
}

uint8_t RegisterUserEncryptIVKeyPSID(void) {
  G_u8UserEncryptIVKeyID =
      RegisterPSTableIndex(static_cast<uint16_t>(UserInfoGetMaxUserNumber(0) * kUserKeyRecordBytes));
  return G_u8UserEncryptIVKeyID;
}

void UserInfoLoadUserConfig(uint8_t index, UserRecord* record, uint32_t useDefaults) {
  const uint8_t userId = static_cast<uint8_t>(index + 1);
  // Only the settings are reloaded: the lockout states, with their running timers, belong to the record.
  std::memset(record->name, 0, sizeof record->name);
  OPENSSL_cleanse(record->password, sizeof record->password);
  std::memset(record->access, 0, sizeof record->access);
  std::memset(record->payloadAccess, 0, sizeof record->payloadAccess);

  UserAccountRecord account;
  bool accountRead = true;
  if (index != 0) {
    accountRead = GetAccount(userId, account);
    std::memcpy(record->name, account.name, BoundedLength(account.name, sizeof account.name, kUserNameBytes));
  }
  accountRead = GetAccount(userId, account) && accountRead;
  record->passwordSize = static_cast<uint8_t>(UserInfoGetPasswordMAXLen(index));
  std::memcpy(record->password, account.password,
              BoundedLength(account.password, sizeof account.password, kUserPasswordBytes));
  OPENSSL_cleanse(account.password, sizeof account.password);

  LoadAccess(index, *record, account.roles, useDefaults != 0);
  accountRead = GetAccount(userId, account) && accountRead;
  OPENSSL_cleanse(account.password, sizeof account.password);
  for (uint8_t& access : record->access) {
    access = account.enabled != 0 ? static_cast<uint8_t>(access & ~kAccessUserDisabled)
                                  : static_cast<uint8_t>(access | kAccessUserDisabled);
  }
  LoadPayload(index, *record, useDefaults != 0);
  // After a failed read the record holds blanks, not the account: writing them back would wipe it.
  if (accountRead) SyncAccount(*record, userId);
}

void UserInfoInitUserTable(uint32_t /*ignored*/) {
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) UserInfoLoadUserConfig(i, &G_sUserTable.records[i], 0);
}

uint32_t UserInfoUpdateUserConfig(uint8_t index, const UserRecord* record) {
  if (record == nullptr || index >= G_sUserTable.userCount) return kUserInfoFailed;
  uint8_t bytes[kUserPSRecordBytes];
  ByteWriter out(bytes, sizeof bytes);
  out.Fill(sizeof(UserPSRecord::reserved), 0)
      .Bytes(record->access)
      .U8(CalcChecksum(kUserChannelCount, record->access))
      .Bytes({&record->payloadAccess[0][0], kUserChannelCount * 2})
      .U8(CalcChecksum(kUserChannelCount * 2, record->payloadAccess));
  for (uint32_t attempt = 0; attempt < kWriteAttempts; ++attempt) {
    if (PSMgrWrite(G_u8PSUserInfoID, RecordBase(index), kUserPSRecordBytes, bytes) == kPSOk) return kUserInfoOk;
  }
  return kUserInfoFailed;
}

uint32_t UserInfoResetToDefault(void) {
  SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) {
    LOG_TRACE(kLogSyslog, kLogError, "Something worng about Semaphore,including create/get/set Semaphore\n");
    return kUserInfoFailed;
  }
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) {
    UserRecord& record = G_sUserTable.records[i];
    UserInfoLoadUserConfig(i, &record, 1);
    record.payloadAccess[0][0] |= kPayloadChangeMarker;
  }
  return kUserInfoOk;
}
