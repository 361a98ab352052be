// The test environment of power sampling and limiting and the recorders behind PowerLimitTest.
#include "power_limit_fixture.h"

#include <array>
#include <mutex>

#include "core/deferred.h"
#include "dispatch/command_tables.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "power/power_sampling_internal.h"
#include "storage/persistent_storage.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/wait_until.h"

// Tests set the draw here and PsuRead hands it out at the next sample.
std::atomic<uint16_t> g_psuWatts{0};

namespace {

constexpr uint16_t kNvramUnits = 8;
constexpr uint32_t kStackBytes = 16384;
const PSRegisterEntry kPSRows[] = {{RegisterSPMRPSID, 0}, {nullptr, 0}};

// The lock and the list are allocated and never freed, so no destructor runs at program exit while
// the event task could still be recording a call.
std::mutex& g_callLock = *new std::mutex;
std::vector<uint32_t>& g_oemCalls = *new std::vector<uint32_t>;
std::atomic<uint32_t> g_hiSpeedProbes{0};

void CountHiSpeedProbe(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) { ++g_hiSpeedProbes; }

uint32_t PsuInit(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t) { return 0; }
// Returns the draw low byte first: 1200 W is 0x04B0 and goes out as B0, 04.
uint32_t PsuRead(uint16_t, uint16_t, uint32_t, PSURequest* request) {
  const uint16_t watts = g_psuWatts.load();
  request->data[0] = static_cast<uint8_t>(watts);
  request->data[1] = static_cast<uint8_t>(watts >> 8);
  return 0;
}
// Fills the entries of the driver table that the simulated supply does not offer; a non-zero
// result means failure, where the other entries return 0.
uint32_t PsuRefuse(uint16_t, uint16_t, uint32_t, PSURequest*) { return 1; }
uint32_t PsuAlert(PSUAlertISR) { return 0; }
const PSUDeviceIOAPI kPsu = {PsuInit, PsuRefuse, PsuRead, PsuRefuse, PsuRefuse, PsuAlert};

// Runs on the test's own thread when a sample arms the correction and on the event task when the
// action is taken, hence the lock.
uint32_t RecordingOEMAction(uint32_t operation, const void*, void*, uint32_t) {
  const std::lock_guard lock(g_callLock);
  g_oemCalls.push_back(operation);
  return 0;
}

// The thread and its stack are static because the task is started once and keeps running across
// the tests.
LxThread g_gpHiThread;
std::array<uint8_t, kStackBytes> g_gpHiStack;

class PowerLimitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(DefaultTableInit(), 0u);
    g_memoryNvram.bytes.assign(kNvramUnits * size_t{kNvramUnitBytes}, 0);
    // Static because the two global pointers set below only refer to these tables, which must
    // outlive SetUp.
    static DeviceTableHeader header{};
    static std::array<DeviceTableEntry, 2> rows{};
    header[static_cast<uint16_t>(DeviceClass::kNVRAMType3)] = 1;
    header[static_cast<uint16_t>(DeviceClass::kPSU)] = 1;
    header[static_cast<uint16_t>(DeviceClass::kPSU) + 1] = 1;
    rows[0] = MemoryNvramRow(kNvramUnits);
    rows[1] = {0, 0, 0, {.psu = &kPsu}};
    G_sIOTableHeaderVer3Ptr = header.data();
    G_sIOTablePtr = rows.data();
    ASSERT_EQ(PSInitializeWith(kPSRows), 0u);
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    // The only task started here. It serves the high-speed group, through which an expired
    // correction reaches its action.
    ASSERT_EQ(_lx_ThreadCreate(&g_gpHiThread, "GPHiEvt", GPHiSpeedEventHandlerTask, 0, g_gpHiStack.data(), kStackBytes,
                               32, 32, 4, kLxStartAtOnce),
              kLxSuccess);
    G_u32DcmiInitMode = kDcmiModeAfterStandard;
    ASSERT_EQ(SimplePowerMgrInit(), 0u);
    // The task timer only raises the task's event; no task waits for it here.
  }
};

// Registered while static objects are initialized, so it is in place before the tests run; the
// test framework takes over ownership of the object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PowerLimitEnvironment);

}  // namespace

