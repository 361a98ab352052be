// The user data-access codes against the board's account store: what reaches the store, what the table
// keeps, and the codes answered for refused requests.
#include <cstring>

#include "channel/data_access.h"
#include "services/security_manager.h"
#include "user_fixture.h"

namespace {

constexpr uint8_t kUser = 5;

class UserAccessTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    UserInfoSetPasswordMAXLen(kUser - 1, 20);  // the size flag is a setting, kept between tests
    PutAccount(kUser, "alice", "wonderland", kSmRoleAdministrator);
  }
  static uint8_t Password(uint8_t userId, uint8_t operation, const char* text, uint8_t size = 20) {
    uint8_t bytes[20] = {};
    if (text != nullptr) std::memcpy(bytes, text, std::strlen(text));
    SetUserPasswordRequest request{userId, operation, size, 0, text != nullptr ? bytes : nullptr};
    uint8_t cc = 0xEE;
    EXPECT_EQ(Access(kDaSetUserPassword, &request, &cc), kDataAccessHandled);
    return cc;
  }
  static uint8_t Name(uint8_t userId, const char* text) {
    UserNameBuffer name{};
    std::memcpy(name.bytes, text, std::min<size_t>(std::strlen(text), kUserNameBytes));
    SetUserNameRequest request{userId, {}, &name};
    uint8_t cc = 0xEE;
    EXPECT_EQ(Access(kDaSetUserName, &request, &cc), kDataAccessHandled);
    return cc;
  }
};

TEST_F(UserAccessTest, PasswordTestMatchesOnlyTheStoredPasswordOfTheRightSize) {
  EXPECT_EQ(Password(kUser, kPasswordOpTest, "wonderland"), kCcUserOk);
  EXPECT_EQ(Password(kUser, kPasswordOpTest, "wonderlanD"), kCcPasswordMismatch);
  EXPECT_EQ(Password(kUser, kPasswordOpTest, "wonderland", 16), kCcWrongPasswordSize);
  EXPECT_EQ(Password(kUser, kPasswordOpTest, ""), kCcPasswordMismatch);
}

TEST_F(UserAccessTest, SetPasswordReachesTheStoreAndTheTable) {
  ASSERT_EQ(Password(kUser, kPasswordOpSet, "looking-glass", 16), kCcUserOk);
  EXPECT_EQ(Password(kUser, kPasswordOpTest, "looking-glass", 16), kCcUserOk);
  EXPECT_EQ(UserInfoGetPasswordMAXLen(kUser - 1), 16u);
  uint8_t copy[20] = {};
  ASSERT_EQ(UserInfoGetUserPWD(0, kUser - 1, sizeof copy, copy), kUserPasswordCopied);
  EXPECT_EQ(std::memcmp(copy, "looking-glass", 13), 0);
  Reload();
  EXPECT_EQ(Password(kUser, kPasswordOpTest, "looking-glass", 16), kCcUserOk);
}

TEST_F(UserAccessTest, RefusedPasswordLeavesTableAndSizeFlagAlone) {
  // The size flag is written before the store is asked: a refusal of either size must put it back.
  for (const uint8_t size : {20, 16}) {
    ASSERT_EQ(Password(kUser, kPasswordOpSet, "tab\there", size), kCcUserRefused) << int{size};
    EXPECT_EQ(Password(kUser, kPasswordOpTest, "wonderland"), kCcUserOk) << int{size};
    EXPECT_EQ(UserInfoGetPasswordMAXLen(kUser - 1), 20u) << int{size};
  }
  Reload();
  EXPECT_EQ(Password(kUser, kPasswordOpTest, "wonderland"), kCcUserOk);
}

TEST_F(UserAccessTest, EmptyPasswordIsStoredAsEmpty) {
  ASSERT_EQ(Password(kUser, kPasswordOpSet, ""), kCcUserOk);
  EXPECT_EQ(Password(kUser, kPasswordOpTest, ""), kCcUserOk);
  const auto account = security::Find(kUser);
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->password[0], 0);
}

TEST_F(UserAccessTest, RequestsForUsersOutsideTheTableChangeNothing) {
  const uint8_t beyond = static_cast<uint8_t>(G_sUserTable.userCount + 1);
  EXPECT_EQ(Name(beyond, "mallory"), kCcUserInvalidField);
  EXPECT_FALSE(security::Find(beyond).has_value());
  EXPECT_EQ(Password(beyond, kPasswordOpSet, "x"), kCcUserInvalidField);
  EXPECT_EQ(Password(beyond, kPasswordOpEnable, nullptr), kCcUserInvalidField);
  EXPECT_FALSE(security::Find(beyond).has_value());
  EXPECT_EQ(Name(1, "anonymous"), kCcUserInvalidField);
  EXPECT_EQ(Name(kUserIdReserved, "reserved"), kCcUserInvalidField);
}

