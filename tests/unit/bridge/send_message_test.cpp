// Send Message: its checks in their order, the decoded embedded message on the target, the result codes of
// the send, tracking of the answer and its return to the requester.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "channel/ipmb_frame.h"
#include "core/services.h"
#include "dispatch/bridge_internal.h"
#include "dispatch/tracking.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kTrackBit = 0x40;
constexpr uint8_t kMeAddress = 0x2C;
constexpr uint8_t kSatellite = 0x72;

// An embedded IPMB request to rsA: Get Device ID unless another command is given, with good checksums.
std::vector<uint8_t> EmbeddedRequest(uint8_t rsA, uint8_t cmd = 0x01, uint8_t seq = 0x08) {
  IPMIMsg msg{};
  msg.RsA = rsA;
  msg.NetFnLUN = 0x06 << 2;
  msg.RqA = 0x20;
  msg.RqSeqLUN = static_cast<uint8_t>(seq << 2);
  msg.CmdId = cmd;
  uint8_t frame[kIpmbFrameMaxBytes];
  uint8_t length = 0;
  ChannelEncodeIPMBMsg(&length, frame, &msg);
  return {frame, frame + length};
}

IPMIMsg SendMessage(uint8_t channelByte, const std::vector<uint8_t>& embedded, uint8_t handle = kLanHandle,
                    uint8_t privilege = 4) {
  IPMIMsg req = MakeRequest(0x06, 0x34, {channelByte}, handle, privilege);
  std::copy(embedded.begin(), embedded.end(), req.CmdData + 1);
  req.CmdDataLen = static_cast<uint8_t>(1 + embedded.size());
  return req;
}

std::vector<uint8_t> Prefixed(uint8_t first, std::vector<uint8_t> bytes) {
  bytes.insert(bytes.begin(), first);
  return bytes;
}

TEST_F(BridgeTest, SendMessageChecksAnswerInTheirOrder) {
  struct Case {
    const char* what;
    IPMIMsg request;
    uint8_t code;
  };
  const std::vector<uint8_t> satellite = EmbeddedRequest(kSatellite);
  const Case kCases[] = {
      {"user privilege, before the length", MakeRequest(0x06, 0x34, {0x00}, kLanHandle, 2), 0xD4},
      {"no embedded message", MakeRequest(0x06, 0x34, {0x00}, kLanHandle, 3), 0xC7},
      {"reserved bits", SendMessage(0x10, satellite), 0xCC},
      {"a system interface", SendMessage(kKcsHostNumber, satellite), 0xCC},
      {"no such channel", SendMessage(0x05, satellite), 0xD3},
      {"a session channel without a session service", SendMessage(kLanNumber, Prefixed(0x31, satellite)), 0x80},
      {"tracking 10b after every other check", SendMessage(0x80, satellite), 0xCC},
      {"the mailbox, a system interface too", SendMessage(0x0D, satellite), 0xCC},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(OnlyAnswerCode(Bridge(c.request), kLanHandle), c.code) << c.what;
  }
}

TEST_F(BridgeTest, TheManagementEngineIsCheckedWhereTheDecoderFindsIt) {
  g_neighbours.meAddress = kMeAddress;
  struct Case {
    const char* what;
    std::vector<uint8_t> embedded;
    uint8_t privilege;
    uint8_t code;
  };
  const Case kCases[] = {
      {"operator to the engine", EmbeddedRequest(kMeAddress), 3, 0xD4},
      {"operator behind a broadcast byte", Prefixed(0x00, EmbeddedRequest(kMeAddress)), 3, 0xD4},
      {"guarded command, native interface off", EmbeddedRequest(kMeAddress, 0xC1), 4, 0xD5},
      {"guarded command behind a broadcast byte", Prefixed(0x00, EmbeddedRequest(kMeAddress, 0xC1)), 4, 0xD5},
      {"administrator", EmbeddedRequest(kMeAddress), 4, 0x00},
      {"operator to another controller", EmbeddedRequest(kSatellite), 3, 0x00},
  };
  for (const Case& c : kCases) {
    const std::vector<SentMessage> sent = Bridge(SendMessage(kIpmbNumber, c.embedded, kLanHandle, c.privilege));
    ASSERT_FALSE(sent.empty()) << c.what;
    EXPECT_EQ(sent.back().msg.CmdData[0], c.code) << c.what;
    EXPECT_EQ(sent.size(), c.code == 0x00 ? 2u : 1u) << c.what << ": the embedded message goes out only when allowed";
  }
  g_neighbours.nativeInterface = 1;
  EXPECT_EQ(Bridge(SendMessage(kIpmbNumber, EmbeddedRequest(kMeAddress, 0xC1))).back().msg.CmdData[0], 0x00);
}

