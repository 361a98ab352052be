// The user data-access codes 201h-205h: set and get user access, set and get user name, and set, enable,
// disable or test a password. A change goes to the account store first; the table and the stored record
// follow only when the store accepted it.
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/log.h"
#include "core/platform_family.h"
#include "ipmistack/storage.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "platform/security_manager.h"
#include "rmcp/rmcp.h"
#include "user/user_internal.h"

namespace {

constexpr uint16_t kAccessPartOffset = 39;
constexpr uint16_t kUserPSRecordBytes = 89;
constexpr uint8_t kUserIdAnonymous = 1;
constexpr uint8_t kFlagsChange = 0x80;
constexpr uint32_t kRoleForUser = 0x80000004u;
constexpr uint32_t kRoleForOperator = 0x80000002u;
constexpr uint32_t kRoleForNoAccess = 0x80000001u;
constexpr uint32_t kRoleValueMask = 0x7FFFFFFFu;
constexpr char kEmptyPasswordMarker[] = "\n";

struct AccountWriteGate {
  // The store's password rules do not apply to writes that leave the password as it is.
  AccountWriteGate() { ignore_passwd_checking = 1; }
  ~AccountWriteGate() { ignore_passwd_checking = 0; }
};

bool GetAccountById(uint8_t userId, UserAccountRecord& account, const char* caller) {
  std::memset(&account, 0, sizeof account);
  account.userId = userId;
  if (sm_getUserByIDPW(&account) == kSmOk) return true;
  UserInfoDebugLog(0, "%s - sm_getUserByIDPW failed\n", caller);
  return false;
}

// The text of a 16-byte name field, terminated, whether or not all 16 bytes are characters.
void TerminatedName(const uint8_t* name, char (&out)[kUserNameBytes + 1]) {
  std::memset(out, 0, sizeof out);
  for (uint32_t i = 0; i < kUserNameBytes && name[i] != 0; ++i) out[i] = static_cast<char>(name[i]);
}

int32_t ProvisioningPolicy() {
  uint32_t value = 0;
  if (yvo_config_get_int("provision_policy_int_615", &value) == 0) return 0;
  return static_cast<int32_t>(value);
}

bool IsChangingCode(uint16_t code) {
  return code == kDaSetUserAccess || code == kDaSetUserName || code == kDaSetUserPassword;
}

// The provisioning phase locks user changes, with the two exemptions a positive policy grants.
bool ProvisioningRefuses(uint16_t code, uint8_t channel, uint8_t userId) {
  if (!IsChangingCode(code)) return false;
  const int32_t policy = ProvisioningPolicy();
  if (policy == 0 || pm_provisioning_Is_ProvisioningPhase3_enabled() == 0) return false;
  if (policy < 0) return true;
  if (RMCPIsCmmMgntPort(channel) == kRMCPPortYes) return false;
  return !(code != kDaSetUserName && userId == kUserIdReserved);
}

bool ReservedRefused(uint8_t userId, uint8_t channel) {
  return userId == kUserIdReserved && UserInfoIsReservedUserAllowed(channel) == kReservedUserRefused;
}

bool ChannelTakesUsers(uint8_t channel) {
  return IsChannelExist(channel) != 0 && GetChannelSessionSupport(channel) != 0;
}

uint8_t RequestUserId(uint16_t code, const void* in) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  if (code == kDaSetUserAccess) return static_cast<const SetUserAccessRequest*>(in)->userId;
  if (code == kDaGetUserAccess) return static_cast<const GetUserAccessRequest*>(in)->userId;
  return bytes[0];
}

void UpdateAccountRole(uint8_t who, const SetUserAccessRequest& request) {
  if (request.userId < 1 || request.userId > G_sUserTable.userCount || !ChannelTakesUsers(request.channelId)) {
    return;
  }
  uint8_t report[kSessionUserReportBytes] = {};
  GetSessionUserInfo(who, report);
  uint32_t role = 0;
  if (request.privilege == kPrivCallback || request.privilege == kPrivUser) role = kRoleForUser;
  if (request.privilege == kPrivOperator || request.privilege == kPrivAdministrator) role = kRoleForOperator;
  if (request.privilege == kPrivNoAccess) role = kRoleForNoAccess;
  if (role == 0) return;
  UserAccountRecord account;
  if (!GetAccountById(request.userId, account, "UserInfoAccessHandleFunction")) return;
  if (account.roles == (role & kRoleValueMask)) return;
  account.roles = role;
  const AccountWriteGate gate;
  const int result = sm_setUserPW_sData(&account, report);
  OPENSSL_cleanse(account.password, sizeof account.password);
  if (result != kSmOk) UserInfoDebugLog(0, "%s - sm_setUserPW failed, ret = %d\n", __func__, result);
}

