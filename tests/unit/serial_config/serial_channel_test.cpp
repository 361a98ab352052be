// The serial channel's own operations on the board of the configuration tests: what the send operation
// refuses, the channel's data-access answers (authentication capabilities, channel access, session count,
// command support), its protocol type, and what a host power change puts back.
#include "serial/serial_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/deferred.h"
#include "ipmistack/command.h"
#include "power/power_manager.h"
#include "serial/serial_mux.h"
#include "serial/serial_mux_glue.h"
#include "serial_config_fixture.h"
#include "session/channel_commands.h"
#include "session/session_access.h"
#include "support/request_message.h"

namespace {

constexpr uint8_t kAccessAlwaysAvailable = 0x3A;  // alerting and both authentications off, always available
constexpr uint8_t kAccessDisabled = 0x38;

class SerialChannel : public SerialConfig {
 protected:
  void SetUp() override {
    SerialConfig::SetUp();
    instance_ = Instance(0);
    instance_->session.accessByte = kAccessAlwaysAvailable;
    instance_->muxPosition = kMuxPositionBmc;
  }
  void TearDown() override {
    // Whatever is in flight is released as the driver would release it.
    for (int i = 0; i <= kSerOutputDepth; ++i) SerChannelAsynchronousTransmitReport(instance_->channelId, 0);
    // The other tests of the program meet the channel as it started.
    instance_->session.accessByte = instance_->config->channelAccess;
    instance_->session.volatilePrivilegeLimit = instance_->config->privilegeLimit;
    SingleSessSetChnlPrivLimit(instance_->channelId, instance_->config->privilegeLimit);
    SerialConfig::TearDown();
  }
  uint32_t Send(uint8_t slot = 0) {
    IPMIMsg response = RequestMessage(0x07, 0x01, {0x00});
    return SerChannelSendMsg(instance_->channelId, slot, &response);
  }
  uint32_t Access(uint16_t code, void* in, void* out) {
    return SerChannelDataAccess(instance_->channelId, code, in, out);
  }
  SerChannelInst* instance_ = nullptr;
};

TEST_F(SerialChannel, SendRefusesWhileTheLineIsNotTheControllersOrTheChannelIsOff) {
  instance_->muxPosition = kMuxPositionSystem;
  EXPECT_EQ(Send(), 6u);
  instance_->muxPosition = kMuxPositionNotSet;
  EXPECT_EQ(Send(), 6u);
  instance_->muxPosition = kMuxPositionSol;
  EXPECT_EQ(Send(), 6u);
  instance_->muxPosition = kMuxPositionBmc;
  EXPECT_EQ(Send(1), 3u) << "a serial channel has only session slot 0";
  instance_->session.accessByte = kAccessDisabled;
  EXPECT_EQ(Send(), 6u);
}

// SOL shares port 0 on this board: the channel follows SOL's moves through its mux callback, stays quiet while
// SOL holds the line, even across a status query, and speaks again once SOL gives the line back.
TEST_F(SerialChannel, SolTakingTheSharedPortSilencesTheChannelUntilItGivesTheLineBack) {
  constexpr SerialMuxHandle kSol = 0x5017;
  uint8_t position = kMuxPositionSol;
  ASSERT_EQ(SerialMuxSetMuxPosition(kSol, 0, kMuxOpRequest, &position), kMuxOk);
  EXPECT_EQ(instance_->muxPosition, kMuxPositionSol);
  EXPECT_EQ(Send(), 6u);
  g_uart.calls.clear();
  EXPECT_EQ(Set(0, 7, {0x00, 0x09}), kCcOk);
  EXPECT_TRUE(g_uart.calls.empty()) << "SOL's UART keeps its settings";

  SerMuxRequest status{.channelId = instance_->channelId, .operation = kSerMuxOpStatus, .target = 0};
  SerMuxResponse answer{};
  ASSERT_EQ(Access(kDaSetSerialMux, &status, &answer), kDataAccessHandled);
  EXPECT_EQ(answer.position, kMuxPositionSystem) << "SOL is reported as the system";
  EXPECT_EQ(instance_->muxPosition, kMuxPositionSol);

  position = kMuxPositionBmc;
  ASSERT_EQ(SerialMuxSetMuxPosition(kSol, 0, kMuxOpForce, &position), kMuxOk);
  EXPECT_EQ(instance_->muxPosition, kMuxPositionBmc);
  EXPECT_EQ(Send(), 0u);
  ASSERT_EQ(Set(0, 7, {0x00, 0x07}), kCcOk);
}

// The driver hands over what it has after an escape cut a line short: a bracket and a character or less
// carry nothing to answer, and must not be read as a line of 255 characters.
TEST_F(SerialChannel, ATerminalLineTooShortForItsBracketsIsDropped) {
  ASSERT_EQ(Set(0, 3, {0x84}), kCcOk);
  for (const char* line : {"[", "[1", "\x1b"}) {
    g_uart.line = line;
    g_uart.sent.clear();
    SerChannelReceiveMsg(instance_->channelId);
    EXPECT_TRUE(g_uart.sent.empty()) << line;
  }
  g_uart.line = "[x]";
  SerChannelReceiveMsg(instance_->channelId);
  EXPECT_EQ(g_uart.sent, (std::vector<std::string>{"[SYS]\r\n"})) << "the answer waits behind the handshake";
  ASSERT_EQ(Set(0, 3, {0x81}), kCcOk);
}

TEST_F(SerialChannel, OneInFlightAndThreeWaitingThenTheQueueIsFull) {
  for (int accepted = 0; accepted < 1 + kSerOutputDepth; ++accepted) EXPECT_EQ(Send(), 0u) << accepted;
  EXPECT_EQ(Send(), 2u);
  // Each report lets the next entry go, so there is room again.
  SerChannelAsynchronousTransmitReport(instance_->channelId, 0);
  EXPECT_EQ(Send(), 0u);
}

TEST_F(SerialChannel, ChannelAccessReadsAndSetsTheVolatileAndStoredSettings) {
  GetChannelAccessRequest get{.channelId = instance_->channelId, .selector = kAccessSelectNonVolatile};
  GetChannelAccessResponse got{};
  ASSERT_EQ(Access(kDaGetChannelAccess, &get, &got), kDataAccessHandled);
  EXPECT_EQ(got.completionCode, 0x00);
  EXPECT_EQ(got.access, instance_->config->channelAccess);
  EXPECT_EQ(got.privilege, instance_->config->privilegeLimit);
  for (const uint8_t selector : {0, 3}) {
    get.selector = selector;
    Access(kDaGetChannelAccess, &get, &got);
    EXPECT_EQ(got.completionCode, 0xCC) << int(selector);
  }

  struct Case {
    uint8_t access;
    uint8_t privilege;
    uint8_t code;
  };
  const Case cases[] = {
      {0x82, 0x00, 0xCC},  // volatile, always available, but authentication left on
      {0xFA, 0x00, 0xCC},  // both halves at once is no selector
      {0xBA, 0x00, 0x00},  // volatile, always available, alerting and authentication off
      {0x3A, 0x83, 0x00},  // access unchanged, volatile privilege limit operator
      {0x3A, 0x85, 0xCC},  // no such privilege
      {0x3A, 0xC4, 0xCC},
  };
  for (const Case& c : cases) {
    SetChannelAccessRequest set{.channelId = instance_->channelId, .access = c.access, .privilege = c.privilege};
    ChannelAccessResponse answer{0xEE};
    ASSERT_EQ(Access(kDaSetChannelAccess, &set, &answer), kDataAccessHandled);
    EXPECT_EQ(answer.completionCode, c.code) << std::hex << int(c.access) << " " << int(c.privilege);
  }
  get.selector = kAccessSelectVolatile;
  Access(kDaGetChannelAccess, &get, &got);
  EXPECT_EQ(got.access, 0x3A);
  EXPECT_EQ(got.privilege, 3);
  // Disabled again, which gives the line back to the system.
  SetChannelAccessRequest off{.channelId = instance_->channelId, .access = 0xB8, .privilege = 0x00};
  ChannelAccessResponse answer{0xEE};
  Access(kDaSetChannelAccess, &off, &answer);
  EXPECT_EQ(answer.completionCode, 0x00);
  // The stored settings did not move.
  get.selector = kAccessSelectNonVolatile;
  Access(kDaGetChannelAccess, &get, &got);
  EXPECT_EQ(got.access, instance_->config->channelAccess);
}

TEST_F(SerialChannel, AuthenticationCapabilitiesOfThePrivilegeAsked) {
  IPMIMsg request = RequestMessage(0x06, 0x38, {0x8E, 0x04});
  std::array<uint8_t, 16> data{};
  SessAuthCapRequest in{
      .channelId = instance_->channelId, .privilege = 4, .spare = {}, .request = &request, .responseData = data.data()};
  SessAuthCapResponse out{};
  ASSERT_EQ(Access(kDaChannelAuthCapabilities, &in, &out), kDataAccessHandled);
  ASSERT_EQ(out.completionCode, 0x00);
  ASSERT_EQ(out.responseLength, 8);
  EXPECT_EQ(data[0], 0x02);  // this channel's number
  EXPECT_EQ(data[1], instance_->config->authTypeEnables[3]);
  EXPECT_EQ(data[2] & 0x18, 0x18);
  EXPECT_EQ(data[3], 0x01) << "IPMI v1.5 in the extended data that was asked for";
  in.privilege = 0;
  Access(kDaChannelAuthCapabilities, &in, &out);
  EXPECT_EQ(out.completionCode, 0xCC);
}

TEST_F(SerialChannel, CommandSupportLeavesOutTheLinesOwnSessionCommands) {
  const uint8_t app[2] = {0, 0x06};
  std::array<uint8_t, kSerCommandMaskBytes> mask{};
  ASSERT_EQ(Access(kDaCommandSupport, const_cast<uint8_t*>(app), mask.data()), kDataAccessHandled);
  for (size_t i = 0; i < mask.size(); ++i) {
    const uint8_t expected = i == 6 ? 0x7F : i == 7 ? 0xF0 : 0xFF;
    EXPECT_EQ(mask[i], expected) << i;
  }
  const uint8_t transport[2] = {0, 0x0C};
  EXPECT_EQ(Access(kDaCommandSupport, const_cast<uint8_t*>(transport), mask.data()), kDataAccessNotHandled);
  SessActiveCountResponse count{0xEE, 0xEE};
  ASSERT_EQ(Access(kDaActiveSessionCount, &count, &count), kDataAccessHandled);
  EXPECT_EQ(count.activeCount, 0);
  EXPECT_EQ(SerChannelDataAccess(kLanChannelId, kDaActiveSessionCount, &count, &count), kDataAccessNotHandled);
}

TEST_F(SerialChannel, ProtocolTypeFollowsTheConnectionMode) {
  EXPECT_EQ(GetSerChannelProtocolType(instance_->channelId), kProtocolIpmb);
  EXPECT_EQ(GetSerChannelProtocolType(kLanChannelId), 0xFF);
  EXPECT_EQ(SerChannelIDToDevID(kSecondSerialChannelId), 1);
  EXPECT_EQ(SerDevIDToChannelID(0), kSerialChannelId);
  EXPECT_EQ(SerDevIDToChannelID(kPorts), 0xFF);
}

TEST_F(SerialChannel, EveryPortOfATwoPortBoardStartsAndFollowsItsOwnMux) {
  EXPECT_EQ(IsChannelEnable(kSerialChannelId), 1);
  EXPECT_EQ(IsChannelEnable(kSecondSerialChannelId), 1);
  // Another service moving port 1 reaches port 1's instance, not port 0's.
  SerChannelInst* second = Instance(1);
  second->muxPosition = kMuxPositionBmc;
  instance_->muxPosition = kMuxPositionBmc;
  uint8_t position = kMuxPositionSystem;
  ASSERT_EQ(SerialMuxSetMuxPosition(0, 1, kMuxOpForce, &position), kMuxOk);
  EXPECT_EQ(second->muxPosition, kMuxPositionSystem);
  EXPECT_EQ(instance_->muxPosition, kMuxPositionBmc);
}

TEST_F(SerialChannel, APowerChangePutsTheStoredAccessBackAndKeepsBlocksOfAChassisCommand) {
  SerChannelInst* port0 = Instance(1);
  for (const uint8_t cause : {0, 1}) {
    SCOPED_TRACE(int(cause));
    for (SerChannelInst* instance : {port0, instance_}) {
      instance->session.accessByte = 0x39;
      instance->setInProgress = 1;
      instance->muxBlockFlags = kSerMuxBlockToSystem | kSerMuxBlockToBmc;
    }
    G_u8SystemPowerDownCause = cause;
    SerChannelOnPowerStateChange(0);
    SerChannelPowerChangeImp(0, nullptr, 0);
    for (SerChannelInst* instance : {port0, instance_}) {
      EXPECT_EQ(instance->session.accessByte, instance->config->channelAccess);
      EXPECT_EQ(instance->setInProgress, 0);
      EXPECT_EQ(instance->muxBlockFlags, cause == 1 ? kSerMuxBlockToSystem | kSerMuxBlockToBmc : 0);
    }
  }
  G_u8SystemPowerDownCause = 0;
  port0->muxBlockFlags = 0;
  instance_->muxBlockFlags = 0;
}

}  // namespace

