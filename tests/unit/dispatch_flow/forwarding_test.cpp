// Command forwarding: the three Transport commands, the forwarding of mapped requests from handle 10h, the
// return of the satellite's answer through the response dispatcher, and the time-out.
#include "dispatch/forwarding.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "channel/ipmb_frame.h"
#include "core/services.h"
#include "dispatch/dispatcher.h"
#include "dispatch_fixture.h"
#include "ipmistack/command.h"

namespace {

constexpr uint8_t kForwardedHandle = 0x10;
constexpr uint8_t kOtherHandle = 0x70;
constexpr uint8_t kSatellite = 0x72;
constexpr uint8_t kTimeoutTicks = 200;
constexpr uint8_t kGetDeviceIdSelector = 0x06;  // row of NetFn 06h/07h, first half
constexpr uint8_t kSystemInterface = 0x0F;

struct Answer {
  uint8_t cc;
  std::vector<uint8_t> data;
};

Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data) {
  IPMIMsg req = MakeRequest(0x0C, 0x00, data);
  std::array<uint8_t, 256> out{};
  uint8_t length = 0;
  const uint8_t cc = handler(&req, &length, out.data());
  return {cc, std::vector<uint8_t>(out.begin(), out.begin() + length)};
}

Answer SetMap(uint8_t selector, uint8_t firstByte) {
  IPMIMsg req = MakeRequest(0x0C, 0x31, {kSystemInterface, selector, 0x00});
  req.CmdDataLen = 19;
  req.CmdData[3] = firstByte;
  std::array<uint8_t, 256> out{};
  uint8_t length = 0;
  const uint8_t cc = CmdFwdSetForwardedCommands(&req, &length, out.data());
  return {cc, std::vector<uint8_t>(out.begin(), out.begin() + length)};
}

// The satellite's Forwarded Command response to what the controller sent it.
IPMIMsg SatelliteAnswer(const IPMIMsg& forwarded, std::initializer_list<uint8_t> answer) {
  IPMIMsg resp{};
  resp.SrcChn = 0x00;
  resp.RsA = forwarded.RsA;
  resp.NetFnLUN = 0x0D << 2;
  resp.RqA = forwarded.RqA;
  resp.RqSeqLUN = forwarded.RqSeqLUN;
  resp.CmdId = 0x30;
  resp.CmdData[0] = kCcOk;
  resp.CmdData[1] = static_cast<uint8_t>(forwarded.CmdData[1] + 4);
  resp.CmdData[2] = forwarded.CmdData[2];
  std::copy(answer.begin(), answer.end(), resp.CmdData + 3);
  resp.CmdDataLen = static_cast<uint8_t>(3 + answer.size());
  return resp;
}

class ForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_record.Clear();
    FwdResetRedirectedTable();
  }
  void TearDown() override {
    // Nothing stays pending for the next test.
    FwdTimerExpiry(0);
    FwdTimeoutAnswer();
    Call(CmdFwdEnableForwardedCommands, {0x03, 0x00, 0x00, kSatellite, kTimeoutTicks});
    g_record.Clear();
  }
  static void EnableForGetDeviceId() {
    ASSERT_EQ(Call(CmdFwdEnableForwardedCommands, {0x01, 0x00, 0x01, kSatellite, kTimeoutTicks}).cc, kCcOk);
    ASSERT_EQ(Call(CmdFwdEnableForwardedCommands, {0x02, 0x00, 0x01, kSatellite, kTimeoutTicks}).cc, kCcOk);
    ASSERT_EQ(SetMap(kGetDeviceIdSelector, 0x02).cc, kCcOk);
  }
  // Passes a request through the default hook and returns what went to the satellite.
  static IPMIMsg ForwardGetDeviceId(uint8_t seqLun) {
    IPMIMsg req = MakeRequest(0x06, 0x01, {0x5A}, kForwardedHandle);
    req.RqSeqLUN = seqLun;
    FwdBridgeMessage(&req);
    EXPECT_EQ(g_record.sent.size(), 1u);
    return g_record.sent.empty() ? IPMIMsg{} : g_record.sent.back().msg;
  }
};

struct EnableCase {
  const char* what;
  std::vector<uint8_t> request;
  uint8_t cc;
};

