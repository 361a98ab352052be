// The user table: its start, its memory, and the queries through which logins and commands read it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "core/yvo_glue.h"
#include "ipmistack/hal.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"
#include "platform/security_manager.h"
#include "rmcp/rmcp.h"
#include "user/user_internal.h"

// Holds the user records and answers the questions that logins and commands ask about them: which
// record a name belongs to, what it may do on a channel, and its name and password.
// UserInfoCalcMemSize notes the memory pool and has to run before UserInfoInit, which allocates
// the records, fills them, creates the unlock timers and loads the lockout policy. The searches
// and the name and password copies hold the table semaphore, while the access bytes and lock flags
// are read atomically. Privileges are mostly taken through UserEffectiveAccess, so that a lockout
// shows at once.
UserTable G_sUserTable{};
uint16_t G_u16UserInfoEventID = kYVONoEventIndex;

namespace {

constexpr uint8_t kMinUserCount = 16;
constexpr uint8_t kDefaultClassUser = 0;
constexpr uint8_t kDefaultUserCountParam = 5;
constexpr uint8_t kCmmPortAccess = kAccessIpmiMessaging | kAccessLinkAuth | kPrivOem;  // 35h
// Only the period the timers are created with; Lock sets the policy's lockTime before it activates
// one.
constexpr uint32_t kUnlockTicks = 6000;
constexpr char kPasswordSizeKeyPrefix[] = "ipmi_pwd_size_is_16_bool_";
constexpr uint32_t kKeyBufferBytes = 256;
constexpr uint8_t kLoginNonNullNames = 0x04;
constexpr uint8_t kLoginNullNameWithPassword = 0x02;
constexpr uint8_t kLoginAnonymous = 0x01;
constexpr uint8_t kLoginAllBits = 0x07;
constexpr uint8_t kEnabledStatusEnabled = 0x40;
constexpr uint8_t kEnabledStatusDisabled = 0x80;

// 0 means not yet determined; UserInfoGetMaxUserNumber fills it at the first call.
uint8_t S_u8UserCount = 0;
// Set by UserInfoCalcMemSize and used by UserInfoInit for its allocation.
uint8_t S_u8UserMemoryId = 0;
ChannelDataAccessNode S_sUserAccessNode{UserInfoAccessHandleFunction, nullptr};

// The first byte decides; whatever follows it is not looked at.
bool NameIsNull(const UserRecord& record) { return record.name[0] == 0; }

// Here every byte must be zero, whereas UserPasswordIsBlankOrBang takes a zero first byte as
// blank.
bool PasswordIsEmpty(const UserRecord& record) {
  for (uint8_t byte : record.password) {
    if (byte != 0) return false;
  }
  return true;
}

uint8_t Privilege(uint8_t access) { return access & kAccessPrivilegeMask; }

// A record that check-mode search may answer with.
bool UsableForLogin(const UserRecord& record, uint8_t channel) {
  const uint8_t access = UserEffectiveAccess(record, channel);
  if (UserFailingTooOften(record) || Privilege(access) == kPrivNone) return false;
  if (UserIsPlatformIdentity() && !UserNistMode() && UserPasswordIsBlankOrBang(record.password)) return false;
  return (access & kAccessIpmiMessaging) != 0 && (access & kAccessUserDisabled) == 0;
}

// With the platform-identity switch on, a table of 16 users is searched only up to index 8; a
// smaller table keeps its own count.
uint8_t SearchLimit() {
  const uint8_t count = G_sUserTable.userCount;
  return UserIsPlatformIdentity() && count > kIdentityUserLimit ? kIdentityUserLimit : count;
}

bool NullNameRefused(const uint8_t name[kUserNameBytes]) {
  return name[0] == 0 && UserIsPlatformIdentity() && !UserNistMode();
}

// The key ends in the index counted from 0, so index 3 gives "ipmi_pwd_size_is_16_bool_3". Taking
// the array by reference keeps sizeof at the full 256 bytes; a plain pointer would shrink it to
// the pointer's size.
void PasswordSizeKey(uint8_t index, char (&key)[kKeyBufferBytes]) {
  std::snprintf(key, sizeof key, "%s%u", kPasswordSizeKeyPrefix, static_cast<unsigned>(index));
}

// Needs the records in place, since the timers live inside them. The input passed is what
// UserLockoutTimeoutFunc takes apart: index 2 gets 2 for LAN and 258 for serial.
bool CreateUnlockTimers() {
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) {
    UserRecord& record = G_sUserTable.records[i];
    if (_lx_TimerCreate(&record.lanLockout.unlockTimer, "user_lockout_timer", UserLockoutTimeoutFunc, i, kUnlockTicks,
                        kUnlockTicks, 0) != kLxSuccess ||
        _lx_TimerCreate(&record.serialLockout.unlockTimer, "user_lockout_timer", UserLockoutTimeoutFunc,
                        i + kLockoutSerialSelector, kUnlockTicks, kUnlockTicks, 0) != kLxSuccess) {
      LOG_TRACE(kLogBoth, kLogError, "\nUser Lockout Timer Create Failed!!\n");
      return false;
    }
  }
  return true;
}

}  // namespace

