// The IPMB channel over the board's bus: what a received frame becomes, how messages leave (buffered and
// direct), the satellite's answers coming back, and the session-less privilege of the device.
#include "channel/ipmb/ipmb_channel.h"

#include <gtest/gtest.h>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/system_objects.h"
#include "drivers/ipmb_bus.h"
#include "ipmb_fixture.h"
#include "ipmistack/command.h"
#include "platform/hardware_drivers.h"

namespace {

// The tests play the part of the dispatcher: they move frames through the channel by calling its
// receive and report functions themselves, then look at the queues, the event flags and the bus.
// This command is the one the satellite answers with data, which makes a full round trip visible.
constexpr uint8_t kCmdGetDeviceId = 0x01;
constexpr uint8_t kOtherAddress = 0x30;
constexpr uint8_t kSilentAddress = 0x74;
constexpr uint8_t kClientAddress = 0x81;

// The channel is started once for the whole program, and the queues, the bus and the event flags
// are global. What one test leaves there can be seen by the next, which is why SetUp works on all
// three before each body.
class IpmbChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DrainQueues();
    while (BoardIpmbPendingFrames() > 0) IPMBChannelReceiveMsg(kIpmbChannelId);
    ClearEvents();
  }
  // Asks for any of the 32 bits with the clearing option and without waiting. The result is
  // ignored because finding no event set is just as good.
  static void ClearEvents() {
    uint32_t actual = 0;
    _lx_EventFlagsGet(&G_IPMIMessageEvent, 0xFFFFFFFFu, kLxOrClear, &actual, kLxNoWait);
  }
  // Waits for one of the channel's event bits and clears it.
  static bool WaitEvent(uint32_t event) {
    // The wait ends after five seconds at the latest, so a missing event fails the test instead of
    // hanging it. Only the named event of this channel is asked for; other bits stay set.
    uint32_t actual = 0;
    return _lx_EventFlagsGet(&G_IPMIMessageEvent, ChannelEventBits(kIpmbChannelId, event), kLxOrClear, &actual,
                             5 * kLxTicksPerSecond) == kLxSuccess;
  }
  // The default 04h means sequence number 1 with requester LUN 0, as the sequence sits above the
  // two LUN bits. Tests of the direct path add their flag to this same byte.
  static IPMIMsg SatelliteRequest(uint8_t rsA, uint8_t cmd, uint8_t rqSeqLun = 0x04) {
    IPMIMsg msg{};
    msg.RsA = rsA;
    msg.NetFnLUN = kNetFnApp << 2;
    msg.RqA = kControllerAddress;
    msg.RqSeqLUN = rqSeqLun;
    msg.CmdId = cmd;
    return msg;
  }
};

// These values were recorded by the test environment before and after the channel's start. They
// can't be observed here, because the channel is already running when the first test begins.
TEST_F(IpmbChannelTest, ControllerStatusAndSendBeforeStart) {
  EXPECT_EQ(g_start.statusBeforeInit, kI2CStatusNotStarted);
  EXPECT_EQ(g_start.statusAfterInit, kI2CStatusReady);
  EXPECT_EQ(g_start.sendBeforeInit, kIpmbNotStarted);
  EXPECT_EQ(IPMBListenChannelId(), kIpmbChannelId);
  EXPECT_EQ(IsChannelEnable(kIpmbChannelId), 1);
}

struct ReceiveCase {
  const char* name;
  std::vector<uint8_t> frame;
  // A request must land on the request queue alone and a response on the response queue alone. A
  // dropped frame must reach neither.
  enum { kDropped, kRequest, kResponse } outcome;
};

std::vector<uint8_t> WithPad(std::vector<uint8_t> frame) {
  frame.insert(frame.begin(), 0x00);
  return frame;
}
// Adding one breaks the second checksum whatever its value, with 255 wrapping to 0. The header
// checksum stays correct, so the frame gets as far as the second check.
std::vector<uint8_t> Damaged(std::vector<uint8_t> frame) {
  frame.back() = static_cast<uint8_t>(frame.back() + 1);
  return frame;
}

