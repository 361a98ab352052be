// The chassis test environment and the recorders behind ChassisTest.
#include "chassis_fixture.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "chassis/chassis.h"
#include "chassis/chassis_internal.h"
#include "core/deferred.h"
#include "drivers/drivers.h"
#include "ipmistack/command.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "ipmistack/power.h"
#include "ipmistack/storage.h"
#include "platform/config_framework.h"
#include "power/power_internal.h"
#include "storage/persistent_storage.h"
#include "support/gp_event_fence.h"
#include "support/leak_exempt.h"
#include "support/os_layer.h"
#include "support/power_ground.h"
#include "support/request_message.h"
#include "support/wait_until.h"

// Starts the chassis stack once for the test program and gives tests the means to steer and
// observe it. Handle calls a command handler directly; operations reach RecordingCallback, which
// notes them in g_operations under g_recordLock and answers from the atomic switches below, so a
// test can change them while the tasks run. SettleHost clears that record, so a test must read
// CallbackOperations before settling again.
std::atomic<bool> g_supportsDiag{true};
std::atomic<bool> g_supportsSoftShutdown{true};
std::atomic<bool> g_hostObeysSoftShutdown{false};

namespace {

// Never destroyed: the tasks and timers go on running while the program ends.
std::mutex& g_recordLock = *new std::mutex;
std::vector<uint32_t>& g_operations = *new std::vector<uint32_t>;

const std::filesystem::path kToolDir = "/tmp/chassis-test-bin";
const std::filesystem::path kToolLog = "/tmp/chassis-test-bin/calls";

// Puts a script ahead of the other PATH entries, so a lookup of the tool by name finds it first.
// Each run appends its arguments as one line: called with "a" and "b", it logs "a b", which
// NotifyCalls later returns as one entry.
void InstallNotifyTool() {
  std::filesystem::create_directories(kToolDir);
  const std::filesystem::path tool = kToolDir / "cmrc";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is made executable.
  std::ofstream(tool) << "#!/bin/sh\necho \"$*\" >> " << kToolLog.string() << "\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string path = kToolDir.string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
}

const PSRegisterEntry kPSRows[] = {{RegisterChassisPSID, 0}, {nullptr, 0}};

class ChassisEnvironment : public ::testing::Environment {
 public:
  // PATH is changed before StartTestTasks runs, because setenv must not race with threads that
  // read the environment. The callback is registered and the host checked to be off before the
  // tasks can act on either.
  void SetUp() override {
    InstallNotifyTool();
    ASSERT_NO_FATAL_FAILURE(StartPowerGround(kPSRows));
    ASSERT_EQ(PowerMgrInit(), 0);
    ASSERT_EQ(ChassisInit(), 0);
    ChassisRegisterCallbackFunction(RecordingCallback);
    ASSERT_EQ(GetSystemPowerStatus(), kHostPowerOff);
    ASSERT_NO_FATAL_FAILURE(StartTestTasks(
        {{"PwrMgr", PowerMgrTask}, {"GPHiEvt", GPHiSpeedEventHandlerTask}, {"GPLoEvt", GPLoSpeedEventHandlerTask}}));
  }
};

// The constant exists for its initializer, which registers the environment before the tests run;
// gtest owns and deletes the object.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ChassisEnvironment);

}  // namespace

uint32_t RecordingCallback(uint32_t operation, uintptr_t in, uintptr_t out) {
  {
    const std::lock_guard lock(g_recordLock);
    g_operations.push_back(operation);
  }
  if (operation == kChassisOpQuerySupport) {
    const uint8_t feature = *reinterpret_cast<const uint8_t*>(in);
    const bool yes = feature == kChassisFeatureDiagInterrupt ? g_supportsDiag.load() : g_supportsSoftShutdown.load();
    *reinterpret_cast<uint32_t*>(out) = yes ? 1 : 0;
  }
  // The lock is already released here, so whatever the simulated host sets off can enter this
  // callback again without blocking.
  if (operation == kChassisOpSoftShutdown && g_hostObeysSoftShutdown.load()) BoardHostRequestSoftShutdown();
  return 0;
}

// Returns a copy, so the caller can inspect it while tasks go on recording.
std::vector<uint32_t> CallbackOperations() {
  const std::lock_guard lock(g_recordLock);
  return g_operations;
}

std::vector<std::string> NotifyCalls() {
  std::vector<std::string> calls;
  std::ifstream in(kToolLog);
  // With no log file the stream fails to open and the result is an empty list.
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

Answer Handle(uint8_t (*handler)(IPMIMsg*, uint8_t*, uint8_t*), std::initializer_list<uint8_t> data, uint8_t handle) {
  IPMIMsg request = RequestFrom(handle, kPrivOperator, 0x00, 0x00, data);
  uint8_t response[kIpmiMsgDataBytes] = {};
  // Starts at zero, so a handler that sets no length yields empty data in the Answer.
  uint8_t length = 0;
  const uint8_t cc = handler(&request, &length, response);
  return {cc, std::vector<uint8_t>(response, response + length)};
}

void ChassisTest::WaitForControls() { WaitForGPEventGroup(kChassisEventGroup); }

void ChassisTest::SettleHost(uint8_t state) {
  // Controls come first because they can queue work for the power manager, whose flags are checked
  // next.
  WaitForControls();
  // The power manager task may still be carrying out a request the last control queued.
  ASSERT_TRUE(WaitUntil([] { return G_u8PowerCycle.load() == 0 && G_u8PowerOff.load() == 0; }));
  if (GetSystemPowerStatus() != state) {
    ASSERT_EQ(state == kHostPowerOn ? RawPowerOn(kPowerDevice, 0, 0) : RawPowerOff(kPowerDevice, 0, 0), 0u);
    ASSERT_EQ(GetSystemPowerStatus(), state);
  }
  // Events from the power change must be handled before the record is cleared, or their operations
  // would show up in the next step of a test.
  WaitForGPEventGroup(kGPEventGroupHiSpeed);
  const std::lock_guard lock(g_recordLock);
  g_operations.clear();
}

void ChassisTest::SetUp() {
  g_supportsDiag.store(true);
  g_supportsSoftShutdown.store(true);
  g_hostObeysSoftShutdown.store(false);
  G_u8PowerCycleSShutdownFlag.store(0);
  G_u8PowerCycle.store(0);
  ASSERT_NE(yvo_config_set_int("watchdog_power_off_delay", 0, 0), 0);
  ASSERT_NE(yvo_config_set_bool("smm_mode_flag", 0, 0), 0);
  std::filesystem::remove(kToolLog);
  BootOptionsClear();
  // A timer left armed by an earlier test would otherwise fire during this one.
  _lx_TimerDeactivate(&G_PowerOffDelayTimer);
  _lx_TimerDeactivate(&G_BootOptionTimer);
}

void ChassisTest::TearDown() { SettleHost(0); }