bool UserIsPlatformIdentity() { return hal_is_iana(kHalPlatformIdentitySelector) != 0; }

// A key that cannot be read counts as mode off.
bool UserNistMode() {
  uint8_t value = 0;
  return yvo_config_get_bool("nist_mode", &value) != 0 && value != 0;
}

// Takes no lock. The null test on records covers the time before UserInfoInit has allocated the
// table.
UserRecord* UserRecordAt(uint8_t index) {
  if (G_sUserTable.records == nullptr || index >= G_sUserTable.userCount) return nullptr;
  return &G_sUserTable.records[index];
}

bool UserFailingTooOften(const UserRecord& record) {
  // All 16 name bytes may be characters; the store is handed a terminated copy, never the record itself.
  char name[kUserNameBytes + 1] = {};
  std::memcpy(name, record.name, kUserNameBytes);
  return checkIsUserFailTooManyTimes(name) > 0;
}

// Relaxed order makes the single byte whole but says nothing about the record's other fields; a
// reader that needs them to match must hold the table semaphore.
uint8_t UserLoadAccess(const UserRecord& record, uint8_t channel) {
  if (channel >= kUserChannelCount) return 0;
  return std::atomic_ref<const uint8_t>(record.access[channel]).load(std::memory_order_relaxed);
}

void UserStoreAccess(UserRecord& record, uint8_t channel, uint8_t value) {
  if (channel >= kUserChannelCount) return;
  std::atomic_ref<uint8_t>(record.access[channel]).store(value, std::memory_order_relaxed);
}

// Only the privilege bits are hidden: 35h reads as 30h during a lock, with the flag bits kept. A
// channel that is neither LAN nor serial has no lockout and gives the stored byte.
uint8_t UserEffectiveAccess(const UserRecord& record, uint8_t channel) {
  const uint8_t access = UserLoadAccess(record, channel);
  const uint8_t medium = GetChannelMediumType(channel);
  const UserLockoutState* state = medium == kMediumLan      ? &record.lanLockout
                                  : medium == kMediumSerial ? &record.serialLockout
                                                            : nullptr;
  // A lock hides the privilege instead of overwriting it, so that an unlock cannot bring back a stale one.
  if (state != nullptr && state->locked.load() != 0) return access & static_cast<uint8_t>(~kAccessPrivilegeMask);
  return access;
}

bool UserPasswordIsBlankOrBang(const uint8_t* password) {
  return password[0] == 0 || (password[0] == '!' && password[1] == 0);
}

// The default is raised to at least 16, so a default of 10 gives 16 and one of 20 stays 20. The
// cached result keeps the size calculation and the allocation on the same count.
uint32_t UserInfoGetMaxUserNumber(uint32_t /*ignored*/) {
  if (S_u8UserCount == 0) {
    uint8_t count = 0;
    RawGetDefault(0, kDefaultClassUser, kDefaultUserCountParam, sizeof count, &count);
    S_u8UserCount = count < kMinUserCount ? kMinUserCount : count;
  }
  return S_u8UserCount;
}

// Returns the index, not the user ID. Names compare over all 16 bytes, so the caller must pad a
// short one with zeros. With check set, a matching but unusable record is passed over, and a later
// one of the same name can still answer.
uint32_t UserInfoSearchByName(uint8_t channel, const uint8_t name[kUserNameBytes], uint32_t check) {
  if (NullNameRefused(name)) return kUserNotFound;
  const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) return kUserNotFound;
  const uint8_t limit = SearchLimit();
  for (uint8_t i = 0; i < limit; ++i) {
    const UserRecord& record = G_sUserTable.records[i];
    if (std::memcmp(record.name, name, kUserNameBytes) != 0) continue;
    if (check == 0 || UsableForLogin(record, channel)) return i;
  }
  return kUserNotFound;
}

