// The power manager's test environment and the recorders behind PowerTest.
#include "power_fixture.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/deferred.h"
#include "devices.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "power/power_internal.h"
#include "services/software_messages.h"
#include "support/gp_event_fence.h"
#include "support/os_layer.h"
#include "support/wait_until.h"

std::atomic<uint32_t> g_vetoedAction{kVetoNothing};
std::atomic<bool> g_holdPowerOn{false};

namespace {

// Never destroyed: the power manager's tasks and timer go on running while the program ends.
std::mutex& g_recordLock = *new std::mutex;
std::vector<HookCall>& g_hookCalls = *new std::vector<HookCall>;
std::vector<std::pair<int, uint8_t>>& g_callbackCalls = *new std::vector<std::pair<int, uint8_t>>;

uint32_t RecordingHook(uint32_t phase, uint32_t action) {
  {
    const std::lock_guard lock(g_recordLock);
    g_hookCalls.push_back({phase, action});
  }
  if (phase == kPowerMgrHookBefore && action == 1) {
    WaitUntil([] { return !g_holdPowerOn.load(); });
  }
  return phase == kPowerMgrHookBefore && action == g_vetoedAction.load() ? 0 : 1;
}

void RecordFirst(uint8_t code) {
  const std::lock_guard lock(g_recordLock);
  g_callbackCalls.emplace_back(1, code);
}
void RecordSecond(uint8_t code) {
  const std::lock_guard lock(g_recordLock);
  g_callbackCalls.emplace_back(2, code);
}
PowerMgrAfterStateChangeCB g_first{RecordFirst, nullptr};
PowerMgrAfterStateChangeCB g_second{RecordSecond, nullptr};

void WriteFile(const char* path, std::initializer_list<uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint8_t b : bytes) out.put(static_cast<char>(b));
}

class PowerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    BoardDeviceTableInit();
    std::filesystem::create_directories(std::filesystem::path(kPOHFilePath).parent_path());
    std::filesystem::create_directories(std::filesystem::path(kRestartCauseFilePath).parent_path());
    WriteFile(kPOHFilePath, {0x04, 0x03, 0x02, 0x01});
    WriteFile(kRebootCountFilePath, {kRebootsAtStart, 0, 0, 0});

    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(PowerMgrInit(), 0);
    PowerMgrRegisterCallbackFunction(kPowerMgrRegisterActionHook, reinterpret_cast<uintptr_t>(RecordingHook));
    PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&g_first));
    PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&g_second));
    // The first poll only settles the remembered state; later changes are reported.
    ASSERT_EQ(GetSystemPowerStatus(), kHostPowerOff);
    ASSERT_NO_FATAL_FAILURE(StartTestTasks(
        {{"PwrMgr", PowerMgrTask}, {"GPHiEvt", GPHiSpeedEventHandlerTask}, {"GPLoEvt", GPLoSpeedEventHandlerTask}}));
  }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PowerEnvironment);

}  // namespace

std::vector<HookCall> HookCalls() {
  const std::lock_guard lock(g_recordLock);
  return g_hookCalls;
}

std::vector<std::pair<int, uint8_t>> CallbackCalls() {
  const std::lock_guard lock(g_recordLock);
  return g_callbackCalls;
}

void PowerTest::ClearRecords() {
  const std::lock_guard lock(g_recordLock);
  g_hookCalls.clear();
  g_callbackCalls.clear();
}

void PowerTest::SettleHost(uint8_t state) {
  if (GetSystemPowerStatus() != state) {
    ASSERT_EQ(state == kHostPowerOn ? RawPowerOn(kPowerDevice, 0, 0) : RawPowerOff(kPowerDevice, 0, 0), 0u);
    ASSERT_EQ(GetSystemPowerStatus(), state);
  }
  // Callbacks of changes reported so far are on their way through the high-speed event task.
  WaitForGPEventGroup(kGPEventGroupHiSpeed);
  ClearRecords();
}

void PowerTest::SetUp() {
  g_vetoedAction.store(kVetoNothing);
  g_holdPowerOn.store(false);
  G_u8PowerCycleSShutdownFlag.store(0);
  G_u8PowerCycle.store(0);
  board::TakeSoftwareMessages();
  ClearRecords();
}
