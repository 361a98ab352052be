// The LAN channel's own data access, asked as the commands ask it: through the channel framework, on a LAN row
// whose instance and interface the test sets up. The session service is not running here, so the cases are
// those the LAN channel decides itself: set-in-progress, authentication support, the bad-password policy, the
// stored access, the key lock, the raw send without an interface, the command-support mask, and what it leaves
// to others.
#include "network/lan_channel_access.h"

#include <gtest/gtest.h>

#include <array>
#include <span>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "dispatch/command_tables.h"
#include "ipmistack/storage.h"
#include "network/lan_cfg_access.h"
#include "network/lan_records.h"
#include "platform/host_lan_channel.h"
#include "session/channel_commands.h"
#include "support/channel_rows.h"
#include "support/config_store_lock.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "user/user_lockout.h"

namespace {

constexpr uint8_t kLanId = 3;
constexpr uint8_t kOtherLanId = 5;  // a LAN row without an instance
constexpr uint16_t kNvramUnits = 16;
constexpr uint16_t kSetParam = 0x301;
constexpr uint16_t kGetParam = 0x302;

// Keeps the index in G_u8PSLANCfgID, through which Stored reads the record back. It is registered
// anew in each test's SetUp.
uint8_t RegisterTestLANRecord() {
  G_u8PSLANCfgID = RegisterPSTableIndex(kLANChannelPSRecordBytes);
  return G_u8PSLANCfgID;
}
// The null entry ends the list.
const PSRegisterEntry kPSRows[] = {{RegisterTestLANRecord, 1}, {nullptr, 0}};

uint32_t SendKcs(uint8_t, uint8_t, IPMIMsg*) { return 0; }
// Both LAN rows share these operations, so requests on either channel reach LANChannelDataAccess
// through the framework. The KCS row has no data access of its own.
constexpr ChannelDriverOps kLanOps{nullptr, LANChannelSendMsg, nullptr, nullptr, LANChannelDataAccess};
constexpr ChannelDriverOps kKcsOps{nullptr, SendKcs, nullptr, nullptr, nullptr};
constexpr ChannelInfo kLan{"LAN", kChannelExists, 1,      kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16,
                           5,     2000,           kLanOps};
constexpr ChannelInfo kOtherLan{"LAN2", kChannelExists, 9, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 4, 5,
                                2000,   kLanOps};
constexpr ChannelInfo kKcs{
    "KCS", kChannelExists, 0x0F, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0,
    0,     kKcsOps};
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendKcs, "IPMIKCS"}}};

// Runs once before the first test: the OS layer has to be up before the access control is
// initialised. What a single test changes is set up in the fixture instead.
class LanChannelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(ChannelAccessControlInit(), 0u);
  }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LanChannelEnvironment);

class LanChannelAccessTest : public ::testing::Test {
 protected:
  // Gives each test new storage, two interfaces and one LAN instance. The globals point into this
  // fixture's own members, so a test can change descriptors_ or instance_ and the channel sees it
  // at once.
  void SetUp() override {
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(StartStorageWith(kPSRows), 0u);
    descriptors_ = {};
    descriptors_[0].absIfId = 1;
    descriptors_[1].absIfId = 2;
    G_psLANAbsIfDescTable = descriptors_.data();
    instance_ = {.channelId = kLanId,
                 .instanceIndex = 0,
                 .nvAccess = 0x02,
                 .nvPrivilege = 0x04,
                 .krLocked = 0,
                 .cipherPriv = {}};
    // kOtherLanId gets no entry here, which is what makes it the channel without an instance.
    G_aLANInstances[kLanId] = &instance_;
    G_u32DcmiInitMode = kDcmiModeOff;
    // The set-in-progress state lives outside the fixture. A test that ends with it taken would
    // otherwise make the next test's first attempt answer 0x81.
    LANChannelWriteSetInProgress(0);
  }
  void TearDown() override {
    // The fixture's members go away after the test, so the globals must not keep pointing at them.
    G_aLANInstances[kLanId] = nullptr;
    G_psLANAbsIfDescTable = nullptr;
    G_u32DcmiInitMode = kDcmiModeOff;
    PSMgrReset();
  }