void GetUserAccess(uint8_t channel, const GetUserAccessRequest& request, GetUserAccessResponse& response) {
  const uint8_t userId = request.userId;
  if (userId == 0 || userId > G_sUserTable.userCount || !ChannelTakesUsers(channel) ||
      ReservedRefused(userId, channel)) {
    response.completionCode = kCcUserInvalidField;
    return;
  }
  const uint8_t index = static_cast<uint8_t>(userId - 1);
  uint8_t access = static_cast<uint8_t>(UserInfoGetChannelAccess(channel, index));
  if ((access & kAccessPrivilegeMask) == kPrivNone) access |= kPrivNoAccess;
  response.completionCode = kCcUserOk;
  response.maxUserIds = UserIsPlatformIdentity() ? kIdentityUserLimit : kReportedUserIds;
  response.enabledStatus = static_cast<uint8_t>(UserInfoGetEnableUserStatusAndNumber(channel, index));
  response.fixedNameCount = static_cast<uint8_t>(UserInfoGetFixUserNumber(channel));
  response.access = access;
}

void GetUserName(uint8_t channel, const GetUserNameRequest& request, uint8_t* out) {
  const uint8_t userId = request.userId;
  if (userId == 0 || userId > G_sUserTable.userCount) {
    out[0] = kCcUserInvalidField;
    return;
  }
  out[0] = kCcUserOk;
  if (ReservedRefused(userId, channel) || request.name == nullptr) return;
  const UserRecord& record = G_sUserTable.records[userId - 1];
  if (record.name[0] != '!') std::memcpy(request.name, record.name, kUserNameBytes);
}

enum class NameChange { kNone, kCreated, kRenamed };

NameChange ClassifyNameChange(uint8_t userId, const char* name) {
  UserAccountRecord lookup{};
  std::memcpy(lookup.name, name, strnlen(name, kUserNameBytes));
  const int found = sm_getUserByNamePW(&lookup);
  OPENSSL_cleanse(lookup.password, sizeof lookup.password);
  if (found != kSmNoSuchName) return NameChange::kNone;
  UserAccountRecord account;
  if (!GetAccountById(userId, account, "UserInfoAccessHandleFunction")) return NameChange::kNone;
  OPENSSL_cleanse(account.password, sizeof account.password);
  if (account.name[0] == 0) return NameChange::kCreated;
  return std::strncmp(account.name, name, sizeof account.name) != 0 ? NameChange::kRenamed : NameChange::kNone;
}

void SetUserName(uint8_t who, const SetUserNameRequest& request, uint8_t* out) {
  const uint8_t userId = request.userId;
  out[0] = kCcUserInvalidField;
  if (request.name == nullptr) return;
  char name[kUserNameBytes + 1];
  TerminatedName(request.name->bytes, name);
  const NameChange change = ClassifyNameChange(userId, name);
  if (userId <= kUserIdAnonymous || userId == kUserIdReserved || userId > G_sUserTable.userCount) return;
  if (name[0] == 0) return;  // also the platform-identity rule: an empty name is never taken

  UserAccountRecord account;
  if (!GetAccountById(userId, account, "YVO_UserInfoSetUserNameReq")) {
    out[0] = kCcUserStorage;  // a blank account must not be written over the stored one
    return;
  }
  std::memset(account.name, 0, sizeof account.name);
  std::memcpy(account.name, name, kUserNameBytes);
  uint8_t report[kSessionUserReportBytes] = {};
  GetSessionUserInfo(who, report);
  int result = 0;
  {
    const AccountWriteGate gate;
    result = sm_setUserPW_sData(&account, report);
  }
  OPENSSL_cleanse(account.password, sizeof account.password);
  if (result != kSmOk) {
    out[0] = kCcUserRefused;
    return;
  }
  std::memcpy(request.name->bytes, name, sizeof request.name->bytes);
  UserInfoSetUserName(userId, request.name->bytes, out);
  if (change == NameChange::kCreated)
    UserInfoDebugLog(0, "%s - User %s is created via IPMI\n", __func__, LogEscape(name, kUserNameBytes).c_str());
  if (change == NameChange::kRenamed)
    UserInfoDebugLog(0, "%s - Username is changed to %s via IPMI\n", __func__, LogEscape(name, kUserNameBytes).c_str());
}

