// The serial-session tests' channel table, users and single-session record.
#include "serial_world.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "channel/channel_info.h"
#include "ipmistack/channel.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "ipmistack/user.h"
#include "services/security_manager.h"
#include "support/controller_start.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"
#include "support/queued_messages.h"
#include "support/system_init.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

namespace {

constexpr uint16_t kNvramUnits = 64;
constexpr uint32_t kRunTimeBytes = 256;
const PSRegisterEntry kPSRows[] = {{RegisterUserInfoPSID, 1}, {nullptr, 0}};
constexpr uint8_t kAliceAccess = 0x14;  // IPMI messaging, administrator
constexpr uint8_t kBobAccess = 0x12;    // IPMI messaging, user
constexpr uint8_t kAccessAlways = 0x3A;
constexpr uint8_t kLimitAdmin = 4;
// Per privilege (callback, user, operator, administrator, OEM): none and straight password at user level,
// MD5 and straight password above it.
constexpr std::array<uint8_t, 5> kEnables{0x00, 0x11, 0x14, 0x14, 0x00};

uint32_t SendNothing(uint8_t, uint8_t, IPMIMsg*) { return kChannelOk; }
constexpr ChannelDriverOps kOps{nullptr, SendNothing, nullptr, nullptr, nullptr};
constexpr ChannelInfo kUndefined{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
// clang-format off
constexpr ChannelInfo kSerial{"Serial", kChannelExists, 0x02, 0x01, kMediumSerial, kSingleSession, kAuxNone, 4, 4, 5, 500, kOps};
constexpr ChannelInfo kKcs{"KCS", kChannelExists, 0x0F, 0x05, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kOps};
// clang-format on
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendNothing, "IPMIKCS"}}};

std::mutex g_answersLock;
std::vector<IPMIMsg> g_answers;
SingleSessRecord g_record{};

uint32_t RecordAnswer(uint8_t, uint8_t, IPMIMsg* msg) {
  const std::scoped_lock lock(g_answersLock);
  g_answers.push_back(*msg);
  return 0;
}

void Enables(uint8_t, uint8_t privilege, uint8_t* enables) {
  *enables = privilege >= 1 && privilege <= kEnables.size() ? kEnables.at(privilege - 1) : 0;
}

void PutAccount(uint8_t userId, const char* name, const char* password, uint32_t roles) {
  UserAccountRecord account{};
  account.userId = userId;
  std::strncpy(account.name, name, sizeof account.name - 1);
  std::strncpy(account.password, password, sizeof account.password - 1);
  account.roles = roles;
  account.enabled = 1;
  ignore_passwd_checking = 1;
  ASSERT_EQ(sm_setUserPW_sData(&account, nullptr), kSmOk);
  ignore_passwd_checking = 0;
}

class SerialWorld : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartChannelsAndRequestQueue());
    ASSERT_EQ(DefaultTableInit(), 0u);
    ASSERT_TRUE(security::Open(security::kStateFolder));
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(StartStorageWith(kPSRows), 0u);
    ASSERT_EQ(WithoutLeakCheck([] { return UserInfoInit(); }), 0u);
    ASSERT_NO_FATAL_FAILURE(PutAccount(kAliceId, kAliceName, kAlicePassword, kSmRoleAdministrator));
    ASSERT_NO_FATAL_FAILURE(PutAccount(kBobId, kBobName, kBobPassword, kSmRoleUser));
    SingleSessCtrlInit();
    g_record.accessByte = kAccessAlways;
    g_record.volatilePrivilegeLimit = kLimitAdmin;
    ASSERT_EQ(SingleSessCtrlInitService(&g_record, kSerialId, kSerialInstance, RecordAnswer, Enables), 1u);
    ASSERT_EQ(SingleSessCtrlCreateTimer(kSerialId), 1u);
    // Until the start completes the request queue refuses everything.
    ASSERT_EQ(SystemInitWithoutRows(reinterpret_cast<uintptr_t>(_lx_set_run_time_memory_size(kRunTimeBytes))), 0u);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new SerialWorld);

}  // namespace

const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefined, kSerial,    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kKcs,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};