  // Set (code 301h) or get (302h) of one parameter; the result of the access and the response.
  uint32_t Param(uint16_t code, uint8_t parameter, std::initializer_list<uint8_t> data, uint8_t channelId = kLanId) {
    // Request and response are cleared for each call, so nothing from an earlier one can pass for
    // an answer. Unlisted data bytes are sent as 0.
    request_ = {};
    request_.channelId = channelId;
    request_.parameter = parameter;
    std::copy(data.begin(), data.end(), request_.data);
    response_ = {};
    return ChannelDataAccess(channelId, code, &request_, &response_, 1);
  }
  // For parameters the channel answers itself, on kLanId. For one it passes on, the expectation
  // here fails, so those cases call Param and check its result.
  uint8_t SetCode(uint8_t parameter, std::initializer_list<uint8_t> data) {
    EXPECT_EQ(Param(kSetParam, parameter, data), kDataAccessHandled);
    return response_.completionCode;
  }
  // Reads the whole record from storage and not from instance_, so it shows what was really
  // persisted.
  std::array<uint8_t, kLANChannelPSRecordBytes> Stored() {
    std::array<uint8_t, kLANChannelPSRecordBytes> bytes{};
    EXPECT_EQ(PSMgrRead(G_u8PSLANCfgID, 0, kLANChannelPSRecordBytes, bytes.data()), kPSOk);
    return bytes;
  }

  std::array<LANAbsIfDesc, 2> descriptors_{};
  LANChannelInstance instance_{};
  LANCfgAccessRequest request_{};
  LANCfgAccessResponse response_{};
};

TEST_F(LanChannelAccessTest, SetInProgressIsTakenOnceUntilCompletedOrPowerGoesOff) {
  EXPECT_EQ(SetCode(0, {1}), kCcOk);
  EXPECT_EQ(SetCode(0, {1}), 0x81);
  // Values 0 and 1 are accepted; 2 is refused even while the set is in progress.
  EXPECT_EQ(SetCode(0, {2}), kCcInvalidDataField);
  EXPECT_EQ(SetCode(0, {0}), kCcOk);
  EXPECT_EQ(SetCode(0, {1}), kCcOk);
  ASSERT_EQ(Param(kGetParam, 0, {}), kDataAccessHandled);
  EXPECT_EQ(response_.data[0], 1);
  LANChannelOnPowerStateChange(1);  // power on leaves it
  EXPECT_EQ(SetCode(0, {1}), 0x81);
  // Power off releases the state without a completing 0, so the next attempt succeeds where the
  // one before got 0x81.
  LANChannelOnPowerStateChange(0);
  EXPECT_EQ(SetCode(0, {1}), kCcOk);
}

TEST_F(LanChannelAccessTest, AuthenticationSupportIsMD5OnlyInDcmiMode) {
  ASSERT_EQ(Param(kGetParam, 1, {}), kDataAccessHandled);
  EXPECT_EQ(response_.revision, kLANCfgParameterRevision);
  // 0x15 has bits 0, 2 and 4 set; in DCMI mode bit 2, the one for MD5, is left alone as 0x04.
  EXPECT_EQ(response_.data[0], 0x15);
  G_u32DcmiInitMode = kDcmiModeOnly;
  ASSERT_EQ(Param(kGetParam, 1, {}), kDataAccessHandled);
  EXPECT_EQ(response_.data[0], 0x04);
}

TEST_F(LanChannelAccessTest, BadPasswordPolicyKeepsSecondsAndTicksAndReadsBackInItsUnits) {
  // The two times are sent low byte first in units of ten seconds. The window of 6 is kept as 60
  // seconds, and the lock time of 30, or 300 seconds, as 30000 ticks at 100 ticks a second. The
  // get has to turn both back into the units sent.
  EXPECT_EQ(SetCode(26, {0x01, 5, 6, 0, 30, 0}), kCcOk);
  EXPECT_EQ(G_sUserLANLockoutInfo.maxFailures, 5);
  EXPECT_EQ(G_sUserLANLockoutInfo.window, 60u);
  EXPECT_EQ(G_sUserLANLockoutInfo.lockTime, 30000u);
  ASSERT_EQ(Param(kGetParam, 26, {}), kDataAccessHandled);
  EXPECT_EQ(response_.completionCode, kCcOk);
  const std::array<uint8_t, 6> expected = {0x01, 5, 6, 0, 30, 0};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), response_.data));
}