TEST_F(IpmbChannelTest, ReceivedFramesAreFilteredDecodedAndQueued) {
  BusClient client;
  ASSERT_TRUE(client.Connected());
  // The short frame has a correct header checksum, since 20h + 18h + C8h is 100h, so its length is
  // what rules it out. The two rows for another address differ only in the LUN: 0 is dropped and 2
  // is let through.
  const std::vector<ReceiveCase> cases = {
      {"request to the controller", RequestFrame(kControllerAddress, kNetFnApp, 0, kClientAddress, 5, 0x01),
       ReceiveCase::kRequest},
      {"LUN 0 for another controller", RequestFrame(kOtherAddress, kNetFnApp, 0, kClientAddress, 5, 0x01),
       ReceiveCase::kDropped},
      {"LUN 2 for another address passes", RequestFrame(kOtherAddress, kNetFnApp, 2, kClientAddress, 5, 0x01),
       ReceiveCase::kRequest},
      {"leading pad byte", WithPad(RequestFrame(kControllerAddress, kNetFnApp, 0, kClientAddress, 5, 0x01)),
       ReceiveCase::kRequest},
      {"bad second checksum", Damaged(RequestFrame(kControllerAddress, kNetFnApp, 0, kClientAddress, 5, 0x01)),
       ReceiveCase::kDropped},
      {"short frame", {kControllerAddress, 0x18, 0xC8}, ReceiveCase::kDropped},
      {"response", RequestFrame(kControllerAddress, kNetFnApp + 1, 0, kClientAddress, 5, 0x01, {0x00}),
       ReceiveCase::kResponse},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    client.Send(c.frame);
    // The frame reaches the bus through a socket, so it may not be counted yet when Send returns.
    // Receiving at once could find nothing, and a row that expects a drop would then pass for the
    // wrong reason.
    ASSERT_TRUE(WaitUntil([] { return BoardIpmbPendingFrames() == 1; }));
    IPMBChannelReceiveMsg(kIpmbChannelId);
    // Both queues are read in every case, so a message on the wrong queue is noticed and is not
    // left for the next row.
    const std::optional<IPMIMsg> request = TakeRequest();
    const std::optional<IPMIMsg> response = TakeResponse();
    EXPECT_EQ(request.has_value(), c.outcome == ReceiveCase::kRequest);
    EXPECT_EQ(response.has_value(), c.outcome == ReceiveCase::kResponse);
    const std::optional<IPMIMsg>& got = request ? request : response;
    if (!got) continue;
    EXPECT_EQ(got->SrcChn, MakeSessionLessChannelHandle(kIpmbChannelId));
    // Administrator is the session-less privilege in force here. The test that lowers it sets it
    // back at its end, since this check depends on it.
    EXPECT_EQ(got->Priv, kPrivAdministrator);
    EXPECT_EQ(got->CmdId, 0x01);
    EXPECT_EQ(got->RqSeqLUN >> 2, 5);
  }
}

TEST_F(IpmbChannelTest, BufferedSendReachesTheSatelliteAndItsAnswerComesBack) {
  // The monitor joins before anything is sent, so that it is present for the request as well as
  // the answer.
  BusClient monitor;
  ASSERT_TRUE(monitor.Connected());
  IPMIMsg request = SatelliteRequest(kBoardSatelliteAddress, kCmdGetDeviceId);
  // Success here means only that the message was accepted. Whether it went out is told later by a
  // transmit event.
  ASSERT_EQ(ChannelSendMsg(MakeSessionLessChannelHandle(kIpmbChannelId), &request), kChannelOk);
  ASSERT_TRUE(WaitEvent(kChannelEventTransmitDone));
  // The dispatcher would make this report after the event; as it isn't running, the test does. The
  // second argument is 0 after a completed transmission and 1 after a failed one.
  ChannelAsynchronousTransmitReport(kIpmbChannelId, 0);

  // The monitor sees the request go out and the satellite's answer.
  const auto seen = monitor.Receive();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ((*seen)[0], kBoardSatelliteAddress);
  const auto answer = monitor.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)[0], kControllerAddress);

  ASSERT_TRUE(WaitUntil([] { return BoardIpmbPendingFrames() == 1; }));
  IPMBChannelReceiveMsg(kIpmbChannelId);
  const std::optional<IPMIMsg> response = TakeResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->NetFnLUN >> 2, kNetFnApp + 1);
  EXPECT_EQ(response->RsA, kBoardSatelliteAddress);
  // Sequence and LUN must return unchanged so that the answer can be matched to its request. Both
  // LUNs are 0 here, so their exchange by the satellite leaves the byte at 04h.
  EXPECT_EQ(response->RqSeqLUN, request.RqSeqLUN);
  // The completion code and 15 data bytes make 16. The 23-byte frame loses six header bytes and
  // the last checksum on its way into the message.
  ASSERT_EQ(response->CmdDataLen, 16);
  EXPECT_EQ(response->CmdData[0], kCcOk);
}