TEST_F(UserAccessTest, NameIsCutToSixteenAndUsedAsTerminatedText) {
  ASSERT_EQ(Name(kUser, "abcdefghijklmnopqrst"), kCcUserOk);
  EXPECT_EQ(std::memcmp(Record(kUser).name, "abcdefghijklmnop", 16), 0);
  const auto account = security::Find(kUser);
  ASSERT_TRUE(account.has_value());
  EXPECT_STREQ(account->name, "abcdefghijklmnop");
  EXPECT_EQ(std::memcmp(account->password, "wonderland", 11), 0);
  uint8_t name[16] = {};
  GetUserNameRequest get{kUser, {}, name};
  uint8_t cc = 0xEE;
  Access(kDaGetUserName, &get, &cc, kLanChannel);
  EXPECT_EQ(cc, kCcUserOk);
  EXPECT_EQ(std::memcmp(name, "abcdefghijklmnop", 16), 0);
}

TEST_F(UserAccessTest, DisableSetsTheDisabledBitEverywhereAndSurvivesAReload) {
  ASSERT_EQ(Password(kUser, kPasswordOpDisable, nullptr), kCcUserOk);
  for (uint8_t c = 0; c < kUserChannelCount; ++c) EXPECT_NE(Record(kUser).access[c] & kAccessUserDisabled, 0) << int(c);
  Reload();
  EXPECT_NE(Record(kUser).access[kLanChannel] & kAccessUserDisabled, 0);
  ASSERT_EQ(Password(kUser, kPasswordOpEnable, nullptr), kCcUserOk);
  EXPECT_EQ(Record(kUser).access[kLanChannel] & kAccessUserDisabled, 0);
}

TEST_F(UserAccessTest, SetUserAccessSharesThePrivilegeAndKeepsOtherChannelsFlags) {
  PutAccount(kUser, "alice", "wonderland", kSmRoleUser);
  SetUserAccessRequest request{kLanChannel, 0x80 | kAccessIpmiMessaging, kUser, kPrivOperator, 0};
  uint8_t cc = 0xEE;
  ASSERT_EQ(Access(kDaSetUserAccess, &request, &cc), kDataAccessHandled);
  ASSERT_EQ(cc, kCcUserOk);
  EXPECT_EQ(Record(kUser).access[kLanChannel], kAccessIpmiMessaging | kPrivOperator);
  EXPECT_EQ(Record(kUser).access[kSerialChannel], kAccessIpmiMessaging | kAccessLinkAuth | kPrivOperator);
  // Operator is stored as role 2, which the default fill must not read back as administrator.
  const auto account = security::Find(kUser);
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->roles, 0x80000002u);
  EXPECT_EQ(account->rolePrivilege, 0);
  const uint8_t invalid[] = {0, 5, 6};
  for (uint8_t privilege : invalid) {
    request.privilege = privilege;
    Access(kDaSetUserAccess, &request, &cc);
    EXPECT_EQ(cc, kCcUserInvalidField) << int(privilege);
  }
  GetUserAccessRequest get{0, kUser};
  GetUserAccessResponse response{};
  Access(kDaGetUserAccess, &get, &response, kLanChannel);
  EXPECT_EQ(response.completionCode, kCcUserOk);
  EXPECT_EQ(response.maxUserIds, 13);
  EXPECT_EQ(response.access, kAccessIpmiMessaging | kPrivOperator);
}

TEST_F(UserAccessTest, UserChangeEventForARemovedAccountDisablesTheUser) {
  UserAccountRecord gone{};
  gone.userId = 10;  // the store holds no account for it
  EventUserInfoChangeCfg(G_u16UserInfoEventID, 0, sizeof gone, &gone);
  EXPECT_EQ(Record(10).name[0], '!');
  for (uint8_t c = 0; c < kUserChannelCount; ++c) EXPECT_NE(Record(10).access[c] & kAccessUserDisabled, 0) << int(c);

  UserAccountRecord renamed = *security::Find(kUser);
  std::strcpy(renamed.name, "carol");
  EventUserInfoChangeCfg(G_u16UserInfoEventID, 0, 16, &renamed);  // too short to be an account: ignored
  EXPECT_EQ(std::memcmp(Record(kUser).name, "alice", 6), 0);
}

}  // namespace
