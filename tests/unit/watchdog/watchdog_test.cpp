// The watchdog as a host's software drives it: Set, Reset and Get over a running timer thread, the pre-timeout
// and expiry with their flags and hook calls, the built-in power action carried out by the power manager, and
// the stops on host power changes.
#include "watchdog/watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/services.h"
#include "ipmistack/command.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "ipmistack/network.h"
#include "ipmistack/power.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "network/lan_records.h"
#include "power/power_internal.h"
#include "power/power_manager.h"
#include "storage/persistent_storage.h"
#include "support/gp_event_fence.h"
#include "support/os_layer.h"
#include "support/power_ground.h"
#include "support/request_message.h"
#include "support/wait_until.h"

namespace {

constexpr uint8_t kKcsHandle = 0x70;
constexpr uint8_t kUseSMSOS = 4;
constexpr uint8_t kDontLog = 0x80;
constexpr uint8_t kDontStop = 0x40;
constexpr uint8_t kRunning = 0x40;
constexpr uint8_t kNoAction = 0x00;
constexpr uint8_t kHardReset = 0x01;
constexpr uint8_t kPowerDown = 0x02;
constexpr uint8_t kNMI = 0x20;

struct HookCall {
  uint32_t event;
  uint8_t interrupt;
  uint8_t action;
  bool operator==(const HookCall&) const = default;
};
std::mutex& g_hookLock = *new std::mutex;
std::vector<HookCall>& g_hookCalls = *new std::vector<HookCall>;

uint32_t RecordingHook(uint32_t event, uint8_t interrupt, uint8_t action) {
  const std::lock_guard lock(g_hookLock);
  g_hookCalls.push_back({event, interrupt, action});
  return 0;
}
std::vector<HookCall> HookCalls() {
  const std::lock_guard lock(g_hookLock);
  return g_hookCalls;
}

const PSRegisterEntry kPSRows[] = {{RegisterLANIPCfgPSID, 1}, {nullptr, 0}};
constexpr uint8_t kLanChannelId = 3;  // LAN-01

class WatchdogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartPowerGround(kPSRows));
    ASSERT_EQ(DefaultTableInit(), 0u);
    CalcLANIPConfigMemSize(0);
    CalcNetworkMemFunc(0);
    ASSERT_EQ(LANIPConfigInit(), kLANIPCfgOk);
    ASSERT_EQ(NetworkInit(), kLANIPCfgOk);
    ASSERT_EQ(PowerMgrInit(), 0);
    ASSERT_EQ(WatchdogTimerInit(), 0);
    ASSERT_NO_FATAL_FAILURE(StartTestTasks(
        {{"PwrMgr", PowerMgrTask}, {"GPHiEvt", GPHiSpeedEventHandlerTask}, {"GPLoEvt", GPLoSpeedEventHandlerTask}}));
  }
};
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WatchdogEnvironment);

struct Answer {
  uint8_t cc;
  std::vector<uint8_t> data;
};
Answer Handle(uint8_t (*handler)(IPMIMsg*, uint8_t*, uint8_t*), std::initializer_list<uint8_t> data) {
  IPMIMsg request = RequestFrom(kKcsHandle, kPrivOperator, 0x06, 0x00, data);
  uint8_t response[kIpmiMsgDataBytes] = {};
  uint8_t length = 0;
  const uint8_t cc = handler(&request, &length, response);
  return {cc, std::vector<uint8_t>(response, response + length)};
}
// Set Watchdog Timer: countdown in 100 ms units.
uint8_t Set(uint8_t use, uint8_t actions, uint8_t interval, uint16_t countdown, uint8_t clear = 0) {
  return Handle(CmdSetWatchdogTimer, {use, actions, interval, clear, static_cast<uint8_t>(countdown & 0xFF),
                                      static_cast<uint8_t>(countdown >> 8)})
      .cc;
}
uint8_t Reset() { return Handle(CmdResetWatchdogTimer, {}).cc; }
std::vector<uint8_t> Get() {
  const Answer a = Handle(CmdGetWatchdogTimer, {});
  EXPECT_EQ(a.cc, kCcOk);
  return a.data;
}
bool PreTimeoutFlag() {
  uint8_t flags[kSMSFlagCount] = {};
  GetSMSMessageFlags(flags);
  return flags[kSMSFlagWatchdogPreTimeout] != 0;
}
bool Running() { return (Get().at(0) & kRunning) != 0; }
// The present countdown, in 100 ms units.
int Present() {
  const std::vector<uint8_t> got = Get();
  return got.at(6) | got.at(7) << 8;
}

