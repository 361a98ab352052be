// The table's queries: name searches over 16 raw bytes, password copies cut to the caller's size, and the
// access that the null-name user and disabled users obtain.
#include <cstring>

#include "user_fixture.h"

namespace {

// The two names differ only in the last byte, and the longer one fills all 16 bytes without a
// terminator. A comparison that stopped at 15 bytes would confuse users 3 and 4.
class UserTableTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    PutAccount(3, "sixteen-chars-ab", "pw", kSmRoleAdministrator);
    PutAccount(4, "sixteen-chars-a", "pw", kSmRoleAdministrator);
  }
};

TEST_F(UserTableTest, NamesMatchOnAllSixteenBytes) {
  const uint8_t full[kUserNameBytes] = {'s', 'i', 'x', 't', 'e', 'e', 'n', '-', 'c', 'h', 'a', 'r', 's', '-', 'a', 'b'};
  uint8_t shorter[kUserNameBytes] = {};
  std::memcpy(shorter, "sixteen-chars-a", 15);
  // Results are table indexes, so user 3 is found as 2. The last argument chooses whether the
  // user's access is checked as well.
  EXPECT_EQ(UserInfoSearchByName(kLanChannel, full, 0), 2u);
  EXPECT_EQ(UserInfoSearchByName(kLanChannel, shorter, 1), 3u);
  EXPECT_EQ(UserInfoSearchByNameAndPriv(kLanChannel, full, nullptr), 2u);
  // The accounts are administrators, one level below OEM, so asking for OEM finds nobody. A null
  // pointer asks for no particular level.
  const uint8_t tooHigh = kPrivOem;
  EXPECT_EQ(UserInfoSearchByNameAndPriv(kLanChannel, full, &tooHigh), kUserNotFound);
}

TEST_F(UserTableTest, CheckedSearchSkipsDisabledUsersAndThoseWithoutMessaging) {
  uint8_t name[kUserNameBytes] = {};
  std::memcpy(name, "sixteen-chars-a", 15);
  Record(4).access[kLanChannel] &= static_cast<uint8_t>(~kAccessIpmiMessaging);
  EXPECT_EQ(UserInfoSearchByName(kLanChannel, name, 1), kUserNotFound);
  EXPECT_EQ(UserInfoSearchByName(kLanChannel, name, 0), 3u);
  // Messaging is given back so that the disabled flag alone explains the failed searches below.
  Record(4).access[kLanChannel] |= kAccessIpmiMessaging | kAccessUserDisabled;
  EXPECT_EQ(UserInfoSearchByName(kLanChannel, name, 1), kUserNotFound);
  EXPECT_EQ(UserInfoSearchByNameAndPriv(kLanChannel, name, nullptr), kUserNotFound);
}

// Here size is the room the caller claims to have, and result is the expected return code.
struct PasswordCase {
  const char* stored;
  uint32_t size;
  uint32_t result;
};

TEST_F(UserTableTest, PasswordCopyFitsTheCallersSize) {
  // A 16-character password fits 16 bytes exactly, without a terminator; one of 20 characters is
  // refused rather than cut short.
  const PasswordCase cases[] = {
      {"short", 16, kUserPasswordCopied},
      {"short", 20, kUserPasswordCopied},
      {"exactly-16-chars", 16, kUserPasswordCopied},
      {"twenty-characters-xy", 16, kUserPasswordTooLong},
  };
  for (const PasswordCase& c : cases) {
    PutAccount(6, "carol", c.stored, kSmRoleUser);
    uint8_t out[24];
    // The 0xAA fill tells zero padding from bytes that were not written. The buffer is larger than
    // the biggest size, 20, so out[c.size] is within it.
    std::memset(out, 0xAA, sizeof out);
    // Index 5 is user ID 6, stored just above.
    EXPECT_EQ(UserInfoGetUserPWD(0, 5, c.size, out), c.result) << c.stored;
    if (c.result == kUserPasswordCopied) {
      EXPECT_EQ(std::memcmp(out, c.stored, std::strlen(c.stored)), 0);
      for (uint32_t i = std::strlen(c.stored); i < c.size; ++i) EXPECT_EQ(out[i], 0) << i;
    }
    EXPECT_EQ(out[c.size], 0xAA) << "wrote past the size";
  }
  uint8_t out[20];
  // The index equal to userCount is the first one past the table.
  EXPECT_EQ(UserInfoGetUserPWD(0, G_sUserTable.userCount, sizeof out, out), kUserPasswordUnavailable);
}

TEST_F(UserTableTest, NullNameAndOutOfRangeUsersGetNoAccess) {
  // User 1 has a null name. Even with messaging and administrator written into its record, its
  // channel access must read as 0.
  Record(1).access[kLanChannel] = kAccessIpmiMessaging | kPrivAdministrator;
  EXPECT_EQ(UserInfoGetChannelAccess(kLanChannel, 0), 0u);
  EXPECT_EQ(UserInfoGetChannelAccess(kLanChannel, G_sUserTable.userCount), 0u);
  // Channels are numbered from 0, so kChannelCount is the first invalid one.
  EXPECT_EQ(UserInfoGetChannelAccess(kChannelCount, 2), 0u);
  EXPECT_EQ(UserInfoIsValidUserID(12), kUserIdInRange);
  EXPECT_EQ(UserInfoIsValidUserID(13), kUserIdOutOfRange);
  EXPECT_EQ(UserInfoGetUserPayloadEnable(kLanChannel, 2, 0x30), kPayloadTypeUndefined);
}

TEST_F(UserTableTest, AnonymousLoginStatusReflectsUsableUsers) {
  // Bit 2 reports users with a name, which the two accounts from SetUp provide. Bit 0 reports
  // anonymous login and is expected once user 1 has messaging and a privilege.
  EXPECT_NE(UserInfoGetAnonymousLoginStatus(kLanChannel) & 0x04, 0u);
  Record(1).access[kLanChannel] = kAccessIpmiMessaging | kPrivUser;
  EXPECT_NE(UserInfoGetAnonymousLoginStatus(kLanChannel) & 0x01, 0u);
}

}  // namespace