TEST_F(BridgeTest, SendMessageToTheSerialPortWaitsForSol) {
  g_neighbours.solResult = 0xC0;
  EXPECT_EQ(OnlyAnswerCode(Bridge(SendMessage(kSerialNumber, EmbeddedRequest(kSatellite))), kLanHandle), 0xC0);
  g_neighbours.solResult = 0;
  g_neighbours.solActive = 1;
  EXPECT_EQ(OnlyAnswerCode(Bridge(SendMessage(kSerialNumber, EmbeddedRequest(kSatellite))), kLanHandle), 0xD5);
  g_neighbours.solActive = 0;
  // The serial port keeps its sessions apart from the session service: no handle can name one.
  EXPECT_EQ(OnlyAnswerCode(Bridge(SendMessage(kSerialNumber, Prefixed(0x10, EmbeddedRequest(kSatellite)))), kLanHandle),
            0x80);
}

// A LAN target is named by one of its session handles; the embedded message leaves inside that session.
TEST_F(BridgeTest, SendMessageToALanSessionNeedsAnActiveSessionOfThatChannel) {
  static SessionTable table{};
  ASSERT_EQ(_lx_SemaphoreCreate(&table.semaphore, "BridgeTestSessions", 1), kLxSuccess);
  table.slots[2].state = kSlotStateActive;
  table.slots[3].state = kSlotStateSetup1;
  table.activeCount = 1;
  G_asSessionTables[kLanId].store(&table);
  struct Case {
    const char* what;
    uint8_t handle;
    uint8_t code;
  };
  const Case kCases[] = {
      {"an active session", 0x32, 0x00},    {"a session still in setup", 0x33, 0x80}, {"a free slot", 0x35, 0x80},
      {"a setup slot's index", 0x3A, 0x80}, {"another channel's handle", 0x12, 0x80},
  };
  for (const Case& c : kCases) {
    const std::vector<SentMessage> sent =
        Bridge(SendMessage(kLanNumber, Prefixed(c.handle, EmbeddedRequest(kSatellite))));
    ASSERT_FALSE(sent.empty()) << c.what;
    EXPECT_EQ(sent.back().msg.CmdData[0], c.code) << c.what;
    if (c.code != 0x00) {
      EXPECT_EQ(sent.size(), 1u) << c.what;
      continue;
    }
    ASSERT_EQ(sent.size(), 2u) << c.what;
    EXPECT_EQ(sent[0].channelId, kLanId);
    EXPECT_EQ(sent[0].msg.SrcChn, c.handle) << "sent inside the named session";
    EXPECT_EQ(sent[0].msg.RsA, kSatellite) << "the handle byte is not part of the message";
    EXPECT_EQ(sent[0].msg.CmdId, 0x01);
  }
  G_asSessionTables[kLanId].store(nullptr);
}

