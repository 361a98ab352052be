// Account changes made elsewhere in the firmware ("event_user_change"), the password test, payload access
// for the payload manager, the requester report for the account store and the module's debug log.
#include <openssl/crypto.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "channel/framework.h"
#include "core/log.h"
#include "core/system_time.h"
#include "ipmistack/storage.h"
#include "os/guards.h"
#include "platform/log_service.h"
#include "platform/security_manager.h"
#include "user/user_internal.h"

namespace {

constexpr uint8_t kPasswordTestText[] = {'I', 'P', 'M', 'I'};
constexpr uint32_t kHmacOutputBytes = 32;
constexpr uint16_t kPayloadPartOffset = 56;
constexpr uint16_t kUserPSRecordBytes = 89;
constexpr uint8_t kEventChannel = 0xFF;  // not a channel: the reserved user is left alone
constexpr uint8_t kFlagsChangeEnabled = 0xB0;
constexpr uint8_t kFlagsChangeDisabled = 0x80;
constexpr uint32_t kReportNameOffset = 0;
constexpr uint32_t kReportSourceOffset = 64;
constexpr uint32_t kReportAddressOffset = 128;
constexpr uint32_t kReportFieldBytes = 64;
constexpr uint32_t kAccountNameText = 20;

std::atomic<OemUserChangeFn> S_pOemUserChangeFn{nullptr};

uint8_t PrivilegeFromRoles(uint32_t roles) {
  if ((roles & kSmRoleAdministrator) != 0 || (roles & 0x478u) != 0) return kPrivAdministrator;
  if ((roles & 0x280u) != 0) return kPrivOperator;
  if ((roles & 0x100u) != 0 || ((roles & kSmRoleUser) != 0 && (roles & 0x7F8u) == 0)) return kPrivUser;
  return kPrivNoAccess;
}

void MarkAccountRemoved(UserAccountRecord& account) {
  const uint8_t userId = account.userId;
  const uint8_t rolePrivilege = account.rolePrivilege;
  std::memset(&account, 0, sizeof account);
  account.userId = userId;
  account.rolePrivilege = rolePrivilege;
  std::strcpy(account.name, "!");
  std::strcpy(account.text1, "!");
  std::strcpy(account.text2, "!");
  std::strcpy(account.text3, "!");
  uint32_t now = 0;
  SysTimerGetTime(&now);
  account.time = now;
}

void ApplyName(uint8_t userId, const UserAccountRecord& account) {
  uint8_t name[kAccountNameText + 1] = {};
  std::memcpy(name, account.name, strnlen(account.name, kAccountNameText));
  uint8_t cc = 0;
  if (std::memcmp(name, G_sUserTable.records[userId - 1].name, kUserNameBytes) != 0) {
    UserInfoSetUserName(userId, name, &cc);
  }
}

void ApplyPassword(uint8_t userId, const UserAccountRecord& account) {
  const UserRecord& record = G_sUserTable.records[userId - 1];
  const size_t length = strnlen(account.password, sizeof account.password);
  if (length == 0 || length > kUserPasswordBytes) return;
  uint8_t password[kUserPasswordBytes] = {};
  std::memcpy(password, account.password, length);
  uint8_t size = length <= kUserPasswordBytesShort ? kUserPasswordBytesShort : kUserPasswordBytes;
  if (length == 1 && password[0] == '!') size = record.passwordSize;
  if (CRYPTO_memcmp(password, record.password, kUserPasswordBytes) != 0) {
    const SetUserPasswordRequest request{userId, kPasswordOpSet, size, 0, password};
    uint8_t cc = 0;
    UserInfoSetUserPassword(kEventChannel, &request, &cc);
  }
  OPENSSL_cleanse(password, sizeof password);
}

void ApplyAccess(uint8_t userId, const UserAccountRecord& account) {
  const UserRecord& record = G_sUserTable.records[userId - 1];
  uint8_t privilege = PrivilegeFromRoles(account.roles);
  if (account.rolePrivilege == 0) {
    constexpr uint8_t kReferenceChannel = 1;
    privilege = UserLoadAccess(record, kReferenceChannel) & kAccessPrivilegeMask;
    if (privilege == kPrivNone) privilege = kPrivNoAccess;
  }
  const uint8_t flags = account.enabled != 0 ? kFlagsChangeEnabled : kFlagsChangeDisabled;
  for (uint8_t c = 0; c < kUserChannelCount; ++c) {
    const SetUserAccessRequest request{c, flags, userId, privilege, 0};
    uint8_t cc = 0;
    UserInfoSetUserAccess(c, &request, &cc);
  }
  const SetUserPasswordRequest enable{userId, account.enabled != 0 ? kPasswordOpEnable : kPasswordOpDisable, 0, 0,
                                      nullptr};
  uint8_t cc = 0;
  UserInfoSetUserPassword(kEventChannel, &enable, &cc);
}

}  // namespace

