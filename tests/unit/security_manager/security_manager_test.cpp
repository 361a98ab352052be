// The board's security manager: the first administrator, accounts sealed on disk and read back, and the
// codes it computes, checked against values computed apart from it.
#include "services/security_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/config_framework.h"
#include "support/os_layer.h"

namespace {

// Drives the security manager through a scratch folder: before a fixture test runs, SetUp empties
// the folder and clears the password variable; the test then opens the manager, stores or looks up
// accounts, and TearDown closes it. Looking at the files directly shows what the manager wrote,
// while a second Open shows what it can read back. The published HMAC vectors need neither folder
// nor account and run outside the fixture.
const std::string kFolder = "/state/security-test";

// Writes the high half of each byte first and keeps leading zeros, so 0Bh becomes "0b" and n bytes
// give 2n characters.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

// Reads in binary so that sealed bytes arrive unchanged; a file that cannot be opened reads as an
// empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SecurityManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An existing folder would bring back the accounts of the test before, and no first
    // administrator would be made.
    std::system(("rm -rf " + kFolder + " && mkdir -p " + kFolder).c_str());
    // The environment belongs to the process, so a value set by one test outlives it; left in
    // place, it would hide the random-password path.
    unsetenv(security::kAdminPasswordVariable);
  }
  void TearDown() override { security::Close(); }
  // The name and password must fit the record's arrays, as strcpy does not check. A failed ASSERT
  // here returns from Store only; the calling test is marked failed but runs on.
  static void Store(uint8_t userId, const char* name, const char* password) {
    UserAccountRecord account{};
    account.userId = userId;
    std::strcpy(account.name, name);
    std::strcpy(account.password, password);
    account.enabled = 1;
    ASSERT_EQ(sm_setUserPW_sData(&account, nullptr), kSmOk);
  }
};

TEST_F(SecurityManagerTest, FirstAdministratorTakesThePasswordFromTheEnvironment) {
  // The variable has to be set before Open, because opening an empty folder is what creates the
  // administrator.
  setenv(security::kAdminPasswordVariable, "from-env", 1);
  ASSERT_TRUE(security::Open(kFolder));
  const auto admin = security::Find(security::kAdminUserId);
  ASSERT_TRUE(admin.has_value());
  EXPECT_STREQ(admin->name, "admin");
  EXPECT_STREQ(admin->password, "from-env");
  EXPECT_EQ(admin->enabled, 1);
  EXPECT_NE(admin->roles & kSmRoleAdministrator, 0u);
  struct stat info {};
  // A nonzero result from stat means the file is absent: a password given from outside is not
  // written out.
  EXPECT_NE(stat((kFolder + "/admin-password").c_str(), &info), 0);
}

