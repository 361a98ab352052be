// The PEF test environment and the helpers behind PEFTest.
#include "pef_fixture.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "core/deferred.h"
#include "core/services.h"
#include "drivers/chassis_callbacks.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "ipmistack/power.h"
#include "ipmistack/sel.h"
#include "ipmistack/storage.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "platform/config_framework.h"
#include "platform/sel_store.h"
#include "power/power_internal.h"
#include "power/power_manager.h"
#include "sel/sel.h"
#include "sel/sel_internal.h"
#include "services/sel_store.h"
#include "support/event_records.h"
#include "support/os_layer.h"
#include "support/power_ground.h"
#include "support/wait_until.h"

namespace {

const PSRegisterEntry kPSRows[] = {
    {RegisterSELPSID, 0}, {RegisterPEFSeldomPSID, 1}, {RegisterPEFOftenPSID, 0}, {nullptr, 0}};

void StartSEL() {
  static int serial = 0;
  ASSERT_NE(yvo_config_set_int(selstore::kPendingModeKey, kSELModeLinear, 0), 0);
  ASSERT_NE(yvo_config_set_bool(kKeyFullnessLogging, 0, 0), 0);
  ASSERT_NE(yvo_config_set_bool(kKeyInitialFullness, 0, 0), 0);
  const std::string path = "/tmp/pef-sel-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".db";
  selstore::SelDatabase::Instance().Use(path, 200);
  ASSERT_EQ(SELInit(), 0);
  ASSERT_TRUE(WaitUntil([] { return G_u32SELLoadDone.load() == 1; }));
}

void StopSEL() {
  const int32_t bit = G_i32SELClearEventBit.exchange(kGPEventRegisterFailed);
  if (bit != kGPEventRegisterFailed) CancelGPEvent(static_cast<uint32_t>(bit), kSELEventGroupLoSpeed);
  selstore::SelDatabase::Instance().Close();
}

class PEFEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartPowerGround(kPSRows));
    ASSERT_EQ(PowerMgrInit(), 0);
    ASSERT_EQ(BoardChassisCallbacksRegister(), 0);
    CalcPEFMemSize(0);
    StartSEL();
    ASSERT_EQ(PEFInit(), 0);
    ASSERT_NE(G_u8PEFFlags & kPEFFlagReady, 0) << "PEF ready";
    ASSERT_NO_FATAL_FAILURE(StartTestTasks(
        {{"PwrMgr", PowerMgrTask}, {"GPHiEvt", GPHiSpeedEventHandlerTask}, {"GPLoEvt", GPLoSpeedEventHandlerTask}}));
  }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PEFEnvironment);

}  // namespace

void FreshSEL() {
  StopSEL();
  StartSEL();
}

std::vector<uint8_t> FilterFor(uint8_t sensorType, uint8_t actions) {
  std::vector<uint8_t> filter(kEventFilterBytes, 0x00);
  filter[0] = 0x80;
  filter[1] = actions;
  for (size_t i = 4; i <= 8; ++i) filter[i] = 0xFF;
  filter[6] = sensorType;
  filter[9] = 0xFF;  // every offset
  filter[10] = 0xFF;
  for (size_t d = 0; d < 3; ++d) filter[11 + 3 * d + 1] = 0xFF;  // compare 1 FFh on zero bits: always true
  return filter;
}

SELRecord EventRecord(uint8_t sensorType, uint8_t sensorNum, uint8_t data1) {
  return SystemEventRecord(0x41, sensorType, sensorNum, data1);
}

uint16_t StoreInSEL(SELRecord record) {
  EXPECT_EQ(AddSELEntry(kEventSourceBMC, &record), 0x00);
  return SELRecordID(record);
}

std::vector<uint8_t> LoggedActions() {
  std::vector<uint8_t> actions;
  uint8_t bytes[kSELStoreRecordBytes] = {};
  uint16_t index = kSELStoreNoIndex;
  if (qorv_sel_get_entry_first(&index, bytes) != 0) return actions;
  while (index != kSELStoreNoIndex) {
    SELRecord record{};
    SELRecordFromBytes(bytes, record);
    if (record.u8SensorType == 0x12 && record.u8SensorNum == 0xFE) actions.push_back(record.au8EventData[1]);
    uint16_t next = kSELStoreNoIndex;
    if (qorv_sel_get_entry(index, &next, bytes) != 0) break;
    index = next;
  }
  return actions;
}

StoredIDs StoredProcessedIDs() {
  uint8_t bytes[kPEFOftenBytes] = {};
  EXPECT_EQ(PSMgrLoad(kOftenPSID, bytes), kPSOk);
  return {static_cast<uint16_t>(bytes[0] | bytes[1] << 8), static_cast<uint16_t>(bytes[2] | bytes[3] << 8)};
}

void PEFTest::SetUp() {
  ASSERT_TRUE(WaitIdle());
  FreshSEL();
  PEFRegisterPEFHookFunction(nullptr);
  SetManufacturingTestMode(0);
  G_u16PEFActionDelayTicks = 1;
  G_u8PEFPostponeCountdown = kPEFPostponeNone;
  _lx_TimerDeactivate(&G_sPEFPostponeTimer);
  _lx_TimerDeactivate(&G_sPEFStartupTimer);
  _lx_TimerDeactivate(&G_sPEFAlertStartupTimer);
  G_u8PEFFlags &= static_cast<uint8_t>(~(kPEFFlagStartupDelay | kPEFFlagAlertStartupDelay));
  Configure({}, kPEFControlEnable, 0x3F);
  ASSERT_EQ(PEFClearSEL(), kPSOk);
  G_bPEFBMCIDUpdated = false;
  G_bPEFSoftwareIDUpdated = false;
  G_bPEFSELClearPending = false;
  SettleHost(kHostPowerOn);
  GetPEFAction();
  ClearPEFAction();
}

void PEFTest::TearDown() { ASSERT_TRUE(WaitIdle()); }

void PEFTest::Configure(const std::vector<std::vector<uint8_t>>& filters, uint8_t control, uint8_t actions,
                        uint8_t startupDelay) {
  const SemaphoreGuard lock(G_sPEFSemaphore, 100);
  ASSERT_TRUE(lock);
  const std::span<uint8_t> record = PEFSeldomConfig();
  record[kPEFControlOffset] = control;
  record[kPEFActionControlOffset] = actions;
  record[kPEFStartupDelayOffset] = startupDelay;
  std::memset(record.data() + kPEFFilterTableOffset, 0, kEventFilterBytes * PEFGetLayout().filters);
  size_t n = 0;
  for (const std::vector<uint8_t>& filter : filters) {
    std::memcpy(record.data() + kPEFFilterTableOffset + kEventFilterBytes * n++, filter.data(), kEventFilterBytes);
  }
  PEFControlChanged();
}

bool PEFTest::WaitIdle() {
  return WaitUntil([] { return (G_u8PEFFlags & kPEFFlagEventInProgress) == 0 && G_u8PEFQueueRecordCount == 0; });
}

uint32_t PEFTest::Process(SELRecord record, uint32_t origin) {
  const uint32_t result = PEFGo(origin, &record);
  EXPECT_TRUE(WaitIdle());
  return result;
}

void PEFTest::SettleHost(uint8_t state) {
  if (GetSystemPowerStatus() == state) return;
  ASSERT_EQ(state == kHostPowerOn ? RawPowerOn(kPowerDevice, 0, 0) : RawPowerOff(kPowerDevice, 0, 0), 0u);
  ASSERT_TRUE(WaitUntil([state] { return GetSystemPowerStatus() == state; }));
}