// Returns a copy, so a caller can go through it while the event task adds more calls.
std::vector<uint32_t> OEMActionCalls() {
  const std::lock_guard lock(g_callLock);
  return g_oemCalls;
}

void WaitForHiSpeedTask() {
  // Registered on the first call only. The event is persistent and can be raised again by later
  // calls.
  static const int32_t probe = [] {
    const GPEventEntry entry{.mode = kGPEventPersistent, .callback = CountHiSpeedProbe};
    return RegisterGPEvent(&entry, kGPEventGroupHiSpeed);
  }();
  ASSERT_NE(probe, kGPEventRegisterFailed);
  // Read before the event is raised. Read afterwards, it could already include this probe, and the
  // wait would then never see a higher count.
  const uint32_t seen = g_hiSpeedProbes.load();
  ASSERT_EQ(SetGPTaskEvent(static_cast<uint32_t>(probe), kGPEventGroupHiSpeed), kGPEventSet);
  ASSERT_TRUE(WaitUntil([seen] { return g_hiSpeedProbes.load() > seen; }));
}

void UseOEMActionHook(bool on) {
  PowerMgmtRegisterHookFunction(kPowerHookOEMAction, on ? RecordingOEMAction : nullptr);
}

Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data) {
  IPMIMsg request{};
  // The network function sits above the two LUN bits, so the shift leaves LUN 0.
  request.NetFnLUN = kNetFnGroupExtension << 2;
  return CallHandler(handler, request, std::vector<uint8_t>(data));
}

// The tests share the manager's globals. This stops the correction and empties the history, but
// keeps the limit values and the limitSet flag of the previous test; a test that needs no limit
// set has to clear that flag itself.
void PowerLimitTest::SetUp() {
  G_u32DcmiInitMode = kDcmiModeAfterStandard;
  UseOEMActionHook(false);
  {
    const std::lock_guard lock(g_callLock);
    g_oemCalls.clear();
  }
  _lx_TimerDeactivate(&G_SPMRCorrectionTimer);
  G_PowerLimitData.activation = 0;
  ResetPowerSamplingBuffer();
}

// A correction still running would stop a timer the next test arms. A timer created here waits for the
// timer thread's pass, so an expiry it had found has raised its event; the second probe is served only
// after the pass that served that event with the first.
void PowerLimitTest::TearDown() {
  // Cleared first, so that no limit is in force while the timer is stopped and the event task
  // drained.
  G_PowerLimitData.activation = 0;
  _lx_TimerDeactivate(&G_SPMRCorrectionTimer);
  LxTimer pass = nullptr;
  ASSERT_EQ(_lx_TimerCreate(
                &pass, "pass", [](uintptr_t) {}, 0, 1, 0, 0),
            kLxSuccess);
  EXPECT_EQ(_lx_TimerDelete(&pass), kLxSuccess);
  WaitForHiSpeedTask();
  WaitForHiSpeedTask();
}

void PowerLimitTest::SetLimit(uint16_t watts, uint32_t correctionMs, uint16_t period, uint8_t action) {
  const PowerLimitSetRecord record{.reserved = 0,
                                   .exceptionAction = action,
                                   .limitWatts = watts,
                                   .correctionMs = correctionMs,
                                   .samplingPeriod = period};
  // A value other than kCcOk, so a set that writes no completion code fails the check below.
  uint8_t cc = 0xEE;
  SPMRSetPowerLimit(&record, &cc);
  ASSERT_EQ(cc, kCcOk);
  // A set that keeps the period keeps the history; these tests want to start from an empty one.
  ResetPowerSamplingBuffer();
}

// The draw stays at this value after the last sample. A count of 0 changes the draw and takes no
// sample.
void PowerLimitTest::Sample(uint16_t watts, uint32_t count) {
  g_psuWatts.store(watts);
  for (uint32_t i = 0; i < count; ++i) {
    PowerGetPowerData();
    // Skipped while the limit is inactive, so such samples fill the history but cannot arm the
    // correction.
    if (G_PowerLimitData.activation == 1) SPMRCheckAndArm();
  }
}