TEST_F(IpmbChannelTest, FrameNobodyTakesFailsAsynchronously) {
  // The test relies on nobody taking the frame, so no outside client may still be connected. The
  // destructor of BusClient waits for its departure to make this hold between tests.
  ASSERT_EQ(BoardIpmbClients(), 0u);
  IPMIMsg request = SatelliteRequest(kSilentAddress, kCmdGetDeviceId);
  // The buffered path accepts a message even for a silent address; the failure shows up only in
  // the event awaited next.
  ASSERT_EQ(ChannelSendMsg(MakeSessionLessChannelHandle(kIpmbChannelId), &request), kChannelOk);
  ASSERT_TRUE(WaitEvent(kChannelEventTransmitFailed));
  ChannelAsynchronousTransmitReport(kIpmbChannelId, 1);
  EXPECT_EQ(BoardIpmbPendingFrames(), 0);
}

TEST_F(IpmbChannelTest, DirectSendReportsTheDriversOutcome) {
  ASSERT_EQ(BoardIpmbClients(), 0u);
  // The direct-send bit travels in the sequence and LUN byte and makes the call itself return the
  // driver's outcome, here a refusal on write.
  IPMIMsg silent = SatelliteRequest(kSilentAddress, kCmdGetDeviceId, 0x04 | kIpmbDirectSendBit);
  EXPECT_EQ(IPMBChannelSendMsg(kIpmbChannelId, 0, &silent), kChannelNakOnWrite);

  IPMIMsg satellite = SatelliteRequest(kBoardSatelliteAddress, kCmdGetDeviceId, 0x04 | kIpmbDirectSendBit);
  EXPECT_EQ(IPMBChannelSendMsg(kIpmbChannelId, 0, &satellite), kChannelOk);
  EXPECT_TRUE(WaitUntil([] { return BoardIpmbPendingFrames() == 1; }));
  // A direct send raises no transmit event: its outcome was the result.
  uint32_t actual = 0;
  // Reads the flags without clearing or waiting. It can prove that nothing was raised only because
  // SetUp cleared the earlier events.
  EXPECT_EQ(_lx_EventFlagsGet(&G_IPMIMessageEvent, 0xFFFFFFFFu, kLxOr, &actual, kLxNoWait), kLxNoEvents);
}

TEST_F(IpmbChannelTest, SessionLessPrivilegeIsTheDevicesAndGivenToRequests) {
  const uint8_t user[1] = {kPrivUser};
  // Both bytes start at EEh, so a completion code or privilege that was never written can't pass
  // for an expected one.
  uint8_t out[2] = {0xEE, 0xEE};
  EXPECT_EQ(IPMBChannelDataAccess(kIpmbChannelId, kDaSetSessionLessPrivilege, const_cast<uint8_t*>(user), out),
            kDataAccessHandled);
  EXPECT_EQ(out[0], kCcOk);
  EXPECT_EQ(IPMBChannelDataAccess(kIpmbChannelId, kDaGetSessionLessPrivilege, nullptr, out), kDataAccessHandled);
  EXPECT_EQ(out[0], kCcOk);
  EXPECT_EQ(out[1], kPrivUser);

  BusClient client;
  ASSERT_TRUE(client.Connected());
  // The frame itself carries no privilege. The level on the queued message must therefore come
  // from the setting changed above.
  client.Send(RequestFrame(kControllerAddress, kNetFnApp, 0, kClientAddress, 1, kCmdGetDeviceId));
  ASSERT_TRUE(WaitUntil([] { return BoardIpmbPendingFrames() == 1; }));
  IPMBChannelReceiveMsg(kIpmbChannelId);
  const std::optional<IPMIMsg> request = TakeRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->Priv, kPrivUser);

  const uint8_t admin[1] = {kPrivAdministrator};
  // The setting belongs to the device and outlasts the test, so it is put back for the tests that
  // expect administrator requests.
  IPMBChannelDataAccess(kIpmbChannelId, kDaSetSessionLessPrivilege, const_cast<uint8_t*>(admin), out);
  // A channel without an IPMB device answers, but refuses; other codes are not the channel's.
  constexpr uint8_t kNotIpmb = 6;
  // Handled and successful are separate answers: the call reports the code as handled while the
  // first output byte carries the refusal. A code that is not the channel's is reported through
  // the return value instead.
  EXPECT_EQ(IPMBChannelDataAccess(kNotIpmb, kDaGetSessionLessPrivilege, nullptr, out), kDataAccessHandled);
  EXPECT_EQ(out[0], kCcInvalidDataField);
  EXPECT_EQ(IPMBChannelDataAccess(kIpmbChannelId, kDaNetFnSupport, nullptr, out), kDataAccessNotHandled);
}

TEST_F(IpmbChannelTest, EmptyReadIsNotQueued) {
  IPMBChannelReceiveMsg(kIpmbChannelId);
  EXPECT_FALSE(TakeRequest().has_value());
  EXPECT_FALSE(TakeResponse().has_value());
}

}  // namespace