// The target stays set once set, so this test, which needs none set, comes first.
TEST_F(ForwardingTest, EnableRefusesBadRequestsAndAnEnableWithoutTarget) {
  EXPECT_EQ(SetMap(0xC0, 0).cc, kCcNotSupportedInPresentState);
  const EnableCase cases[] = {
      {"enable before any target", {0x02, 0x00, 0x00, 0x40, 10}, kCcNotSupportedInPresentState},
      {"odd address", {0x01, 0x00, 0x00, 0x41, 10}, kCcInvalidDataField},
      {"time-out of 2 ticks", {0x01, 0x00, 0x00, 0x40, 2}, kCcInvalidDataField},
      {"LUN above 3", {0x01, 0x00, 0x04, 0x40, 10}, kCcInvalidDataField},
      {"reserved operation bits", {0x05, 0x00, 0x00, 0x40, 10}, kCcInvalidDataField},
      {"byte 1 not zero", {0x01, 0x01, 0x00, 0x40, 10}, kCcInvalidDataField},
      {"short", {0x01, 0x00, 0x00, 0x40}, kCcInvalidDataField},
  };
  for (const EnableCase& c : cases) {
    IPMIMsg req = MakeRequest(0x0C, 0x33, {});
    std::copy(c.request.begin(), c.request.end(), req.CmdData);
    req.CmdDataLen = static_cast<uint8_t>(c.request.size());
    uint8_t out[256];
    uint8_t length = 0xEE;
    EXPECT_EQ(CmdFwdEnableForwardedCommands(&req, &length, out), c.cc) << c.what;
    EXPECT_EQ(length, 0) << c.what;
  }
  EXPECT_EQ(FwdIsForwardedCommandEnabled(), kFwdNo);
}

TEST_F(ForwardingTest, EnableReportsStateTargetAndFixedTrailer) {
  const Answer set = Call(CmdFwdEnableForwardedCommands, {0x01, 0x00, 0x01, kSatellite, kTimeoutTicks});
  ASSERT_EQ(set.cc, kCcOk);
  EXPECT_EQ(set.data, (std::vector<uint8_t>{0x03, 0x00, 0x01, kSatellite, kTimeoutTicks, 0x00, 0x80, 0x01, 0x00}));
  const Answer on = Call(CmdFwdEnableForwardedCommands, {0x02, 0x00, 0x00, 0x40, 10});
  ASSERT_EQ(on.cc, kCcOk);
  EXPECT_EQ(on.data[0], 0x02);
  EXPECT_EQ(on.data[3], kSatellite) << "only operation 1 changes the target";
  EXPECT_EQ(FwdIsForwardedCommandEnabled(), kFwdYes);
  EXPECT_EQ(Call(CmdFwdEnableForwardedCommands, {0x00, 0x00, 0x00, 0x40, 10}).data[0], 0x02);
  EXPECT_EQ(Call(CmdFwdEnableForwardedCommands, {0x03, 0x00, 0x00, 0x40, 10}).data[0], 0x03);
  EXPECT_EQ(FwdIsForwardedCommandEnabled(), kFwdNo);
}

TEST_F(ForwardingTest, GetReturnsTheHalfRowTheSelectorNames) {
  ASSERT_EQ(SetMap(0x41, 0x5A).cc, kCcOk);  // second half of NetFn 00h/01h
  ASSERT_EQ(SetMap(0x00, 0x33).cc, kCcOk);  // its first half
  const Answer second = Call(CmdFwdGetForwardedCommands, {kSystemInterface, 0x41, 0x00});
  ASSERT_EQ(second.cc, kCcOk);
  ASSERT_EQ(second.data.size(), 16u);
  EXPECT_EQ(second.data[0], 0x5A);
  EXPECT_EQ(Call(CmdFwdGetForwardedCommands, {kSystemInterface, 0x00, 0x00}).data[0], 0x33);
  EXPECT_EQ(Call(CmdFwdGetForwardedCommands, {kSystemInterface, 0x02, 0x00}).data[0], 0x00);

  EXPECT_EQ(Call(CmdFwdGetForwardedCommands, {0x01, 0x41, 0x00}).cc, kCcInvalidDataField);
  EXPECT_EQ(Call(CmdFwdGetForwardedCommands, {kSystemInterface, 0x80, 0x00}).cc, kCcInvalidDataField);
  EXPECT_EQ(Call(CmdFwdGetForwardedCommands, {kSystemInterface, 0x41, 0x01}).cc, kCcInvalidDataField);
  EXPECT_EQ(FwdResetRedirectedTable(), kFwdDone);
  EXPECT_EQ(Call(CmdFwdGetForwardedCommands, {kSystemInterface, 0x41, 0x00}).data[0], 0x00);
}

