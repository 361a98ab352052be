// The user table: for each user ID its name, a copy of its password, one access byte per channel, its payload
// access and its lockout state; the queries that every login and authorisation path reads it through, and the
// records of the user data-access codes 201h-205h.
#pragma once

#include <cstdint>

#include "ipmistack/command.h"
#include "ipmistack/os.h"
#include "ipmistack/user.h"
#include "user/user_lockout.h"

inline constexpr uint32_t kUserNameBytes = 16;
inline constexpr uint32_t kUserPasswordBytes = 20;
inline constexpr uint32_t kUserPasswordBytesShort = 16;
inline constexpr uint32_t kUserChannelCount = 16;
inline constexpr uint8_t kUserNotFound = 0xFF;
inline constexpr uint8_t kUserIdReserved = 14;  // user ID readable only on the channels that allow it

// Access byte (one per channel ID).
inline constexpr uint8_t kAccessPrivilegeMask = 0x0F;
inline constexpr uint8_t kAccessIpmiMessaging = 0x10;
inline constexpr uint8_t kAccessLinkAuth = 0x20;
inline constexpr uint8_t kAccessCallbackOnly = 0x40;
inline constexpr uint8_t kAccessUserDisabled = 0x80;
inline constexpr uint8_t kAccessFlagBits = 0x70;
// Privilege limits as the table holds them: those of command.h, then OEM; IPMI's 0Fh "no access" is held as 0.
inline constexpr uint8_t kPrivOem = 5;
inline constexpr uint8_t kPrivNoAccess = 0x0F;
// Bit 7 of payload byte 0 of channel ID 0: the change marker, masked out of every report.
inline constexpr uint8_t kPayloadChangeMarker = 0x80;

struct UserRecord {
  uint8_t name[kUserNameBytes];  // NUL-padded, may use all 16 bytes; "!" first = account gone
  uint8_t passwordSize;          // 16 or 20
  uint8_t password[kUserPasswordBytes];
  uint8_t access[kUserChannelCount];
  uint8_t payloadAccess[kUserChannelCount][2];  // standard types, OEM types 20h+
  UserLockoutState lanLockout;
  UserLockoutState serialLockout;
};

struct UserTable {
  LxSemaphore semaphore;  // "utable"
  uint8_t userCount;
  UserRecord* records;
};

extern UserTable G_sUserTable;
extern uint16_t G_u16UserInfoEventID;

// Results of the queries. Each keeps the numbers its callers have always read, so 0 and 1 mean different things
// in different groups: compare with the names.
// UserInfoGetUserName:
inline constexpr uint32_t kUserNameCopied = 0;
inline constexpr uint32_t kUserNameUnavailable = 1;  // bad index or lock failure
// UserInfoGetUserPWD:
inline constexpr uint32_t kUserPasswordCopied = 0;
inline constexpr uint32_t kUserPasswordTooLong = 2;      // the stored password does not fit the size asked for
inline constexpr uint32_t kUserPasswordUnavailable = 3;  // bad index or lock failure
// UserInfoTestUserPWD:
inline constexpr uint32_t kUserPasswordMatches = 0;
inline constexpr uint32_t kUserPasswordDiffers = 1;  // or a code could not be computed
// UserInfoGetUserPayloadEnable:
inline constexpr uint32_t kPayloadDenied = 0;
inline constexpr uint32_t kPayloadAllowed = 1;
inline constexpr uint32_t kPayloadTypeUndefined = 0xFF;
// UserInfoIsValidUserID:
inline constexpr uint32_t kUserIdOutOfRange = 0;
inline constexpr uint32_t kUserIdInRange = 1;
// UserInfoSetUserPayloadAccess, UserInfoGetUserPayloadAccess:
inline constexpr uint32_t kUserAccessDone = 0;
inline constexpr uint32_t kUserAccessRefused = 1;
inline constexpr uint32_t kUserAccessBusy = 2;
inline constexpr uint32_t kUserAccessStorageFailed = 3;  // set only

// Queries (index = user ID - 1; channel = channel ID).
uint32_t UserInfoSearchByName(uint8_t channel, const uint8_t name[kUserNameBytes], uint32_t check);
uint32_t UserInfoSearchByNameAndPriv(uint8_t channel, const uint8_t name[kUserNameBytes], const uint8_t* required);
uint32_t UserInfoGetChannelAccess(uint8_t channel, uint8_t index);
uint32_t UserInfoGetUserName(uint8_t channel, uint8_t index, uint8_t out[kUserNameBytes]);
uint32_t UserInfoGetUserPWD(uint8_t channel, uint8_t index, uint32_t size, uint8_t* out);
uint32_t UserInfoGetMaxUserNumber(uint32_t ignored);
uint32_t UserInfoGetEnableUserStatusAndNumber(uint8_t channel, uint8_t index);
uint32_t UserInfoGetFixUserNumber(uint8_t channel);
uint32_t UserInfoGetAnonymousLoginStatus(uint8_t channel);
// kPayloadTypeUndefined for a payload type outside the defined ones.
uint32_t UserInfoGetUserPayloadEnable(uint8_t channel, uint8_t index, uint8_t payloadType);
uint32_t UserInfoIsValidUserID(uint8_t index);
uint32_t UserInfoGetPasswordMAXLen(uint8_t index);
uint32_t UserInfoSetPasswordMAXLen(uint8_t index, uint32_t size);
uint32_t UserInfo_YVOInit(void);

