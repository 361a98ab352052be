// Helpers the user module's files share: the platform switches, the record lookup and the effective access
// byte (the stored byte with the lockout applied).
#pragma once

#include <cstdint>

#include "user/user_info.h"

// Under the platform-identity switch only the first nine user IDs exist for searching and counting.
inline constexpr uint8_t kIdentityUserLimit = 9;
// User IDs that the App user commands report (1-13); the table holds more.
inline constexpr uint8_t kReportedUserIds = 13;

bool UserIsPlatformIdentity();
bool UserNistMode();
// The record of an index, null outside the table.
UserRecord* UserRecordAt(uint8_t index);
// The account store's failure test, given a terminated copy of the record's name.
bool UserFailingTooOften(const UserRecord& record);
// The stored access byte of the channel (0 for a channel ID outside the table), its privilege nibble
// cleared while the user is locked on the channel's medium.
uint8_t UserEffectiveAccess(const UserRecord& record, uint8_t channel);
// Writers and lock-free readers of the access bytes meet here.
uint8_t UserLoadAccess(const UserRecord& record, uint8_t channel);
void UserStoreAccess(UserRecord& record, uint8_t channel, uint8_t value);
// A password the platform-identity switch refuses: empty, or the one-character text "!".
bool UserPasswordIsBlankOrBang(const uint8_t* password);