TEST_F(ForwardingTest, SetSwitchesForwardingByItsSelector) {
  ASSERT_EQ(Call(CmdFwdEnableForwardedCommands, {0x01, 0x00, 0x00, kSatellite, kTimeoutTicks}).cc, kCcOk);
  EXPECT_EQ(SetMap(0xC0, 0).cc, kCcOk);
  EXPECT_EQ(FwdIsForwardedCommandEnabled(), kFwdYes);
  EXPECT_EQ(SetMap(0x80, 0).cc, kCcOk);
  EXPECT_EQ(FwdIsForwardedCommandEnabled(), kFwdNo);
  IPMIMsg bad = MakeRequest(0x0C, 0x31, {0x01, 0x00, 0x00});
  bad.CmdDataLen = 19;
  uint8_t out[256];
  uint8_t length = 0;
  EXPECT_EQ(CmdFwdSetForwardedCommands(&bad, &length, out), kCcInvalidDataField);
}

TEST_F(ForwardingTest, OnlyMappedRequestsFromHandle10hAreForwarded) {
  EnableForGetDeviceId();
  IPMIMsg fromElsewhere = MakeRequest(0x06, 0x01, {}, kOtherHandle);
  FwdBridgeMessage(&fromElsewhere);
  IPMIMsg unmapped = MakeRequest(0x06, 0x02, {}, kForwardedHandle);
  FwdBridgeMessage(&unmapped);
  EXPECT_EQ(g_record.bridged.size(), 2u);
  EXPECT_TRUE(g_record.sent.empty());

  const IPMIMsg wrapped = ForwardGetDeviceId(0x2D);
  EXPECT_EQ(g_record.bridged.size(), 2u);
  ASSERT_EQ(g_record.sent.size(), 1u);
  EXPECT_EQ(g_record.sent[0].channelId, kIpmbId);
  EXPECT_EQ(wrapped.RsA, kSatellite);
  EXPECT_EQ(wrapped.NetFnLUN, 0x0C << 2 | 0x01);
  EXPECT_EQ(wrapped.RqA, GetControllerIPMBAddress());
  EXPECT_EQ(wrapped.RqSeqLUN, (0x2D & 0x3F) << 2);
  EXPECT_EQ(wrapped.CmdId, 0x30);
  EXPECT_EQ(std::vector<uint8_t>(wrapped.CmdData, wrapped.CmdData + wrapped.CmdDataLen),
            (std::vector<uint8_t>{kSerialNumber, 0x06 << 2, 0x01, 0x5A}));
}

// The satellite's answer comes back through the response dispatcher and ends the forwarded request: the
// requester gets what ran there, and no C3h follows.
TEST_F(ForwardingTest, SatelliteAnswerReachesTheRequesterThroughTheResponseDispatcher) {
  EnableForGetDeviceId();
  const IPMIMsg wrapped = ForwardGetDeviceId(0x2D);
  g_record.Clear();
  IPMIMsg resp = SatelliteAnswer(wrapped, {0x00, 0x20, 0x01});
  RouteResponse(&resp);
  ASSERT_EQ(g_record.sent.size(), 1u);
  const SentMessage& answer = g_record.sent[0];
  EXPECT_EQ(answer.channelId, kSerialId);
  EXPECT_EQ(answer.msg.NetFnLUN >> 2, 0x07);
  EXPECT_EQ(answer.msg.CmdId, 0x01);
  EXPECT_EQ(answer.msg.RqSeqLUN, 0x2D);
  EXPECT_EQ(std::vector<uint8_t>(answer.msg.CmdData, answer.msg.CmdData + answer.msg.CmdDataLen),
            (std::vector<uint8_t>{0x00, 0x20, 0x01}));
  EXPECT_TRUE(g_record.toBmc.empty());

  FwdTimerExpiry(0);
  FwdTimeoutAnswer();
  RouteResponse(&resp);  // the same answer again has nothing left to complete
  EXPECT_EQ(g_record.sent.size(), 1u);
  EXPECT_EQ(g_record.toBmc.size(), 1u);
}

TEST_F(ForwardingTest, AnswerWithAnotherSequenceIsNotTheForwardingBridges) {
  EnableForGetDeviceId();
  const IPMIMsg wrapped = ForwardGetDeviceId(0x2D);
  g_record.Clear();
  IPMIMsg resp = SatelliteAnswer(wrapped, {0x00});
  resp.RqSeqLUN = static_cast<uint8_t>(resp.RqSeqLUN + 4);
  RouteResponse(&resp);
  EXPECT_TRUE(g_record.sent.empty());
  EXPECT_EQ(g_record.toBmc.size(), 1u);
  // Through the hook, as the request dispatcher would pass it, such a response is dropped.
  FwdBridgeMessage(&resp);
  EXPECT_TRUE(g_record.sent.empty());
  EXPECT_TRUE(g_record.bridged.empty());
}