// Several records may share a name; the first that passes all tests wins. If index 2 is failing
// too often and index 5 passes, the answer is 5; if index 5 is disabled, it is 2 without a
// required privilege and not found with one.
uint32_t UserInfoSearchByNameAndPriv(uint8_t channel, const uint8_t name[kUserNameBytes], const uint8_t* required) {
  if (NullNameRefused(name)) return kUserNotFound;
  const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) return kUserNotFound;
  uint32_t fallback = kUserNotFound;
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) {
    const UserRecord& record = G_sUserTable.records[i];
    if (std::memcmp(record.name, name, kUserNameBytes) != 0) continue;
    const uint8_t access = UserEffectiveAccess(record, channel);
    if (UserFailingTooOften(record) || Privilege(access) == kPrivNone) {
      // This test comes before the disabled one, so a record that is both still becomes the
      // fallback. A later record of this kind replaces an earlier one.
      fallback = i;
      continue;
    }
    if ((access & kAccessUserDisabled) != 0) continue;
    if (UserIsPlatformIdentity() && !UserNistMode() && UserPasswordIsBlankOrBang(record.password)) continue;
    // A locked user's privilege reads as 0, so any required level above 0 rules the user out.
    if (required != nullptr && *required > Privilege(access)) continue;
    return i;
  }
  return required == nullptr ? fallback : kUserNotFound;
}

// On a CMM management port the answer is fixed and the index is not even checked. Elsewhere the
// disabled bit is stripped from the result, so callers have to learn that state from
// UserInfoGetEnableUserStatusAndNumber.
uint32_t UserInfoGetChannelAccess(uint8_t channel, uint8_t index) {
  if (RMCPIsCmmMgntPort(channel) == kRMCPPortYes) return kCmmPortAccess;
  const UserRecord* record = UserRecordAt(index);
  if (record == nullptr || UserFailingTooOften(*record) || NameIsNull(*record)) return 0;
  return UserEffectiveAccess(*record, channel) & static_cast<uint8_t>(~kAccessUserDisabled);
}

// Copies all 16 bytes without adding a terminator, so a full-length name arrives unterminated. On
// failure the buffer is left untouched.
uint32_t UserInfoGetUserName(uint8_t /*channel*/, uint8_t index, uint8_t out[kUserNameBytes]) {
  if (index >= G_sUserTable.userCount) return kUserNameUnavailable;
  const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) return kUserNameUnavailable;
  std::memcpy(out, G_sUserTable.records[index].name, kUserNameBytes);
  return kUserNameCopied;
}

uint32_t UserInfoGetUserPWD(uint8_t /*channel*/, uint8_t index, uint32_t size, uint8_t* out) {
  if (index >= G_sUserTable.userCount) return kUserPasswordUnavailable;
  const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) return kUserPasswordUnavailable;
  const UserRecord& record = G_sUserTable.records[index];
  const uint32_t stored = record.passwordSize <= kUserPasswordBytes ? record.passwordSize : kUserPasswordBytes;
  // A password that does not fit is refused, not cut short. With a size of 8 and 12 bytes stored,
  // bytes 8 to 11 are checked: if all are zero the first 8 are copied, otherwise the caller gets
  // kUserPasswordTooLong and an untouched buffer.
  for (uint32_t i = size; i < stored; ++i) {
    if (record.password[i] != 0) return kUserPasswordTooLong;
  }
  const uint32_t copied = size < kUserPasswordBytes ? size : kUserPasswordBytes;
  std::memcpy(out, record.password, copied);
  // A buffer larger than the stored field is zeroed to its end, so the caller finds no leftovers
  // behind the password.
  if (size > copied) std::memset(out + copied, 0, size - copied);
  return kUserPasswordCopied;
}

// Packs two answers into one value, the number of enabled users in the low bits and the asked
// user's status above it. Three enabled users and an enabled index give 43h; an index outside the
// table reports disabled.
uint32_t UserInfoGetEnableUserStatusAndNumber(uint8_t channel, uint8_t index) {
  const uint8_t limit = SearchLimit();
  uint32_t enabled = 0;
  for (uint8_t i = 0; i < limit; ++i) {
    if ((UserLoadAccess(G_sUserTable.records[i], channel) & kAccessUserDisabled) == 0) ++enabled;
  }
  if (RMCPIsCmmMgntPort(channel) == kRMCPPortYes) return enabled | kEnabledStatusDisabled;
  const UserRecord* record = UserRecordAt(index);
  const bool disabled = record == nullptr || (UserLoadAccess(*record, channel) & kAccessUserDisabled) != 0;
  return enabled | (disabled ? kEnabledStatusDisabled : kEnabledStatusEnabled);
}

uint32_t UserInfoGetFixUserNumber(uint8_t /*channel*/) { return 1; }

