// The App commands' test environment.
#include "app_fixture.h"

#include <gtest/gtest.h>

#include "app/system_info.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "storage/persistent_storage.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"

namespace {

constexpr uint16_t kNvramUnits = 8;
constexpr uint8_t kRequesterHandle = 0x70;
const PSRegisterEntry kPSRows[] = {{RegisterSystemInfoPSID, 0}, {nullptr, 0}};

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(DefaultTableInit(), 0u);
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(PSInitializeWith(kPSRows), 0u);
    CalcGlobalSysInfoMemSize(0);
    ASSERT_EQ(GlobalSysInfoInit(), 0);
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

Answer Call(CmdHandler handler, const std::vector<uint8_t>& data) {
  IPMIMsg request{};
  request.SrcChn = kRequesterHandle;
  request.NetFnLUN = kNetFnApp << 2;
  return CallHandler(handler, request, data);
}

Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data) {
  return Call(handler, std::vector<uint8_t>(data));
}

uint16_t SysInfoRecordOffset() { return kPSHeaderBytes + kPSRecordHeaderBytes; }

void RestartSysInfo() { ASSERT_EQ(GlobalSysInfoInit(), 0); }
