// The test program's channel table, NVRAM, storage and user table start.
#include "user_fixture.h"

#include <array>
#include <cstring>
#include <span>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "services/security_manager.h"
#include "support/leak_exempt.h"
#include "support/os_layer.h"

namespace {

constexpr uint16_t kNvramUnits = 64;
const PSRegisterEntry kPSRows[] = {{RegisterUserInfoPSID, 1}, {nullptr, 0}};

uint32_t SendNothing(uint8_t, uint8_t, IPMIMsg*) { return kChannelOk; }
constexpr ChannelDriverOps kOps{nullptr, SendNothing, nullptr, nullptr, nullptr};
constexpr ChannelInfo kUndefined{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr ChannelInfo kLan1{"LAN", kChannelExists, 1, 0x01, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kOps};
constexpr ChannelInfo kLan2{"LAN2", kChannelExists, 2, 0x01, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kOps};
constexpr ChannelInfo kSerial{"Serial", kChannelExists, 5,   0x05, kMediumSerial, kSingleSession, kAuxNone, 4, 16,
                              5,        2000,           kOps};
constexpr ChannelInfo kKcs{
    "KCS", kChannelExists, 0x0F, 0x05, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kOps};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendNothing, "IPMIKCS"}}};

class UserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(DefaultTableInit(), 0u);
    ASSERT_TRUE(security::Open(security::kStateFolder));
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new UserEnvironment);

}  // namespace

const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefined, kLan1,      kUndefined, kLan2,      kSerial,    kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kKcs,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

void UserTest::SetUp() {
  UseMemoryNvram(kNvramUnits);
  ASSERT_EQ(StartStorageWith(kPSRows), 0u);
  ASSERT_EQ(WithoutLeakCheck([] { return UserInfoInit(); }), 0u);
  G_sUserLANLockoutInfo = {};
  G_sUserSERLockoutInfo = {};
}

void UserTest::TearDown() {
  // A lock left running would end, later, in the table of the next test.
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) {
    if (G_sUserTable.records[i].lanLockout.locked.load() != 0) UserLockoutTimeoutFunc(i);
    if (G_sUserTable.records[i].serialLockout.locked.load() != 0) UserLockoutTimeoutFunc(i + kLockoutSerialSelector);
  }
}

void UserTest::PutAccount(uint8_t userId, const std::string& name, const std::string& password, uint32_t roles,
                          uint8_t enabled) {
  UserAccountRecord account{};
  account.userId = userId;
  std::strncpy(account.name, name.c_str(), sizeof account.name - 1);
  std::strncpy(account.password, password.c_str(), sizeof account.password - 1);
  account.roles = roles;
  account.enabled = enabled;
  ignore_passwd_checking = 1;
  ASSERT_EQ(sm_setUserPW_sData(&account, nullptr), kSmOk);
  ignore_passwd_checking = 0;
  Reload();
}

void UserTest::Reload() { UserInfoInitUserTable(0); }

uint32_t UserTest::Access(uint16_t code, void* in, void* out, uint8_t channel) {
  // Get user access and get user name are asked by channel ID, the changing codes by the requester's handle.
  const bool byChannel = code == kDaGetUserAccess || code == kDaGetUserName;
  return UserInfoAccessHandleFunction(byChannel ? channel : MakeSessionLessChannelHandle(channel), code, in, out, 1);
}