// Collects which kinds of login are open on the channel and stops early once all three bits are
// set. One usable named user plus a usable null name with a password gives 04h | 02h = 06h.
// Without the semaphore it reports none.
uint32_t UserInfoGetAnonymousLoginStatus(uint8_t channel) {
  const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) return 0;
  uint32_t bits = 0;
  for (uint8_t i = 0; i < G_sUserTable.userCount && bits != kLoginAllBits; ++i) {
    const UserRecord& record = G_sUserTable.records[i];
    const uint8_t access = UserEffectiveAccess(record, channel);
    if (UserFailingTooOften(record) || Privilege(access) == kPrivNone || (access & kAccessUserDisabled) != 0) {
      continue;
    }
    if (!NameIsNull(record)) {
      bits |= kLoginNonNullNames;
    } else {
      bits |= PasswordIsEmpty(record) ? kLoginAnonymous : kLoginNullNameWithPassword;
    }
  }
  return bits;
}

// Types 0 to 2 are bits of the first payload byte and 20h to 27h bits of the second, so type 22h
// is bit 2 there. The bit is returned as it stands, 0 or 1. An unknown user or channel is denied
// before the type is judged.
uint32_t UserInfoGetUserPayloadEnable(uint8_t channel, uint8_t index, uint8_t payloadType) {
  constexpr uint8_t kLastStandardType = 2;
  constexpr uint8_t kFirstOemType = 0x20;
  constexpr uint8_t kLastOemType = 0x27;
  if (payloadType <= 1 && RMCPIsCmmMgntPort(channel) == kRMCPPortYes) return kPayloadAllowed;
  const UserRecord* record = UserRecordAt(index);
  if (record == nullptr || channel >= kUserChannelCount) return kPayloadDenied;
  if (payloadType <= kLastStandardType) return (record->payloadAccess[channel][0] >> payloadType) & 1u;
  if (payloadType >= kFirstOemType && payloadType <= kLastOemType) {
    return (record->payloadAccess[channel][1] >> (payloadType - kFirstOemType)) & 1u;
  }
  return kPayloadTypeUndefined;
}

// Index 0 to 12 stands for the IDs 1 to 13, whatever the size of the table.
uint32_t UserInfoIsValidUserID(uint8_t index) { return index < kReportedUserIds ? kUserIdInRange : kUserIdOutOfRange; }

uint32_t UserInfoGetPasswordMAXLen(uint8_t index) {
  char key[kKeyBufferBytes];
  PasswordSizeKey(index, key);
  uint8_t is16 = 0;
  // Without a stored key the longer limit applies.
  if (yvo_config_get_bool(key, &is16) == 0) return kUserPasswordBytes;
  return is16 != 0 ? kUserPasswordBytesShort : kUserPasswordBytes;
}

// Any size other than the short one is stored as 0 and reads back as the long limit.
uint32_t UserInfoSetPasswordMAXLen(uint8_t index, uint32_t size) {
  char key[kKeyBufferBytes];
  PasswordSizeKey(index, key);
  return static_cast<uint32_t>(yvo_config_set_bool(key, size == kUserPasswordBytesShort ? 1 : 0, 1));
}

// Reserves one byte per user more than UserInfoInit will ask for.
uint32_t UserInfoCalcMemSize(uint8_t memoryId) {
  S_u8UserMemoryId = memoryId;
  return RoundUp4(UserInfoGetMaxUserNumber(0) * (static_cast<uint32_t>(sizeof(UserRecord)) + 1));
}

uint32_t UserInfo_YVOInit(void) {
  RegisterYVOEventHandler("event_user_change", EventUserInfoChangeCfg, &G_u16UserInfoEventID);
  return kUserInfoOk;
}

uint32_t UserInfoInit(void) {
  G_sUserTable.userCount = static_cast<uint8_t>(UserInfoGetMaxUserNumber(0));
  // Until the pointer is set again below, UserRecordAt answers null for every index.
  G_sUserTable.records = nullptr;
  if (_lx_SemaphoreCreate(&G_sUserTable.semaphore, "utable", 1) != kLxSuccess) return kUserInfoFailed;
  void* memory = MemAlloc(S_u8UserMemoryId, G_sUserTable.userCount * static_cast<uint32_t>(sizeof(UserRecord)));
  if (memory == nullptr) return kUserInfoFailed;
  // The block is zero-filled; the records (with their atomic members) begin their lives here.
  auto* records = static_cast<UserRecord*>(memory);
  // This must come before the timers are created, because constructing a record afterwards would
  // wipe the timers inside it.
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) new (&records[i]) UserRecord{};
  G_sUserTable.records = records;
  UserInfoInitUserTable(0);
  if (!CreateUnlockTimers()) return kUserInfoFailed;
  // The result is ignored, since falling back to the default policy does not count as a failed
  // start.
  UserAccountLockoutInit(0);
  RegisterChannelDataAccessHandler(kDaSetUserAccess, &S_sUserAccessNode);
  return UserInfo_YVOInit();
}