TEST_F(LanChannelAccessTest, BadPasswordPolicyTheKeysRefuseIsRefusedAndTheOneInForceStays) {
  ASSERT_EQ(SetCode(26, {0x01, 5, 6, 0, 30, 0}), kCcOk);
  {
    const ConfigStoreWriteLock lock;
    // Without the lock the set below would succeed, so the test stops here if it couldn't be
    // taken.
    ASSERT_TRUE(lock);
    EXPECT_EQ(SetCode(26, {0x00, 9, 1, 0, 2, 0}), kCcUnspecified);
  }
  // The failed set asked for 9 failures and a lock time of 2. Both values still being the old ones
  // shows that the policy in force isn't changed when the keys can't be written.
  EXPECT_EQ(G_sUserLANLockoutInfo.maxFailures, 5);
  EXPECT_EQ(G_sUserLANLockoutInfo.lockTime, 30000u);
  // The lock was released at the end of the block above.
  EXPECT_EQ(SetCode(26, {0x00, 9, 1, 0, 2, 0}), kCcOk) << "the store takes it again";
  EXPECT_EQ(G_sUserLANLockoutInfo.maxFailures, 9);
}

TEST_F(LanChannelAccessTest, ReadOnlyUnsupportedAndForeignParameters) {
  // 0x82 answers a set of a read-only parameter, and 0x80 one that isn't supported.
  EXPECT_EQ(SetCode(1, {0}), 0x82);
  EXPECT_EQ(SetCode(22, {0}), 0x82);
  EXPECT_EQ(SetCode(9, {0}), 0x80);
  EXPECT_EQ(SetCode(27, {2}), kCcInvalidDataField) << "IPv6 traffic is on or off";
  // The IP configuration's parameters are not this channel's to answer.
  EXPECT_EQ(Param(kSetParam, 3, {192, 0, 2, 9}), kDataAccessNotHandled);
  EXPECT_EQ(Param(kGetParam, 3, {}), kDataAccessNotHandled);
}

TEST_F(LanChannelAccessTest, ChannelWithoutInstanceOrInterfaceIsRefused) {
  // Whatever the parameter, also one the IP configuration would answer.
  for (uint8_t parameter : {0, 3}) {
    ASSERT_EQ(Param(kSetParam, parameter, {1}, kOtherLanId), kDataAccessHandled);
    EXPECT_EQ(response_.completionCode, kCcInvalidDataField);
    ASSERT_EQ(Param(kGetParam, parameter, {}, kOtherLanId), kDataAccessHandled);
    EXPECT_EQ(response_.completionCode, kCcInvalidDataField);
  }
  // Entry 0 belongs to instance_, whose instanceIndex is 0. The instance stays in place; just its
  // interface is taken away.
  descriptors_[0].absIfId = kNoAbsIf;
  EXPECT_EQ(SetCode(0, {1}), kCcNotSupportedInPresentState);
  EXPECT_EQ(SetCode(3, {192, 0, 2, 9}), kCcNotSupportedInPresentState);
  ASSERT_EQ(Param(kGetParam, 0, {}), kDataAccessHandled);
  // A get without an interface answers with another code than the sets above.
  EXPECT_EQ(response_.completionCode, kCcInvalidDataField);
  const uint32_t address = 0x0100000A;
  LANRawSendRequest send{.address = &address, .mac = nullptr, .port = 623, .length = 0, .data = nullptr};
  // The raw send reports the missing interface in the result of the access, not in a completion
  // code.
  EXPECT_EQ(ChannelDataAccess(kLanId, kDaSendRawDatagram, &send, &response_, 1), kDataAccessBusy);
}

TEST_F(LanChannelAccessTest, StoredChannelAccessReadsFromTheInstance) {
  GetChannelAccessRequest in{.channelId = kLanId, .selector = kAccessSelectNonVolatile};
  GetChannelAccessResponse out{};
  ASSERT_EQ(ChannelDataAccess(kLanId, kDaGetChannelAccess, &in, &out, 1), kDataAccessHandled);
  EXPECT_EQ(out.completionCode, kCcOk);
  // These are nvAccess and nvPrivilege as SetUp put them into instance_.
  EXPECT_EQ(out.access, 0x02);
  EXPECT_EQ(out.privilege, 0x04);
  in.selector = 3;
  ASSERT_EQ(ChannelDataAccess(kLanId, kDaGetChannelAccess, &in, &out, 1), kDataAccessHandled);
  EXPECT_EQ(out.completionCode, kCcInvalidDataField);
}