namespace {

std::atomic<int> g_otherEventsRun{0};
void CountOtherEvent(uint32_t, GPEventEntry*, uint32_t) { ++g_otherEventsRun; }

}  // namespace

TEST_F(SerialChannel, APingWithoutAnEventOfItsOwnStaysOffAndRaisesNothing) {
  constexpr uint32_t kLowSpeed = 1;
  // The low-speed group is full: the other modules hold every bit.
  std::vector<int32_t> taken;
  const GPEventEntry other{.mode = kGPEventPersistent, .callback = CountOtherEvent};
  for (int32_t bit = 0; (bit = RegisterGPEvent(&other, kLowSpeed)) != kGPEventRegisterFailed;) taken.push_back(bit);
  const uint32_t before = instance_->pingEvent;

  EXPECT_EQ(SerCreatePingTimer(0, &instance_->pingTimer, &instance_->pingEvent),
            static_cast<uint32_t>(kGPEventRegisterFailed));
  EXPECT_EQ(instance_->pingEvent, kNoPingEvent);
  EXPECT_EQ(SerGetInstanceByTimerEventID(static_cast<uint32_t>(kGPEventRegisterFailed)), nullptr);
  EXPECT_NE(EnableSerPing(&instance_->pingTimer), kLxSuccess) << "no timer is left to start";
  SerPingTimerExpiry(0);
  while (GPEventServeOnce(kLowSpeed, kLxNoWait)) {
  }
  EXPECT_EQ(g_otherEventsRun.load(), 0) << "the ping raised the other modules' events";

  // The other tests meet a port with its ping as it started.
  for (const int32_t bit : taken) CancelGPEvent(static_cast<uint32_t>(bit), kLowSpeed);
  CancelGPEvent(before, kLowSpeed);
  ASSERT_NE(SerCreatePingTimer(0, &instance_->pingTimer, &instance_->pingEvent),
            static_cast<uint32_t>(kGPEventRegisterFailed));
}