uint32_t UserInfoTestUserPWD(uint8_t index, uint32_t size, const uint8_t* password) {
  if (size > kUserPasswordBytes || password == nullptr) return kUserPasswordDiffers;
  uint8_t userId = static_cast<uint8_t>(index + 1);
  uint8_t key[kUserPasswordBytes] = {};
  std::memcpy(key, password, size);
  uint8_t stored[kHmacOutputBytes] = {};
  uint8_t given[kHmacOutputBytes] = {};
  uint16_t length = sizeof kPasswordTestText;
  const int storedResult =
      sm_getRAKPauth(kSmHmacMd5, kSmKeyIsUserId, &userId, kUserPasswordBytes, kPasswordTestText, &length, stored, 0);
  length = sizeof kPasswordTestText;
  const int givenResult =
      sm_getRAKPauth(kSmHmacMd5, kSmKeyIsKey, key, kUserPasswordBytes, kPasswordTestText, &length, given, 0);
  OPENSSL_cleanse(key, sizeof key);
  // Two codes that were never computed are equal zeros: a failed computation is a mismatch.
  if (storedResult != 0 || givenResult != 0) return kUserPasswordDiffers;
  return CRYPTO_memcmp(stored, given, size) == 0 ? kUserPasswordMatches : kUserPasswordDiffers;
}

uint32_t UserInfoSetUserPayloadAccess(uint8_t channel, uint8_t index, uint32_t enable, uint8_t standardBits,
                                      uint8_t oemBits) {
  if (index == 0 || index >= G_sUserTable.userCount || channel >= kUserChannelCount) return kUserAccessRefused;
  if (index == kUserIdReserved - 1 && UserInfoIsReservedUserAllowed(channel) == kReservedUserRefused) {
    return kUserAccessRefused;
  }
  const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) return kUserAccessBusy;
  UserRecord& record = G_sUserTable.records[index];
  const uint8_t* current = record.payloadAccess[channel];
  const uint8_t standard = enable == 1 ? current[0] | standardBits : current[0] & static_cast<uint8_t>(~standardBits);
  const uint8_t oem = enable == 1 ? current[1] | oemBits : current[1] & static_cast<uint8_t>(~oemBits);
  if (standard == current[0] && oem == current[1]) return kUserAccessDone;
  uint8_t part[kUserChannelCount * 2 + 1];
  std::memcpy(part, record.payloadAccess, kUserChannelCount * 2);
  part[channel * 2] = standard;
  part[channel * 2 + 1] = oem;
  part[kUserChannelCount * 2] = CalcChecksum(kUserChannelCount * 2, part);
  const uint16_t offset = static_cast<uint16_t>(index * kUserPSRecordBytes + kPayloadPartOffset);
  const PSResult written = PSMgrWrite(G_u8PSUserInfoID, offset, sizeof part, part);
  if (written == kPSBusy) return kUserAccessBusy;
  if (written != kPSOk) return kUserAccessStorageFailed;
  record.payloadAccess[channel][0] = standard;
  record.payloadAccess[channel][1] = oem;
  return kUserAccessDone;
}

