// Reset to default by module: each module queued is reset once by the worker, in memory and in what a
// restart loads, and the modules not queued keep their settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "ipmistack/firewall.h"
#include "ipmistack/storage.h"
#include "oem/oem_commands.h"
#include "oem_fixture.h"
#include "pef/pef.h"
#include "user/user_info.h"

namespace {

constexpr uint8_t kChannel = 3;  // LAN-01
using Enables = std::array<uint8_t, 16>;

struct Settings {
  uint8_t pefControl;
  Enables firewall;
  bool operator==(const Settings&) const = default;
};

// The channel's firewall service, registered again after each firewall start.
void RegisterFirewallService() {
  static std::vector<uint8_t>& memory = *new std::vector<uint8_t>(FirewallQueryServiceMemSize());
  std::fill(memory.begin(), memory.end(), 0);
  ASSERT_EQ(FirewallRegisterService(kChannel, memory.data()), 1u);
}

Settings InMemory() {
  Settings s{PEFSeldomConfig()[kPEFControlOffset], {}};
  EXPECT_EQ(FirewallGetCmdEnables(kChannel, kNetFnChassis, 0, s.firewall.data()), 1u);
  return s;
}

// What a restart finds: both modules loaded again from storage.
Settings AfterRestart() {
  EXPECT_EQ(PEFLoadRecords(), 0u);
  EXPECT_EQ(FirewallInit(), 0u);
  RegisterFirewallService();
  return InMemory();
}

// Changes both modules, in memory and in storage.
void ChangeBoth(const Settings& defaults) {
  ASSERT_EQ(PSLock(kLxWaitForever), kPSOk);
  PEFSeldomConfig()[kPEFControlOffset] = static_cast<uint8_t>(defaults.pefControl ^ 0x01);
  ASSERT_EQ(PEFConfigUpdateAndUnlockPS(kPEFControlOffset, 1), 0u);
  Enables bits = defaults.firewall;
  bits[0] ^= 0x04;  // Chassis Control
  ASSERT_EQ(FirewallSetCmdEnables(kChannel, kNetFnChassis, 0, bits.data()), 1u);
}

class OemResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RegisterFirewallService());
    ResetToDefaultImp();  // nothing left queued by another test
    ResetPEFSettingToDefault();
    ResetFirewallSettingToDefault();
    defaults_ = InMemory();
  }
  Settings defaults_{};
};

TEST_F(OemResetTest, EachModuleIsResetAloneInMemoryAndAfterARestart) {
  struct Case {
    uint8_t module;
    bool pefReset, firewallReset;
  };
  const Case cases[] = {{kResetModulePEF, true, false}, {kResetModuleFirewall, false, true}, {0x42, false, false}};
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(ChangeBoth(defaults_));
    const Settings changed = InMemory();
    ASSERT_NE(changed.pefControl, defaults_.pefControl);
    ASSERT_NE(changed.firewall, defaults_.firewall);

    const Answer answer = AskOem(0x0A01, {c.module, 0, 0, 0});
    ASSERT_EQ(answer.code, kCcOk) << int(c.module);
    EXPECT_EQ(AfterPrefix(answer, 0x0A01), std::vector<uint8_t>{0x00});
    EXPECT_EQ(InMemory(), changed) << "nothing happens before the worker runs";
    ResetToDefaultImp();

    const Settings expected{c.pefReset ? defaults_.pefControl : changed.pefControl,
                            c.firewallReset ? defaults_.firewall : changed.firewall};
    EXPECT_EQ(InMemory(), expected) << int(c.module);
    EXPECT_EQ(AfterRestart(), expected) << int(c.module);
    ResetPEFSettingToDefault();
    ResetFirewallSettingToDefault();
  }
}

TEST_F(OemResetTest, TwoResetsBeforeTheWorkerRunsBothTakeEffect) {
  ASSERT_NO_FATAL_FAILURE(ChangeBoth(defaults_));
  ASSERT_EQ(AskOem(0x0A01, {kResetModulePEF, 0, 0, 0}).code, kCcOk);
  ASSERT_EQ(AskOem(0x0A01, {kResetModuleFirewall, 0, 0, 0}).code, kCcOk);
  ResetToDefaultImp();
  EXPECT_EQ(InMemory(), defaults_);
  EXPECT_EQ(AfterRestart(), defaults_);
}

TEST_F(OemResetTest, TheWorkerResetsAQueuedModuleOnce) {
  ASSERT_EQ(AskOem(0x0A01, {kResetModuleFirewall, 0, 0, 0}).code, kCcOk);
  ResetToDefaultImp();
  ASSERT_NO_FATAL_FAILURE(ChangeBoth(defaults_));
  const Settings changed = InMemory();
  ResetToDefaultImp();
  EXPECT_EQ(InMemory(), changed) << "a second run finds nothing queued";
}

// User 2's privilege on the LAN channel: in the table, and as the next start loads it from storage.
constexpr uint8_t kUserIndex = 1;
uint8_t UserPrivilege() { return G_sUserTable.records[kUserIndex].access[kChannel] & kAccessPrivilegeMask; }
uint8_t UserPrivilegeAfterRestart() {
  UserInfoInitUserTable(0);
  return UserPrivilege();
}

TEST_F(OemResetTest, AUsersResetIsAlsoWhatTheNextStartLoads) {
  ASSERT_EQ(AskOem(0x0A01, {kResetModuleUsers, 0, 0, 0}).code, kCcOk);
  ResetToDefaultImp();
  const uint8_t defaults = UserPrivilegeAfterRestart();
  // As Set User Access leaves it: in the table and in storage.
  UserRecord& record = G_sUserTable.records[kUserIndex];
  const uint8_t changed = defaults == kPrivAdministrator ? kPrivUser : kPrivAdministrator;
  record.access[kChannel] = static_cast<uint8_t>((record.access[kChannel] & ~kAccessPrivilegeMask) | changed);
  ASSERT_EQ(UserInfoUpdateUserConfig(kUserIndex, &record), 0u);
  ASSERT_EQ(UserPrivilegeAfterRestart(), changed);

  ASSERT_EQ(AskOem(0x0A01, {kResetModulePEF, 0, 0, 0}).code, kCcOk);
  ResetToDefaultImp();
  EXPECT_EQ(UserPrivilegeAfterRestart(), changed) << "another module's reset leaves the users alone";

  ASSERT_EQ(AskOem(0x0A01, {kResetModuleUsers, 0, 0, 0}).code, kCcOk);
  ResetToDefaultImp();
  EXPECT_EQ(UserPrivilege(), defaults);
  EXPECT_EQ(UserPrivilegeAfterRestart(), defaults);
}

}  // namespace