TEST_F(BridgeTest, AFirewallBlockOnTheTargetChannelIsD6h) {
  ASSERT_TRUE(FirewallDisableSubFunction(kLanId, 0x06, 0x34, kIpmbNumber));
  EXPECT_EQ(OnlyAnswerCode(Bridge(SendMessage(kIpmbNumber, EmbeddedRequest(kSatellite))), kLanHandle), 0xD6);
  // Naming the target by its number or as the requester's own channel is the same target.
  ASSERT_TRUE(FirewallDisableSubFunction(kLanId, 0x06, 0x34, kLanNumber));
  EXPECT_EQ(OnlyAnswerCode(Bridge(SendMessage(0x0E, Prefixed(0x31, EmbeddedRequest(kSatellite)))), kLanHandle), 0xD6);
}

TEST_F(BridgeTest, UntrackedSendDeliversTheEmbeddedMessageAndReportsTheSend) {
  IPMIMsg req = SendMessage(kIpmbNumber, Prefixed(0x00, EmbeddedRequest(kSatellite, 0x01, 0x11)));
  int peer = 0;
  req.pChnP2 = &peer;
  const std::vector<SentMessage> sent = Bridge(req);
  ASSERT_EQ(sent.size(), 2u);
  const IPMIMsg& out = sent[0].msg;
  EXPECT_EQ(sent[0].channelId, kIpmbId);
  EXPECT_EQ(out.RsA, kSatellite);
  EXPECT_EQ(out.NetFnLUN, 0x06 << 2);
  EXPECT_EQ(out.RqSeqLUN, 0x11 << 2);
  EXPECT_EQ(out.CmdId, 0x01);
  EXPECT_EQ(out.CmdDataLen, 0);
  EXPECT_EQ(out.pChnP2, nullptr) << "the requester's channel-private pointer stays with its answer";
  EXPECT_EQ(sent[1].msg.CmdData[0], 0x00);
  EXPECT_EQ(sent[1].msg.pChnP2, &peer);

  EXPECT_EQ(OnlyAnswerCode(Bridge(SendMessage(kIpmbNumber, EmbeddedRequest(0x73))), kLanHandle), 0xCC)
      << "an odd responder address";
}

TEST_F(BridgeTest, SendResultsBecomeSendMessageCodes) {
  const uint8_t kCodes[] = {0x00, 0xFF, 0xFF, 0x80, 0xD3, 0xFF, 0xD3, 0xFF, 0xC0, 0x83, 0x81, 0x82, 0xFF, 0xFF};
  for (uint32_t result = 0; result < std::size(kCodes); ++result)
    EXPECT_EQ(SendMessageResultCode(result), kCodes[result]);
  g_record.sendResult = 9;  // NAK on write
  const std::vector<SentMessage> sent = Bridge(SendMessage(kIpmbNumber, EmbeddedRequest(kSatellite)));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].msg.CmdData[0], 0x83);
}

TEST_F(BridgeTest, TrackedAnswerReturnsToTheRequesterInItsOwnTerms) {
  const std::vector<SentMessage> sent =
      Bridge(SendMessage(kTrackBit | kIpmbNumber, EmbeddedRequest(kSatellite, 0x01, 0x15)));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].channelId, kLanId);
  EXPECT_EQ(sent[0].msg.CmdData[0], 0x00) << "the Send Message is answered first";
  const IPMIMsg& out = sent[1].msg;
  EXPECT_EQ(sent[1].channelId, kIpmbId);
  EXPECT_EQ(out.RqA, GetControllerAddress());
  const uint8_t trackingSeq = out.RqSeqLUN >> 2;

  // The satellite's answer, as the IPMB decodes it: the request's orientation, odd NetFn.
  IPMIMsg answer = out;
  answer.SrcChn = kIpmbHandle;
  answer.NetFnLUN = 0x07 << 2;
  answer.CmdDataLen = 2;
  answer.CmdData[0] = 0x00;
  answer.CmdData[1] = 0x42;
  const std::vector<SentMessage> delivered = Bridge(answer);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].channelId, kLanId);
  EXPECT_EQ(delivered[0].slot, kLanHandle & 0x0F);
  EXPECT_EQ(delivered[0].msg.RqSeqLUN, 0x15 << 2) << "the requester's own sequence, not the tracking one";
  EXPECT_EQ(delivered[0].msg.CmdData[1], 0x42);

  answer.RqSeqLUN = static_cast<uint8_t>(trackingSeq << 2);
  EXPECT_TRUE(Bridge(answer).empty()) << "a repeated answer matches nothing";
}

