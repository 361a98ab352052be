// The environment of the OEM tests and the request helpers.
#include "oem_fixture.h"

#include <algorithm>

#include "firewall/firewall.h"
#include "ipmistack/channel.h"
#include "ipmistack/common.h"
#include "ipmistack/firewall.h"
#include "ipmistack/hal.h"
#include "ipmistack/pef.h"
#include "ipmistack/storage.h"
#include "oem/oem_commands.h"
#include "pef/pef.h"
#include "services/security_manager.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/request_message.h"
#include "user/user_info.h"

namespace {

constexpr uint16_t kNvramUnits = 255;  // the most a row can size
const PSRegisterEntry kRecords[] = {{RegisterSystemPSID, 1},          {RegisterUserInfoPSID, 1},
                                    {RegisterFirewallSettingPSID, 1}, {RegisterPEFSeldomPSID, 1},
                                    {RegisterPEFOftenPSID, 0},        {nullptr, 0}};

class OemEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(DefaultTableInit(), 0u);
    ASSERT_EQ(StartStorageWith(kRecords), 0u);
    ASSERT_EQ(SysParamInit(), 0);
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_TRUE(security::Open(security::kStateFolder));
    ASSERT_EQ(WithoutLeakCheck([] { return UserInfoInit(); }), 0u);
    CalcPEFMemSize(0);
    ASSERT_EQ(PEFInit(), 0);
    ASSERT_EQ(FirewallInit(), 0u);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OemEnvironment);

}  // namespace

Answer AskOem(uint16_t subCommand, std::initializer_list<uint8_t> data, uint8_t privilege,
              std::initializer_list<uint8_t> iana) {
  std::vector<uint8_t> bytes(iana);
  bytes.push_back(static_cast<uint8_t>(subCommand >> 8));
  bytes.push_back(static_cast<uint8_t>(subCommand));
  bytes.insert(bytes.end(), data);
  return CallHandler(CmdVEKOEMCmdHandler, RequestFrom(kKcsHandle, privilege, kNetFnOemGroup, kOEMCommandCmd, {}),
                     bytes);
}

Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data, uint8_t handle) {
  return CallHandler(handler, RequestFrom(handle, kPrivAdministrator, 0x3A, 0x00, {}), std::vector<uint8_t>(data));
}

std::vector<uint8_t> AfterPrefix(const Answer& answer, uint16_t subCommand) {
  const std::vector<uint8_t> prefix = {0xD9, 0x7E, 0x00, static_cast<uint8_t>(subCommand >> 8),
                                       static_cast<uint8_t>(subCommand)};
  EXPECT_GE(answer.data.size(), prefix.size());
  if (answer.data.size() < prefix.size()) return {};
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), answer.data.begin())) << "the request's own prefix";
  return {answer.data.begin() + 5, answer.data.end()};
}
