// The stored user record: access bytes that survive a reload, damaged parts replaced by defaults in memory,
// and the whole-record write offered to the host.
#include <cstring>

#include "ipmistack/storage.h"
#include "storage/persistent_storage.h"
#include "user_fixture.h"

namespace {

constexpr uint8_t kUser = 7;
constexpr uint32_t kAccessPart = 39;

class UserConfigTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    PutAccount(kUser, "dave", "pw", kSmRoleAdministrator);
  }
  static void SetPrivilege(uint8_t privilege) {
    SetUserAccessRequest request{kLanChannel, 0, kUser, privilege, 0};
    uint8_t cc = 0xEE;
    UserInfoSetUserAccess(kLanChannel, &request, &cc);
    ASSERT_EQ(cc, kCcUserOk);
  }
  static uint8_t* StoredAccess() {
    return g_memoryNvram.bytes.data() + kPSHeaderBytes + kPSRecordHeaderBytes + (kUser - 1) * 89 + kAccessPart;
  }
};

TEST_F(UserConfigTest, AccessBytesSurviveAReload) {
  SetPrivilege(kPrivUser);
  Reload();
  EXPECT_EQ(Record(kUser).access[kLanChannel] & kAccessPrivilegeMask, kPrivUser);
  EXPECT_EQ(Record(kUser).access[kSerialChannel] & kAccessPrivilegeMask, kPrivUser);
}

TEST_F(UserConfigTest, DamagedPartFallsBackToTheRoleFill) {
  SetPrivilege(kPrivUser);
  StoredAccess()[kLanChannel] ^= 0x01;  // the checksum no longer matches
  Reload();
  EXPECT_EQ(Record(kUser).access[kLanChannel], 0x34);
}

TEST_F(UserConfigTest, OperatorSetThroughIpmiDoesNotComeBackAsAdministrator) {
  SetPrivilege(kPrivOperator);
  UserAccountRecord account{};
  account.userId = kUser;
  ASSERT_EQ(sm_getUserByIDPW(&account), kSmOk);
  account.roles = 0x80000002u;
  ignore_passwd_checking = 1;
  ASSERT_EQ(sm_setUserPW_sData(&account, nullptr), kSmOk);
  ignore_passwd_checking = 0;
  StoredAccess()[0] ^= 0x01;
  Reload();
  EXPECT_EQ(Record(kUser).access[kLanChannel] & kAccessPrivilegeMask, kPrivOperator);
}

TEST_F(UserConfigTest, DisabledAccountLoadsDisabledWhateverTheStoredBytes) {
  SetPrivilege(kPrivAdministrator);
  PutAccount(kUser, "dave", "pw", kSmRoleAdministrator, 0);
  for (uint8_t c = 0; c < kUserChannelCount; ++c) EXPECT_NE(Record(kUser).access[c] & kAccessUserDisabled, 0);
}

TEST_F(UserConfigTest, NoAccessNibbleLoadsAsNone) {
  uint8_t* stored = StoredAccess();
  for (uint32_t c = 0; c < kUserChannelCount; ++c) stored[c] = 0x1F;
  stored[kUserChannelCount] = CalcChecksum(kUserChannelCount, stored);
  Reload();
  EXPECT_EQ(Record(kUser).access[kLanChannel], kAccessIpmiMessaging);
}

TEST_F(UserConfigTest, WholeRecordWriteIsReadBack) {
  UserRecord& record = Record(kUser);
  record.access[kSerialChannel] = kAccessIpmiMessaging | kPrivOperator;
  record.payloadAccess[kLanChannel][1] = 0x05;
  ASSERT_EQ(UserInfoUpdateUserConfig(kUser - 1, &record), 0u);
  Reload();
  EXPECT_EQ(Record(kUser).access[kSerialChannel], kAccessIpmiMessaging | kPrivOperator);
  EXPECT_EQ(Record(kUser).payloadAccess[kLanChannel][1], 0x05);
  g_memoryNvram.failWrites = 3;
  EXPECT_EQ(UserInfoUpdateUserConfig(kUser - 1, &record), 1u);
  g_memoryNvram.failWrites = 0;
}

TEST_F(UserConfigTest, ResetToDefaultMarksTheRecordsAndLeavesStorageAlone) {
  SetPrivilege(kPrivUser);
  ASSERT_EQ(UserInfoResetToDefault(), 0u);
  EXPECT_NE(Record(kUser).payloadAccess[0][0] & kPayloadChangeMarker, 0);
  EXPECT_EQ(Record(kUser).access[kLanChannel] & kAccessPrivilegeMask, kPrivAdministrator);
  uint8_t standard = 0;
  uint8_t oem = 0;
  ASSERT_EQ(UserInfoGetUserPayloadAccess(0, kUser - 1, &standard, &oem), kUserAccessDone);
  EXPECT_EQ(standard & kPayloadChangeMarker, 0);
  Reload();
  EXPECT_EQ(Record(kUser).access[kLanChannel] & kAccessPrivilegeMask, kPrivUser);
}

// The OEM reset writes the stored records only after a reset that took the table.
TEST_F(UserConfigTest, ResetToDefaultWithoutTheTableLockIsAFailure) {
  const LxSemaphore held = G_sUserTable.semaphore;
  G_sUserTable.semaphore = nullptr;
  EXPECT_EQ(UserInfoResetToDefault(), kUserInfoFailed);
  G_sUserTable.semaphore = held;
}

}  // namespace