TEST_F(BridgeTest, TrackedSendToAnOddAddressAnswersD3hForTheEmbeddedMessage) {
  const std::vector<SentMessage> sent = Bridge(SendMessage(kTrackBit | kIpmbNumber, EmbeddedRequest(0x73)));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].msg.CmdId, 0x34);
  EXPECT_EQ(sent[0].msg.CmdData[0], 0x00);
  EXPECT_EQ(sent[1].channelId, kLanId);
  EXPECT_EQ(sent[1].msg.CmdId, 0x01);
  EXPECT_EQ(sent[1].msg.NetFnLUN >> 2, 0x07);
  EXPECT_EQ(sent[1].msg.CmdData[0], 0xD3);
  EXPECT_EQ(sent[1].msg.pChnP2, nullptr);
}

}  // namespace

namespace {

// On the IPMB the answer's requester address is where its frame goes: a requester there must be answered at
// its own address, with the sequence of the message it asked to have bridged, on every road back.
class IpmbRequesterTest : public BridgeTest {
 protected:
  static constexpr uint8_t kRequester = 0x30;
  static constexpr uint8_t kEmbeddedSeq = 0x02;

  static IPMIMsg TrackedFromIpmb(uint8_t rsA) {
    IPMIMsg req = SendMessage(kTrackBit | kIpmbNumber, EmbeddedRequest(rsA, 0x01, kEmbeddedSeq), kIpmbHandle);
    req.RqA = kRequester;
    req.RqSeqLUN = 0x11 << 2;
    return req;
  }
  static void ExpectAnswerToRequester(const SentMessage& sent, uint8_t code) {
    EXPECT_EQ(sent.channelId, kIpmbId);
    EXPECT_EQ(sent.msg.RqA, kRequester);
    EXPECT_EQ(sent.msg.RqSeqLUN, kEmbeddedSeq << 2);
    EXPECT_EQ(sent.msg.NetFnLUN >> 2, 0x07);
    EXPECT_EQ(sent.msg.CmdId, 0x01);
    EXPECT_EQ(sent.msg.CmdData[0], code);
  }
};

TEST_F(IpmbRequesterTest, AnswerAndTimeOutGoToTheRequestersAddress) {
  const std::vector<SentMessage> sent = Bridge(TrackedFromIpmb(kSatellite));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].msg.RqA, kRequester) << "the Send Message answer";
  IPMIMsg answer = sent[1].msg;
  answer.SrcChn = kIpmbHandle;
  answer.NetFnLUN = 0x07 << 2;
  answer.CmdDataLen = 1;
  answer.CmdData[0] = 0x00;
  const std::vector<SentMessage> delivered = Bridge(answer);
  ASSERT_EQ(delivered.size(), 1u);
  ExpectAnswerToRequester(delivered[0], 0x00);
  EXPECT_EQ(delivered[0].msg.RsA, kSatellite);

  ASSERT_EQ(Bridge(TrackedFromIpmb(0x74)).size(), 2u);
  g_record.Clear();
  for (int period = 0; period < 2; ++period) MessageTrackingTimeOutHandler(kIpmbId);
  ASSERT_TRUE(MessageTrackingServeOnce(kLxNoWait));
  const std::vector<SentMessage> timedOut = g_record.Sent();
  ASSERT_EQ(timedOut.size(), 1u);
  ExpectAnswerToRequester(timedOut[0], 0xC3);
}

TEST_F(IpmbRequesterTest, AnOddResponderIsReportedToTheRequestersAddress) {
  const std::vector<SentMessage> sent = Bridge(TrackedFromIpmb(0x73));
  ASSERT_EQ(sent.size(), 2u);
  ExpectAnswerToRequester(sent[1], 0xD3);
}

}  // namespace