bool PasswordDiffers(uint8_t userId, const uint8_t* password, uint8_t size) {
  UserAccountRecord account;
  if (!GetAccountById(userId, account, "UserInfoAccessHandleFunction")) return false;
  const bool differs = CRYPTO_memcmp(account.password, password, size) != 0;
  OPENSSL_cleanse(account.password, sizeof account.password);
  return differs;
}

// Operation 2: the store applies its password rules. The size flag is written before the store and put back
// when the store refuses, so that a refused password leaves store, flag and table as they were; the table
// follows only when both were written.
void StorePassword(uint8_t channel, const SetUserPasswordRequest& request, UserAccountRecord& account,
                   const uint8_t* report, uint8_t* out) {
  uint8_t password[kUserPasswordBytes] = {};
  for (uint32_t i = 0; i < request.size && request.password[i] != 0; ++i) password[i] = request.password[i];
  if (UserIsPlatformIdentity() && !UserNistMode() && UserPasswordIsBlankOrBang(password)) {
    OPENSSL_cleanse(password, sizeof password);
    return;
  }
  OPENSSL_cleanse(account.password, sizeof account.password);
  if (password[0] == 0) {
    std::memcpy(account.password, kEmptyPasswordMarker, sizeof kEmptyPasswordMarker);
  } else {
    std::memcpy(account.password, password, request.size);
  }
  account.passwordSetByIpmi = 1;
  const auto index = static_cast<uint8_t>(request.userId - 1);
  const uint32_t oldSize = UserInfoGetPasswordMAXLen(index);
  if (UserInfoSetPasswordMAXLen(index, request.size) == 0) {
    OPENSSL_cleanse(password, sizeof password);
    return;
  }
  const int result = sm_setUserPW_sData(&account, report);
  if (result == kSmOk) {
    std::memcpy(request.password, password, request.size);
    UserInfoSetUserPassword(channel, &request, out);
  } else {
    if (oldSize != request.size && UserInfoSetPasswordMAXLen(index, oldSize) == 0) {
      UserInfoDebugLog(0, "%s - password size of user %d not restored\n", __func__, request.userId);
    }
    if (result == kSmPasswordRefused) *out = kCcUserRefused;
  }
  OPENSSL_cleanse(password, sizeof password);
}

void SetUserPassword(uint8_t who, uint8_t channel, const SetUserPasswordRequest& request, uint8_t* out) {
  const uint8_t userId = request.userId;
  out[0] = kCcUserInvalidField;
  const bool sizeKnown = request.size == kUserPasswordBytesShort || request.size == kUserPasswordBytes;
  const bool writes = request.operation <= kPasswordOpSet;
  if (request.operation == kPasswordOpSet && (!sizeKnown || request.password == nullptr)) return;
  const bool differs = request.operation == kPasswordOpSet && PasswordDiffers(userId, request.password, request.size);
  if (userId <= kUserIdAnonymous || userId > G_sUserTable.userCount || ReservedRefused(userId, channel)) return;
  if (!writes) {
    UserInfoSetUserPassword(channel, &request, out);
    return;
  }
  UserAccountRecord account;
  if (!GetAccountById(userId, account, "YVO_UserInfoSetUserPWDReq")) {
    out[0] = kCcUserStorage;  // a blank account must not be written over the stored one
    return;
  }
  uint8_t report[kSessionUserReportBytes] = {};
  GetSessionUserInfo(who, report);
  if (request.operation == kPasswordOpSet) {
    StorePassword(channel, request, account, report, out);
    if (out[0] == kCcUserOk && differs) {
      UserInfoDebugLog(0, "%s - User %s password is changed via IPMI\n", __func__,
                       LogEscape(account.name, sizeof account.name).c_str());
    }
  } else {
    account.enabled = request.operation;
    int result = 0;
    {
      const AccountWriteGate gate;
      result = sm_setUserPW_sData(&account, report);
    }
    if (result == kSmOk) UserInfoSetUserPassword(channel, &request, out);
  }
  OPENSSL_cleanse(account.password, sizeof account.password);
}

}  // namespace