void SerialSessionTest::SetUp() {
  UserInfoInitUserTable(0);
  G_sUserTable.records[kAliceId - 1].access[kSerialId] = kAliceAccess;
  G_sUserTable.records[kBobId - 1].access[kSerialId] = kBobAccess;
  G_sUserSERLockoutInfo = {};
  SingleSessCtrlCloseSession(kSerialId);
  g_record.state = kSingleSessStateNone;
  g_record.accessByte = kAccessAlways;
  SingleSessSetInactTimeoutValue(kSerialId, 0);
  ASSERT_EQ(SingleSessCtrlService(kSerialId, kSingleSessServiceBasic), 1u);
  SingleSessSetChnlPrivLimit(kSerialId, kLimitAdmin);
  while (TakeQueuedRequest()) {
  }
  const std::scoped_lock lock(g_answersLock);
  g_answers.clear();
}

void SerialSessionTest::TearDown() {
  SingleSessCtrlCloseSession(kSerialId);
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) {
    if (G_sUserTable.records[i].serialLockout.locked.load() != 0) UserLockoutTimeoutFunc(i + kLockoutSerialSelector);
  }
}

std::optional<Bytes> SerialSessionTest::Send(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t lun) {
  IPMIMsg msg{};
  msg.SrcChn = kSerialId << 4;
  msg.RsA = 0x20;
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2 | lun);
  msg.RqA = 0x81;
  msg.RqSeqLUN = 0x04;
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  EXPECT_EQ(SingleSessCtrlRetrievePrivilege(kSerialId, nullptr, &msg.Priv), 0u);
  {
    const std::scoped_lock lock(g_answersLock);
    g_answers.clear();
  }
  EXPECT_EQ(SingleSessCtrlMsgHandle(kSerialId, &msg), 0u);
  const std::scoped_lock lock(g_answersLock);
  if (g_answers.empty()) return std::nullopt;
  EXPECT_EQ(g_answers.size(), 1u);
  const IPMIMsg& answer = g_answers.front();
  EXPECT_EQ(answer.NetFnLUN >> 2, netFn | 1);
  EXPECT_EQ(answer.CmdId, cmd);
  return Bytes(answer.CmdData, answer.CmdData + answer.CmdDataLen);
}

Bytes SerialSessionTest::Name16(const std::string& name) {
  Bytes out(16, 0);
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 16), out.begin());
  return out;
}

Bytes SerialSessionTest::Password16(const std::string& password) { return Name16(password); }

Bytes SerialSessionTest::Password20(const std::string& password) {
  Bytes out(kSingleSessShortcutPasswordBytes, 0);
  std::copy_n(password.begin(), std::min<size_t>(password.size(), out.size()), out.begin());
  return out;
}

std::optional<Bytes> SerialSessionTest::Challenge(const std::string& name, uint8_t authType) {
  Bytes data{authType};
  const Bytes padded = Name16(name);
  data.insert(data.end(), padded.begin(), padded.end());
  return Send(0x06, 0x39, data);
}

std::optional<Bytes> SerialSessionTest::Activate(uint8_t authType, uint8_t privilege, const Bytes& code) {
  Bytes data{authType, privilege};
  data.insert(data.end(), code.begin(), code.end());
  data.insert(data.end(), {0x01, 0x00, 0x00, 0x00});
  return Send(0x06, 0x3A, data);
}

Bytes SerialSessionTest::ClientCode(uint8_t authType, const std::string& password, const Bytes& challengeAnswer) {
  Bytes padded = Password16(password);
  if (authType == 4) return padded;
  Bytes input(padded);
  // The temporary session ID and the challenge follow the completion code.
  input.insert(input.end(), challengeAnswer.begin() + 1, challengeAnswer.begin() + 21);
  input.insert(input.end(), padded.begin(), padded.end());
  Bytes digest(16, 0);
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr), 1);
  return digest;
}

std::optional<Bytes> SerialSessionTest::Login(const std::string& name, const std::string& password, uint8_t authType,
                                              uint8_t privilege) {
  const std::optional<Bytes> challenge = Challenge(name, authType);
  if (!challenge || challenge->size() != 21 || challenge->at(0) != 0) {
    ADD_FAILURE() << "the challenge was refused";
    return std::nullopt;
  }
  return Activate(authType, privilege, ClientCode(authType, password, *challenge));
}

SingleSessRecord& SerialSessionTest::Record() { return g_record; }

uint8_t SerialSessionTest::SerialFailures(uint8_t userId) {
  return G_sUserTable.records[userId - 1].serialLockout.failureCount.load();
}

bool SerialSessionTest::SerialLocked(uint8_t userId) {
  return UserLockoutIsLocked(static_cast<uint8_t>(userId - 1), kSerialId) != 0;
}