uint32_t UserInfoGetUserPayloadAccess(uint8_t channel, uint8_t index, uint8_t* standardBits, uint8_t* oemBits) {
  if (index >= G_sUserTable.userCount || channel >= kUserChannelCount) return kUserAccessRefused;
  if (index == kUserIdReserved - 1 && UserInfoIsReservedUserAllowed(channel) == kReservedUserRefused) {
    return kUserAccessRefused;
  }
  const SemaphoreGuard lock(G_sUserTable.semaphore, 1);
  if (!lock) return kUserAccessBusy;
  const UserRecord& record = G_sUserTable.records[index];
  *standardBits = record.payloadAccess[channel][0] & static_cast<uint8_t>(~kPayloadChangeMarker);
  *oemBits = record.payloadAccess[channel][1];
  return kUserAccessDone;
}

void GetSessionUserInfo(uint8_t handle, uint8_t report[kSessionUserReportBytes]) {
  char requester[kChannelUserIdBytes] = {};
  if (GetChannelUserID(handle, requester) != kChannelUserIdOk) {
    UserInfoDebugLog(0, "%s - Can't get UserID !\n", "GetSessionUserInfo");
    return;
  }
  requester[kChannelUserIdBytes - 1] = 0;
  report[kReportNameOffset] = ' ';
  constexpr char kNoAddress[] = "0.0.0.0";
  std::memcpy(report + kReportAddressOffset, kNoAddress, sizeof kNoAddress);
  // The name must end inside its 64-byte field, or it would run into the address text after it.
  const size_t nameLength = strnlen(requester, kReportFieldBytes);
  if (nameLength >= kReportFieldBytes) {
    UserInfoDebugLog(0, "%s - unexpected strlen !!\n", "GetSessionUserInfo");
  } else {
    std::memcpy(report + kReportNameOffset, requester, nameLength == 0 ? 0 : nameLength + 1);
    const char* address = requester + kReportFieldBytes;
    const size_t addressLength = std::strlen(address);
    if (addressLength != 0) std::memcpy(report + kReportAddressOffset, address, addressLength + 1);
  }
  constexpr char kSource[] = "IPMI";
  std::memcpy(report + kReportSourceOffset, kSource, sizeof kSource);
}

void EventUserInfoChangeCfg(uint16_t eventIndex, uint32_t /*argument*/, uint16_t value, void* data) {
  // The event's value is the length of its data: a shorter record is not an account.
  if (eventIndex != G_u16UserInfoEventID || value < sizeof(UserAccountRecord) || data == nullptr) return;
  UserAccountRecord account;
  std::memcpy(&account, data, sizeof account);
  const uint8_t userId = account.userId;
  {
    const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
    if (!lock || userId == 0 || userId > G_sUserTable.userCount) {
      OPENSSL_cleanse(account.password, sizeof account.password);
      return;
    }
    UserInfoDebugLog(0, "%s - User id=%d is changed\n", __func__, userId);
    if (sm_chkUserHashPWStatus(userId) == 0) MarkAccountRemoved(account);
    ApplyName(userId, account);
    ApplyPassword(userId, account);
    ApplyAccess(userId, account);
  }
  OPENSSL_cleanse(account.password, sizeof account.password);
  const OemUserChangeFn fn = S_pOemUserChangeFn.load();
  if (fn != nullptr) fn(userId);
}

void OemUserChangeFnCallback(OemUserChangeFn fn) { S_pOemUserChangeFn.store(fn); }

void UserInfoDebugLog(uint32_t /*ignored*/, const char* format, ...) {
  char text[kLogMessageBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_tlog(1, "%s", text);
  std::printf("%s %s", "DEBUG", text);
}