uint32_t UserInfoIsReservedUserAllowed(uint8_t channel) {
  if (channel >= kUserChannelCount) return kReservedUserRefused;
  const PlatformFamily family = CurrentPlatformFamily();
  if (family == PlatformFamily::kTesk) {
    return IsRS485Channel(channel) != 0 ? kReservedUserAllowed : kReservedUserRefused;
  }
  if (family != PlatformFamily::kKelvane) return kReservedUserRefused;
  const char* platform = std::getenv("YOR_PLATFORM");
  if (platform == nullptr || (std::strcmp(platform, "sorvik_src") != 0 && std::strcmp(platform, "sorvik_sde") != 0)) {
    return kReservedUserRefused;
  }
  return IsSystemChannel(channel) != 0 ? kReservedUserAllowed : kReservedUserRefused;
}

uint32_t UserInfoSetUserAccess(uint8_t channel, const SetUserAccessRequest* request, uint8_t* out) {
  const uint8_t userId = request->userId;
  *out = kCcUserInvalidField;
  if (userId <= kUserIdAnonymous || userId > G_sUserTable.userCount || channel >= kUserChannelCount ||
      !ChannelTakesUsers(channel) || ReservedRefused(userId, channel)) {
    return 0;
  }
  UserRecord& record = G_sUserTable.records[userId - 1];
  const uint8_t current = UserLoadAccess(record, channel);
  const uint8_t flags =
      (request->flags & kFlagsChange) != 0 ? request->flags & kAccessFlagBits : current & kAccessFlagBits;
  uint8_t privilege = request->privilege;
  if (privilege == kPrivNoAccess) privilege = kPrivNone;
  if (privilege > kPrivAdministrator || (privilege == kPrivNone && request->privilege != kPrivNoAccess)) return 0;

  uint8_t part[kUserChannelCount + 1];
  for (uint8_t c = 0; c < kUserChannelCount; ++c) {
    const uint8_t keep = c == channel ? static_cast<uint8_t>((current & kAccessUserDisabled) | flags)
                                      : static_cast<uint8_t>(UserLoadAccess(record, c) & 0xF0);
    part[c] = keep | privilege;
  }
  part[kUserChannelCount] = CalcChecksum(kUserChannelCount, part);
  const uint16_t offset = static_cast<uint16_t>((userId - 1) * kUserPSRecordBytes + kAccessPartOffset);
  const PSResult written = PSMgrWrite(G_u8PSUserInfoID, offset, sizeof part, part);
  if (written != kPSOk) {
    *out = written == kPSBusy ? kCcUserBusy : kCcUserStorage;
    return 0;
  }
  const uint8_t medium = GetChannelMediumType(channel);
  const uint8_t index = static_cast<uint8_t>(userId - 1);
  if (medium == kMediumLan && record.lanLockout.locked.load() != 0) UserLockoutTimeoutFunc(index);
  if (medium == kMediumSerial && record.serialLockout.locked.load() != 0) {
    UserLockoutTimeoutFunc(index + kLockoutSerialSelector);
  }
  for (uint8_t c = 0; c < kUserChannelCount; ++c) UserStoreAccess(record, c, part[c]);
  *out = kCcUserOk;
  return 0;
}

uint32_t UserInfoSetUserName(uint8_t userId, const uint8_t name[kUserNameBytes], uint8_t* out) {
  if (userId <= kUserIdAnonymous || userId > G_sUserTable.userCount || userId == kUserIdReserved || name == nullptr ||
      name[0] == 0) {
    *out = kCcUserInvalidField;
    return 0;
  }
  std::memcpy(G_sUserTable.records[userId - 1].name, name, kUserNameBytes);
  *out = kCcUserOk;
  return 0;
}