TEST_F(ForwardingTest, TimeOutAnswersC3hOnceAndOnlyWhenPending) {
  FwdTimeoutAnswer();
  EXPECT_TRUE(g_record.sent.empty()) << "nothing pending, nothing sent";

  EnableForGetDeviceId();
  ForwardGetDeviceId(0x2D);
  g_record.Clear();
  FwdTimerExpiry(0);
  FwdTimeoutAnswer();
  ASSERT_EQ(g_record.sent.size(), 1u);
  EXPECT_EQ(g_record.sent[0].channelId, kSerialId);
  EXPECT_EQ(g_record.sent[0].msg.NetFnLUN, 0x07 << 2);
  EXPECT_EQ(g_record.sent[0].msg.SrcChn, 0xFF);
  EXPECT_EQ(g_record.sent[0].msg.CmdDataLen, 1);
  EXPECT_EQ(g_record.sent[0].msg.CmdData[0], kCcTimeout);
  FwdTimeoutAnswer();
  EXPECT_EQ(g_record.sent.size(), 1u);
}

TEST_F(ForwardingTest, LateExpiryDoesNotTimeOutTheNextRequest) {
  EnableForGetDeviceId();
  ForwardGetDeviceId(0x2D);
  FwdTimerExpiry(0);
  g_record.Clear();
  ForwardGetDeviceId(0x31);  // replaces the first before its time-out is answered
  g_record.Clear();
  FwdTimeoutAnswer();
  EXPECT_TRUE(g_record.sent.empty());
  FwdTimerExpiry(0);
  FwdTimeoutAnswer();
  ASSERT_EQ(g_record.sent.size(), 1u);
  EXPECT_EQ(g_record.sent[0].msg.RqSeqLUN, 0x31);
}

// The wrapper adds three bytes to the request's data: what still fits 245 goes out whole on the IPMB, what
// does not is refused with C7h instead of being cut, and leaves the request already pending alone.
TEST_F(ForwardingTest, ARequestTooLongToWrapIsRefusedNotCut) {
  EnableForGetDeviceId();
  const auto request = [](uint8_t length, uint8_t seq) {
    IPMIMsg req = MakeRequest(0x06, 0x01, {}, kForwardedHandle);
    for (uint8_t i = 0; i < length; ++i) req.CmdData[i] = i;
    req.CmdDataLen = length;
    req.RqSeqLUN = seq;
    return req;
  };
  IPMIMsg fits = request(242, 0x11);
  FwdBridgeMessage(&fits);
  ASSERT_EQ(g_record.sent.size(), 1u);
  ASSERT_EQ(g_record.sent[0].channelId, kIpmbId);
  uint8_t frame[kIpmbFrameMaxBytes] = {};
  uint8_t frameLen = 0;
  ChannelEncodeIPMBMsg(&frameLen, frame, &g_record.sent[0].msg);
  ASSERT_EQ(frameLen, kIpmbFrameMaxBytes);
  EXPECT_EQ(frame[frameLen - 2], 241) << "the last data byte is on the bus";

  for (const uint8_t length : {243, 245}) {
    g_record.Clear();
    IPMIMsg tooLong = request(length, 0x22);
    FwdBridgeMessage(&tooLong);
    ASSERT_EQ(g_record.sent.size(), 1u) << int{length};
    const SentMessage& answer = g_record.sent[0];
    EXPECT_EQ(answer.channelId, kSerialId) << int{length};
    EXPECT_EQ(answer.msg.NetFnLUN, 0x07 << 2);
    EXPECT_EQ(answer.msg.RqSeqLUN, 0x22);
    EXPECT_EQ(answer.msg.CmdDataLen, 1);
    EXPECT_EQ(answer.msg.CmdData[0], kCcReqDataLenInvalid);
  }
  g_record.Clear();
  FwdTimerExpiry(0);
  FwdTimeoutAnswer();
  ASSERT_EQ(g_record.sent.size(), 1u);
  EXPECT_EQ(g_record.sent[0].msg.RqSeqLUN, 0x11) << "the request that fitted is still the pending one";
}

}  // namespace