void PowerHost(uint8_t state) {
  ASSERT_TRUE(WaitUntil([] { return G_u8PowerOff.load() == 0 && G_u8PowerCycle.load() == 0; }));
  if (GetSystemPowerStatus() != state) {
    ASSERT_EQ(state == kHostPowerOn ? RawPowerOn(kPowerDevice, 0, 0) : RawPowerOff(kPowerDevice, 0, 0), 0u);
  }
  ASSERT_TRUE(WaitUntil([state] { return GetSystemPowerStatus() == state; }));
}

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StopWatchdogTimer(), kWatchdogOk);
    // A pre-timeout or an expiry of the last test may have fired just before it stopped the timer; its action
    // runs on the low-speed event task and must not reach this test's hook.
    WaitForGPEventGroup(~kGPEventGroupHiSpeed);
    WatchdogRegisterCallbackFunction(RecordingHook);
    const std::lock_guard lock(g_hookLock);
    g_hookCalls.clear();
  }
  void TearDown() override {
    StopWatchdogTimer();
    WatchdogRegisterCallbackFunction(nullptr);
  }
};

// First in the program: nothing has been set yet.
TEST_F(WatchdogTest, ResetBeforeAnySetIsRefused) {
  ASSERT_EQ(G_u8TimerSetFlag.load(), 0);
  EXPECT_EQ(Reset(), 0x80);
  EXPECT_FALSE(Running());
}

TEST_F(WatchdogTest, SetRefusesBadFields) {
  struct Case {
    const char* name;
    std::array<uint8_t, 6> request;
    uint8_t cc;
  };
  const Case cases[] = {
      {"timer use 0", {0x00, 0x00, 0, 0, 10, 0}, kCcInvalidDataField},
      {"timer use 6", {0x06, 0x00, 0, 0, 10, 0}, kCcInvalidDataField},
      {"use reserved bits", {0x0C, 0x00, 0, 0, 10, 0}, kCcInvalidDataField},
      {"flag bit 0", {0x04, 0x00, 0, 0x01, 10, 0}, kCcInvalidDataField},
      {"flag bit 7", {0x04, 0x00, 0, 0x80, 10, 0}, kCcInvalidDataField},
      {"actions reserved", {0x04, 0x04, 0, 0, 10, 0}, kCcInvalidDataField},
      {"messaging interrupt", {0x04, 0x30, 0, 0, 10, 0}, kCcInvalidDataField},
      {"countdown below interval", {0x04, 0x00, 2, 0, 19, 0}, kCcInvalidDataField},
      {"countdown equal to interval", {0x04, 0x00, 2, 0, 20, 0}, kCcOk},
  };
  for (const Case& c : cases) {
    const auto& r = c.request;
    EXPECT_EQ(Handle(CmdSetWatchdogTimer, {r[0], r[1], r[2], r[3], r[4], r[5]}).cc, c.cc) << c.name;
  }
}

TEST_F(WatchdogTest, SetLoadsWithoutStartingAndGetReportsIt) {
  ASSERT_EQ(Set(kUseSMSOS | kDontLog, kNMI | kPowerDown, 3, 600), kCcOk);
  const std::vector<uint8_t> expected = {kUseSMSOS | kDontLog, kNMI | kPowerDown, 3, 0, 0x58, 0x02, 0x58, 0x02};
  EXPECT_EQ(Get(), expected);
}