uint32_t UserInfoSetUserPassword(uint8_t channel, const SetUserPasswordRequest* request, uint8_t* out) {
  const uint8_t userId = request->userId;
  *out = kCcUserInvalidField;
  if (userId <= kUserIdAnonymous || userId > G_sUserTable.userCount || ReservedRefused(userId, channel)) return 0;
  const uint8_t index = static_cast<uint8_t>(userId - 1);
  UserRecord& record = G_sUserTable.records[index];
  const bool sizeKnown = request->size == kUserPasswordBytesShort || request->size == kUserPasswordBytes;
  switch (request->operation) {
    case kPasswordOpTest:
      if (!sizeKnown || request->password == nullptr) return 0;
      if (UserInfoGetPasswordMAXLen(index) != request->size) {
        *out = kCcWrongPasswordSize;
      } else {
        *out = UserInfoTestUserPWD(index, request->size, request->password) == kUserPasswordMatches
                   ? kCcUserOk
                   : kCcPasswordMismatch;
      }
      return 0;
    case kPasswordOpSet:
      if (!sizeKnown || request->password == nullptr) return 0;
      OPENSSL_cleanse(record.password, sizeof record.password);
      std::memcpy(record.password, request->password, request->size);
      record.passwordSize = static_cast<uint8_t>(UserInfoGetPasswordMAXLen(index));
      *out = kCcUserOk;
      return 0;
    case kPasswordOpDisable:
    case kPasswordOpEnable:
      for (uint8_t c = 0; c < kUserChannelCount; ++c) {
        const uint8_t access = UserLoadAccess(record, c);
        UserStoreAccess(record, c,
                        request->operation == kPasswordOpDisable ? access | kAccessUserDisabled
                                                                 : access & static_cast<uint8_t>(~kAccessUserDisabled));
      }
      record.payloadAccess[0][0] |= kPayloadChangeMarker;
      *out = kCcUserOk;
      return 0;
    default:
      return 0;
  }
}

uint32_t UserInfoAccessHandleFunction(uint8_t who, uint16_t code, void* in, void* out, uint32_t wait) {
  if (code < kDaSetUserAccess || code > kDaSetUserPassword || in == nullptr || out == nullptr) {
    return kDataAccessNotHandled;
  }
  uint8_t channel = who;
  if (code == kDaSetUserAccess) channel = static_cast<const SetUserAccessRequest*>(in)->channelId;
  if (code == kDaSetUserName || code == kDaSetUserPassword) channel = ChannelHandleToChannelID(who);
  const SemaphoreGuard lock(G_sUserTable.semaphore, wait != 0 ? kLxWaitForever : kLxNoWait);
  if (!lock) return kDataAccessBusy;
  const uint8_t userId = RequestUserId(code, in);
  if (ProvisioningRefuses(code, channel, userId)) return kDataAccessNotHandled;
  auto* cc = static_cast<uint8_t*>(out);
  if (UserIsPlatformIdentity() && userId > kIdentityUserLimit) {
    cc[0] = kCcUserInvalidField;
    return kDataAccessHandled;
  }
  switch (code) {
    case kDaSetUserAccess: {
      const auto& request = *static_cast<const SetUserAccessRequest*>(in);
      UserInfoSetUserAccess(channel, &request, cc);
      if (cc[0] == kCcUserOk) UpdateAccountRole(who, request);
      break;
    }
    case kDaGetUserAccess:
      GetUserAccess(channel, *static_cast<const GetUserAccessRequest*>(in), *static_cast<GetUserAccessResponse*>(out));
      break;
    case kDaSetUserName:
      SetUserName(who, *static_cast<const SetUserNameRequest*>(in), cc);
      break;
    case kDaGetUserName:
      GetUserName(channel, *static_cast<const GetUserNameRequest*>(in), cc);
      break;
    default:
      SetUserPassword(who, channel, *static_cast<const SetUserPasswordRequest*>(in), cc);
      break;
  }
  return kDataAccessHandled;
}