// Records of the data-access codes. Set and get user access go by value; name and password by pointer.
struct SetUserAccessRequest {  // 201h
  uint8_t channelId;
  uint8_t flags;  // bit 7 change the flag bits; bits 6:4 callback only, link authentication, IPMI messaging
  uint8_t userId;
  uint8_t privilege;  // 1-4, or 0Fh no access
  uint8_t sessionLimit;
};
struct GetUserAccessRequest {  // 202h
  uint8_t spare;
  uint8_t userId;
};
struct GetUserAccessResponse {
  uint8_t completionCode;
  uint8_t maxUserIds;
  uint8_t enabledStatus;
  uint8_t fixedNameCount;
  uint8_t access;
};
// The name area of Set User Name: the request's 16 bytes, and room for the cut name and its NUL on return.
struct UserNameBuffer {
  uint8_t bytes[kUserNameBytes + 1];
};
struct SetUserNameRequest {  // 203h
  uint8_t userId;
  uint8_t spare[3];
  UserNameBuffer* name;
};
struct GetUserNameRequest {  // 204h
  uint8_t userId;
  uint8_t spare[3];
  uint8_t* name;  // 16-byte response area, zeroed by the caller
};
inline constexpr uint8_t kPasswordOpDisable = 0;
inline constexpr uint8_t kPasswordOpEnable = 1;
inline constexpr uint8_t kPasswordOpSet = 2;
inline constexpr uint8_t kPasswordOpTest = 3;
struct SetUserPasswordRequest {  // 205h
  uint8_t userId;
  uint8_t operation;
  uint8_t size;  // 16 or 20
  uint8_t spare;
  uint8_t* password;  // size bytes (the cut password is written back); null for enable and disable
};

// Completion codes of the user codes.
inline constexpr uint8_t kCcUserOk = 0x00;
inline constexpr uint8_t kCcPasswordMismatch = 0x80;
inline constexpr uint8_t kCcWrongPasswordSize = 0x81;
inline constexpr uint8_t kCcUserBusy = 0xC0;
inline constexpr uint8_t kCcUserInvalidField = 0xCC;
inline constexpr uint8_t kCcUserRefused = 0xD5;
inline constexpr uint8_t kCcUserStorage = 0xFF;

// The class-200h data-access handler; who is a channel handle for 201h, 203h and 205h, a channel ID for
// 202h and 204h. 0 handled (completion code in out[0]), 7 not handled or refused, 8 table lock not got.
uint32_t UserInfoAccessHandleFunction(uint8_t who, uint16_t code, void* in, void* out, uint32_t wait);
uint32_t UserInfoSetUserAccess(uint8_t channel, const SetUserAccessRequest* request, uint8_t* out);
uint32_t UserInfoSetUserName(uint8_t userId, const uint8_t name[kUserNameBytes], uint8_t* out);
uint32_t UserInfoSetUserPassword(uint8_t channel, const SetUserPasswordRequest* request, uint8_t* out);
// Whether the reserved user (ID 14) may be read or changed through the channel.
inline constexpr uint32_t kReservedUserRefused = 0;
inline constexpr uint32_t kReservedUserAllowed = 1;
uint32_t UserInfoIsReservedUserAllowed(uint8_t channel);
// Whether the password matches the stored one.
uint32_t UserInfoTestUserPWD(uint8_t index, uint32_t size, const uint8_t* password);
// Payload access for the payload manager.
uint32_t UserInfoSetUserPayloadAccess(uint8_t channel, uint8_t index, uint32_t enable, uint8_t standardBits,
                                      uint8_t oemBits);
uint32_t UserInfoGetUserPayloadAccess(uint8_t channel, uint8_t index, uint8_t* standardBits, uint8_t* oemBits);
inline constexpr uint32_t kSessionUserReportBytes = 192;
void GetSessionUserInfo(uint8_t handle, uint8_t report[kSessionUserReportBytes]);
// The "event_user_change" handler; data is the changed account (UserAccountRecord).
void EventUserInfoChangeCfg(uint16_t eventIndex, uint32_t argument, uint16_t value, void* data);
void UserInfoDebugLog(uint32_t ignored, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Persistence.
void UserInfoLoadUserConfig(uint8_t index, UserRecord* record, uint32_t useDefaults);
void UserInfoInitUserTable(uint32_t ignored);
// Loads every record from the defaults (the table only; the caller writes the stored records): kUserInfoOk, or
// kUserInfoFailed when the table lock cannot be had.
uint32_t UserInfoResetToDefault(void);
extern uint8_t G_u8PSUserInfoID;
extern uint8_t G_u8UserEncryptIVKeyID;