TEST_F(SecurityManagerTest, FirstAdministratorWithoutEnvironmentGetsARandomPasswordInAPrivateFile) {
  ASSERT_TRUE(security::Open(kFolder));
  const std::string path = kFolder + "/admin-password";
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // st_mode also carries the file type, so the mask leaves the permission bits alone; 0600 is read
  // and write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string password = FileText(path);
  EXPECT_GE(password.size(), 12u);
  // The whole file is compared, so it must hold the bare password; a trailing newline would fail
  // here.
  EXPECT_STREQ(security::Find(security::kAdminUserId)->password, password.c_str());
  ASSERT_EQ(stat((kFolder + "/account-key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SecurityManagerTest, AccountsAreSealedOnDiskAndSurviveAReopen) {
  ASSERT_TRUE(security::Open(kFolder));
  Store(5, "erin", "very-secret-phrase");
  security::Close();
  EXPECT_EQ(FileText(kFolder + "/accounts.db").find("very-secret-phrase"), std::string::npos);
  // The account is looked up after a Close and a second Open, so the record has to come back
  // through the folder.
  ASSERT_TRUE(security::Open(kFolder));
  UserAccountRecord account{};
  account.userId = 5;
  ASSERT_EQ(sm_getUserByIDPW(&account), kSmOk);
  EXPECT_STREQ(account.password, "very-secret-phrase");
  UserAccountRecord byName{};
  std::strcpy(byName.name, "erin");
  EXPECT_EQ(sm_getUserByNamePW(&byName), kSmOk);
  EXPECT_EQ(byName.userId, 5);
  // The record still carries ID 5 from the lookup before, so this also shows that the search goes
  // by name and ignores an ID already filled in.
  std::strcpy(byName.name, "nobody");
  EXPECT_EQ(sm_getUserByNamePW(&byName), kSmNoSuchName);
}

TEST_F(SecurityManagerTest, UnusedIdsReadAsEmptyAccounts) {
  ASSERT_TRUE(security::Open(kFolder));
  UserAccountRecord account{};
  // Filling the name first makes an untouched record visible: the read has to overwrite the x's to
  // pass.
  std::memset(account.name, 'x', sizeof account.name);
  account.userId = 11;
  ASSERT_EQ(sm_getUserByID(&account), kSmOk);
  EXPECT_EQ(account.name[0], 0);
  EXPECT_EQ(account.userId, 11);
  EXPECT_EQ(sm_chkUserHashPWStatus(11), 0);
  EXPECT_EQ(sm_chkUserHashPWStatus(security::kAdminUserId), 1);
}

TEST_F(SecurityManagerTest, PasswordRulesApplyUnlessTheWriteSkipsThem) {
  ASSERT_TRUE(security::Open(kFolder));
  UserAccountRecord account{};
  account.userId = 6;
  // The string is 21 characters long and is refused.
  std::strcpy(account.password, "twenty-one-characters");
  EXPECT_EQ(sm_setUserPW_sData(&account, nullptr), kSmPasswordRefused);
  // A lone newline is accepted, and the account then reads back with an empty password rather than
  // with the newline.
  std::strcpy(account.password, "\n");
  EXPECT_EQ(sm_setUserPW_sData(&account, nullptr), kSmOk);
  EXPECT_EQ(security::Find(6)->password[0], 0);
}

TEST_F(SecurityManagerTest, CodesMatchIndependentlyComputedValues) {
  ASSERT_TRUE(security::Open(kFolder));
  Store(7, "frank", "secret");
  uint8_t data[10];
  for (uint8_t i = 0; i < sizeof data; ++i) data[i] = i;
  uint16_t length = sizeof data;
  uint8_t userId = 7;
  uint8_t out[32] = {};
  // Any value but kSmAuthFailed counts as success here, unlike the HMAC calls below, which return
  // 0. The same ten bytes are coded with 16 and then 20 as the size argument, and the digests must
  // differ.
  ASSERT_NE(sm_getauth(kSmAuthMD5, 0, &userId, 16, data, &length, out, 1), kSmAuthFailed);
  EXPECT_EQ(Hex(out, 16), "972dc3503e8a781931807d2fc1f00b12");
  ASSERT_NE(sm_getauth(kSmAuthMD5, 0, &userId, 20, data, &length, out, 1), kSmAuthFailed);
  EXPECT_EQ(Hex(out, 16), "819e61a374308d839ceb1320ac1b5612");
  ASSERT_NE(sm_getauth(kSmAuthNone, 0, &userId, 16, data, &length, out, 0), kSmAuthFailed);
  // The password comes back as it is, 6 characters and 10 zero bytes. memcmp checks the padding
  // too, which matters because out still held a digest before the call.
  EXPECT_EQ(std::memcmp(out, "secret\0\0\0\0\0\0\0\0\0\0", 16), 0);

  const uint8_t text[] = {'I', 'P', 'M', 'I'};
  // The length variable still holds 10 from the earlier data and must be set to the 4 bytes of
  // this text.
  length = sizeof text;
  ASSERT_EQ(sm_getRAKPauth(kSmHmacSha256, kSmKeyIsUserId, &userId, 20, text, &length, out, 0), 0);
  EXPECT_EQ(Hex(out, 32), "aa3a7b318d7b05bf67b5ef8ba60382e7806e7356397b7454bd1ae899b686ca7e");
  uint8_t key[20];
  std::memset(key, 0x0b, sizeof key);
  const char hiThere[] = "Hi There";
  // The length is 8 and not sizeof, which would add the terminator to the message and change the
  // code.
  ASSERT_EQ(hmac_SHA1(reinterpret_cast<const uint8_t*>(hiThere), 8, key, sizeof key, out), 0);
  EXPECT_EQ(Hex(out, 20), "b617318655057264e28bc0b6fb378c8ef146be00");
  // An algorithm number that is not supported must give a nonzero result.
  EXPECT_NE(sm_getRAKPauth(9, kSmKeyIsKey, key, sizeof key, text, &length, out, 0), 0);
}

// Published HMAC vectors (RFC 2202, RFC 4231): an empty key, a short one and one longer than the digest's
// block, each digest in turn, and each twice so that a code does not depend on the one computed before it.
TEST(SecurityManagerHmac, CodesMatchPublishedVectors) {
  using HmacFn = int (*)(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint8_t*);
  // Key and data are strings so that their lengths travel with them; bytes is the digest's size:
  // 32 for SHA-256, 20 for SHA-1, 16 for MD5.
  struct Vector {
    HmacFn fn;
    std::string key;
    std::string data;
    size_t bytes;
    const char* expected;
  };
  // SHA-256 works on 64-byte blocks, so HMAC first hashes this 131-byte key down to 32 bytes.
  const std::string longKey(131, '\xaa');
  const Vector vectors[] = {
      {hmac_SHA256, "", "", 32, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {hmac_SHA256, "Jefe", "what do ya want for nothing?", 32,
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {hmac_SHA256, longKey, "Test Using Larger Than Block-Size Key - Hash Key First", 32,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {hmac_SHA1, "Jefe", "what do ya want for nothing?", 20, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {hmac_md5_sm, "Jefe", "what do ya want for nothing?", 16, "750c783e6ab0b503eaa86e310a5db738"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Vector& v : vectors) {
      // 32 bytes hold the longest digest; zeroing the buffer for each vector keeps an earlier
      // result from passing for a new one.
      uint8_t out[32] = {};
      ASSERT_EQ(v.fn(reinterpret_cast<const uint8_t*>(v.data.data()), static_cast<uint32_t>(v.data.size()),
                     reinterpret_cast<const uint8_t*>(v.key.data()), static_cast<uint32_t>(v.key.size()), out),
                0);
      EXPECT_EQ(Hex(out, v.bytes), v.expected) << v.data;
    }
  }
}

TEST_F(SecurityManagerTest, LoginFailureCountsAreServedToTheFirmware) {
  ASSERT_EQ(security::SecurityManagerInit(), 0);
  const char name[] = "grace";
  // Starting at 99 shows that the call really writes the zero.
  uint32_t count = 99;
  ASSERT_EQ(
      yvo_function_execute_with_timeout_setting("GetLoginfailCount", sizeof name, name, sizeof count, &count, 1000), 0);
  EXPECT_EQ(count, 0u);
  security::RecordLoginFailure(name);
  security::RecordLoginFailure(name);
  ASSERT_EQ(
      yvo_function_execute_with_timeout_setting("GetLoginfailCount", sizeof name, name, sizeof count, &count, 1000), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(checkIsUserFailTooManyTimes(name), 0);  // no threshold set
  // This setter returns 1 on success. Two failures against a threshold of 2 already count as too
  // many, so the limit is reached at equality.
  ASSERT_EQ(yvo_config_set_int(security::kLoginFailThresholdSetting, 2, 0), 1);
  EXPECT_EQ(checkIsUserFailTooManyTimes(name), 1);
  EXPECT_EQ(checkIsUserFailTooManyTimes("other"), 0);
  char phrase[32] = {};
  // The getter returns nonzero on success; the 20-character phrase and its terminator fit the
  // 32-byte buffer.
  EXPECT_NE(yvo_config_get_str("ipmi_user_data_pass_phrase", phrase, sizeof phrase), 0);
  EXPECT_EQ(std::strlen(phrase), 20u);
}

}  // namespace
