// The PEF command test environment and the helpers behind PEFCommandsTest.
#include "pef_commands_fixture.h"

#include <algorithm>
#include <atomic>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "ipmistack/channel.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/pef.h"
#include "ipmistack/storage.h"
#include "network/lan_cfg_access.h"
#include "pef/pef.h"
#include "pef/pef_commands.h"
#include "session/session_access.h"
#include "support/channel_rows.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/pef_start.h"
#include "support/wait_until.h"

namespace {

constexpr uint16_t kNvramUnits = 64;
constexpr uint8_t kRequesterHandle = 0x30;  // the LAN channel's ID, session slot 0
std::atomic<uint8_t> g_destinationCount{4};

uint32_t FakeLanAccess(uint8_t, uint16_t code, void* in, void* out) {
  switch (code) {
    case kDaGetLanConfigParam: {
      const auto& request = *static_cast<LANCfgAccessRequest*>(in);
      if (request.parameter != 17) return kDataAccessNotHandled;
      auto& response = *static_cast<LANCfgAccessResponse*>(out);
      response.completionCode = kCcOk;
      response.data[0] = g_destinationCount;
      return kDataAccessHandled;
    }
    case kDaActiveSessionCount:
      *static_cast<SessActiveCountResponse*>(out) = {.completionCode = kCcOk, .activeCount = 0};
      return kDataAccessHandled;
    default:
      return kDataAccessNotHandled;
  }
}

constexpr ChannelDriverOps kFakeLanOps{nullptr, nullptr, nullptr, nullptr, FakeLanAccess};

class CommandsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(DefaultTableInit(), 0u);
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_NO_FATAL_FAILURE(StartPEFWithItsRecords());
  }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CommandsEnvironment);

}  // namespace

const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel, kPEFProgramSerial, kUndefinedChannel, PEFProgramLan(kFakeLanOps),
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kChannelTableEnd,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{};

Answer Call(CmdHandler handler, const std::vector<uint8_t>& data) {
  IPMIMsg request{};
  request.SrcChn = kRequesterHandle;
  request.NetFnLUN = kNetFnSensorEvent << 2;
  return CallHandler(handler, request, data);
}

void SetDestinationCount(uint8_t count) { g_destinationCount = count; }

std::vector<uint8_t> StoredSeldom() {
  std::vector<uint8_t> bytes(PEFGetLayout().seldomBytes);
  // The retry of a failed write holds the storage lock for a moment each time; a load that finds it held is
  // asked again.
  PSResult result = kPSBusy;
  EXPECT_TRUE(WaitUntil([&] {
    result = PSMgrLoad(kSeldomPSID, bytes.data());
    return result != kPSBusy;
  }));
  EXPECT_EQ(result, kPSOk);
  return bytes;
}

void FailNextWrites(int count) { g_memoryNvram.failWrites = count; }

void PEFCommandsTest::SetUp() {
  g_memoryNvram.failWrites = 0;
  SetDestinationCount(4);
  ASSERT_TRUE(WaitUntil([] { return !PEFConfigUpdatePending(); }));
  ASSERT_EQ(ResetPEFSettingToDefault(), kPEFRecordOk);
  PEFResetSetInProgress();
}