TEST_F(LanChannelAccessTest, LockedKrRefusesEveryOperationAndTheLockIsStored) {
  // Locking needs no key bytes, so keyLength is 0. The lock doesn't reach the next test, since
  // SetUp builds a new instance and new storage.
  SecurityKeyRequest in{
      .channelId = kLanId, .operation = kKeyOperationLock, .keySelector = kKeySelectorKr, .keyLength = 0, .key = {}};
  SecurityKeyResponse out{};
  ASSERT_EQ(ChannelDataAccess(kLanId, kDaSetChannelSecurityKeys, &in, &out, 1), kDataAccessHandled);
  EXPECT_EQ(out.completionCode, kCcOk);
  EXPECT_EQ(out.lockStatus, kKeyLockStatusLocked);
  const auto stored = Stored();
  // The lock flag lies directly behind the Kr bytes, and a checksum over the key and the flag,
  // kChannelKeyBytes + 1 bytes in all, follows it.
  const uint16_t flag = kLANPSKrOffset + kChannelKeyBytes;
  EXPECT_EQ(stored[flag], 1);
  EXPECT_EQ(stored[flag + 1], CalcChecksum(kChannelKeyBytes + 1, stored.data() + kLANPSKrOffset));

  // Locking again is refused as well, so the lock can't be taken twice.
  for (uint8_t operation : {kKeyOperationRead, kKeyOperationSet, kKeyOperationLock}) {
    in.operation = operation;
    ASSERT_EQ(ChannelDataAccess(kLanId, kDaSetChannelSecurityKeys, &in, &out, 1), kDataAccessHandled);
    EXPECT_EQ(out.completionCode, 0x80) << int{operation};
  }
  in = {.channelId = kLanId, .operation = kKeyOperationLock, .keySelector = kKeySelectorKg, .keyLength = 0, .key = {}};
  ASSERT_EQ(ChannelDataAccess(kLanId, kDaSetChannelSecurityKeys, &in, &out, 1), kDataAccessHandled);
  // The code differs from the 0x80 of a locked key: here the request itself is invalid.
  EXPECT_EQ(out.completionCode, kCcInvalidDataField) << "Kg cannot be locked";
}

TEST_F(LanChannelAccessTest, CommandSupportMaskHidesOnlyTheSessionSetUpCommands) {
  // The first byte selects what is asked about and the second is the network function. Only 0 with
  // kNetFnApp is answered here; the two requests at the end change one byte each and are passed
  // on.
  std::array<uint8_t, 2> in = {0, kNetFnApp};
  std::array<uint8_t, 16> mask{};
  ASSERT_EQ(ChannelDataAccess(kLanId, kDaCommandSupport, in.data(), mask.data(), 1), kDataAccessHandled);
  for (uint32_t cmd = 0; cmd < 0x80; ++cmd) {
    // One bit per command: command c is bit c % 8 of byte c / 8, so the 16 bytes cover 00h to 7Fh.
    // Command 37h is bit 7 of byte 6, and 38h to 3Bh are bits 0 to 3 of byte 7; these five must be
    // clear and the others set.
    const bool offered = ((mask[cmd / 8] >> (cmd % 8)) & 1) != 0;
    EXPECT_EQ(offered, cmd < 0x37 || cmd > 0x3B) << std::hex << cmd;
  }
  in = {1, kNetFnApp};
  EXPECT_EQ(ChannelDataAccess(kLanId, kDaCommandSupport, in.data(), mask.data(), 1), kDataAccessNotHandled);
  in = {0, kNetFnTransport};
  EXPECT_EQ(ChannelDataAccess(kLanId, kDaCommandSupport, in.data(), mask.data(), 1), kDataAccessNotHandled);
}

}  // namespace

// LAN rows at 3 and 5: devices 0 and 1.
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kLan,
    kUndefinedChannel, kOtherLan,         kUndefinedChannel, kKcs,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kChannelTableEnd,
};
// The span doesn't own its rows. kRequesters has static storage, so they last as long as the
// program.
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};