TEST_F(WatchdogTest, ResetWithTheHostOffStartsNothing) {
  PowerHost(kHostPowerOff);
  ASSERT_EQ(Set(kUseSMSOS, kNoAction, 0, 10), kCcOk);
  EXPECT_EQ(Reset(), kCcOk);
  EXPECT_FALSE(Running());
}

TEST_F(WatchdogTest, LeftAloneItRaisesThePreTimeoutThenExpires) {
  PowerHost(kHostPowerOn);
  ASSERT_EQ(Set(kUseSMSOS, kNMI | kHardReset, 1, 15, 0x3E), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  EXPECT_TRUE(Running());
  ASSERT_TRUE(WaitUntil([] { return HookCalls().size() == 2; }));
  const std::vector<HookCall> expected = {{kWatchdogHookPreTimeout, 2, 1}, {kWatchdogHookExpiry, 2, 1}};
  EXPECT_EQ(HookCalls(), expected);
  const std::vector<uint8_t> got = Get();
  EXPECT_EQ(got[0] & kRunning, 0);
  EXPECT_EQ(got[3], 1 << kUseSMSOS);  // expiration flag of the timer use
  EXPECT_EQ(got[6] | got[7], 0);      // nothing left to count
  EXPECT_TRUE(PreTimeoutFlag());
  EXPECT_EQ(GetSystemPowerStatus(), kHostPowerOn);  // the hook replaced the reset
}

// Each Reset starts the whole countdown again, so a watchdog fed in time never reaches its pre-timeout. The
// countdown is far longer than the test, so no timing of the machine decides the outcome.
TEST_F(WatchdogTest, ResetInTimeNeverFires) {
  PowerHost(kHostPowerOn);
  constexpr uint16_t kCountdown = 600;  // 60 s
  ASSERT_EQ(Set(kUseSMSOS, kNoAction, 1, kCountdown), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  for (int feed = 0; feed < 3; ++feed) {
    ASSERT_TRUE(WaitUntil([] { return Present() + 2 <= kCountdown; })) << "it counts down";
    ASSERT_EQ(Reset(), kCcOk);
    EXPECT_GE(Present() + 10, kCountdown) << "the whole countdown again";
  }
  EXPECT_TRUE(HookCalls().empty());
  EXPECT_TRUE(Running());
}

TEST_F(WatchdogTest, ResetAfterThePreTimeoutPointIsRefused) {
  PowerHost(kHostPowerOn);
  ClearPreTimeOutFlag();
  ASSERT_EQ(Set(kUseSMSOS, kNMI, 1, 20), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  ASSERT_TRUE(WaitUntil([] { return PreTimeoutFlag(); }));
  // Past the point: under one interval (10 units of 100 ms) left.
  ASSERT_TRUE(WaitUntil([] {
    const std::vector<uint8_t> got = Get();
    return got[7] == 0 && got[6] < 10;
  }));
  EXPECT_EQ(Reset(), kCcNotSupportedInPresentState);
  EXPECT_TRUE(Running());  // the countdown goes on
}

TEST_F(WatchdogTest, ZeroCountdownFiresAtOnce) {
  PowerHost(kHostPowerOn);
  ASSERT_EQ(Set(kUseSMSOS, kNoAction, 0, 0), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  ASSERT_TRUE(WaitUntil([] { return HookCalls().size() == 2; }));
  EXPECT_EQ(HookCalls().back().event, kWatchdogHookExpiry);
  EXPECT_FALSE(Running());
}

TEST_F(WatchdogTest, DontLogCoversOneExpiry) {
  PowerHost(kHostPowerOn);
  ASSERT_EQ(Set(kUseSMSOS | kDontLog, kNoAction, 0, 0), kCcOk);
  EXPECT_NE(Get()[0] & kDontLog, 0);
  ASSERT_EQ(Reset(), kCcOk);
  EXPECT_EQ(Get()[0] & kDontLog, 0);
  EXPECT_EQ(G_u8DoNotLogFlag.load(), 1);
}

TEST_F(WatchdogTest, SetWhileRunningStopsUnlessDontStop) {
  PowerHost(kHostPowerOn);
  ASSERT_EQ(Set(kUseSMSOS, kNoAction, 0, 100), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  ASSERT_EQ(Set(kUseSMSOS | kDontStop, kNoAction, 0, 100), kCcOk);
  EXPECT_TRUE(Running());
  ASSERT_EQ(Set(kUseSMSOS, kNoAction, 0, 100), kCcOk);
  EXPECT_FALSE(Running());
}

TEST_F(WatchdogTest, HostPowerOffAndHardResetStopIt) {
  PowerHost(kHostPowerOn);
  for (uint8_t change : {kPowerStateChangeOff, kPowerStateChangeResetDone}) {
    ASSERT_EQ(Set(kUseSMSOS, kNMI, 1, 100), kCcOk);
    ASSERT_EQ(Reset(), kCcOk);
    SetSMSMessageFlag(kSMSFlagWatchdogPreTimeout);
    WatchdogOnPowerStateChange(change);
    EXPECT_FALSE(Running()) << int{change};
    EXPECT_FALSE(PreTimeoutFlag()) << int{change};
  }
  ASSERT_EQ(Set(kUseSMSOS, kNMI, 1, 100), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  WatchdogOnPowerStateChange(kPowerStateChangeOn);
  EXPECT_TRUE(Running());
}

TEST_F(WatchdogTest, WithoutAHookTheExpiryPowersTheHostDown) {
  WatchdogRegisterCallbackFunction(nullptr);
  PowerHost(kHostPowerOn);
  ASSERT_EQ(Set(kUseSMSOS, kPowerDown, 0, 2), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  ASSERT_TRUE(WaitUntil([] { return GetSystemPowerStatus() == kHostPowerOff; }));
  EXPECT_EQ(GetRestartReason() & kRestartCauseBits, kRestartCauseWatchdog);
  EXPECT_FALSE(Running());
}

// A suspension asked for while the watchdog runs ends when it stops, so the BMC answers ARP again.
TEST_F(WatchdogTest, StopEndsTheARPSuspension) {
  const uint8_t dev = ChannelIDToDevID(kLanChannelId);
  ASSERT_NE(dev, 0xFF);
  ASSERT_EQ(ARPSetBMCARPControl(dev, kArpReplies), kDelayedApplyOk);
  G_asLANIPCfgInfo[dev].arpControl = kArpReplies;
  PowerHost(kHostPowerOn);
  ASSERT_EQ(Set(kUseSMSOS, kNoAction, 0, 100), kCcOk);
  ASSERT_EQ(Reset(), kCcOk);
  G_sSuspendARPsReq = {kLanChannelId, kArpReplies};
  ASSERT_EQ(WatchdogARPSuspendControl(dev, kWatchdogARPSuspend), kWatchdogOk);
  EXPECT_EQ(G_asNICInfo[dev].arpControl, 0);
  ASSERT_EQ(StopWatchdogTimer(), kWatchdogOk);
  EXPECT_EQ(G_asNICInfo[dev].arpControl, kArpReplies);
  EXPECT_EQ(G_asLANIPCfgInfo[dev].arpControl, kArpReplies);
  // Stopped, the watchdog suspends nothing.
  EXPECT_EQ(WatchdogARPSuspendControl(dev, kWatchdogARPSuspend), kWatchdogOk);
  EXPECT_EQ(G_asNICInfo[dev].arpControl, kArpReplies);
  G_sSuspendARPsReq = {};
}

}  // namespace
