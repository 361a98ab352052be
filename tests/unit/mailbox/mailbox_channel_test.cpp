// The mailbox channel over the board's mailbox socket: frames in, answer frames out to their sender, the
// channel's own answers, the frame checks and the pending records that decide whether an answer is written.
#include <gtest/gtest.h>

#include <numeric>

#include "channel/mailbox/mailbox.h"
#include "core/system_objects.h"
#include "unit/mailbox/mailbox_fixture.h"

namespace {

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

// The answer frame of a request to NetFn/LUN 18h with this command, completion code and data.
std::vector<uint8_t> AnswerFrame(uint8_t cmd, const std::vector<uint8_t>& ccAndData) {
  const uint16_t length = static_cast<uint16_t>(ccAndData.size() + kMBoxHeaderBytes);
  std::vector<uint8_t> frame{
      0, 0, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0, 0, 0, 0, 0x1C, cmd};
  for (uint8_t byte : ccAndData) frame.push_back(byte);  // an insert trips GCC 12's bounds warning
  frame[kMBoxOffsetChecksum] = MBoxCalcChecksum(frame.data(), length);
  return frame;
}

uint8_t ByteSum(const std::vector<uint8_t>& bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

const std::vector<uint8_t> kGoodAnswer = AnswerFrame(0x01, {0x00, 0x20});

std::optional<std::vector<uint8_t>> NextAnswerAfterGoodRequest(const SeqpacketClient& client) {
  if (!Deliver(client, Frame(0x18, 0x01, {}))) return std::nullopt;
  const std::optional<IPMIMsg> request = TakeQueued();
  if (!request) return std::nullopt;
  Answer(*request, {0x00, 0x20});
  return client.Receive();
}

TEST(MailboxStart, BeforeTheStartCompletesAFrameIsReadButNeverAnswered) {
  EXPECT_TRUE(g_beforeStart.received);
  EXPECT_FALSE(g_beforeStart.queued);
  EXPECT_EQ(g_beforeStart.pendingAfter, 0u);
  EXPECT_EQ(g_beforeStart.firstAnswer, AnswerFrame(0x04, {0x00, 0x55, 0x00}));
}

TEST(MailboxRequest, TwoFramesOfOneReadAreTwoAdministratorRequestsWithConsecutiveSequences) {
  SeqpacketClient host(kMailboxSocket);
  ASSERT_TRUE(Deliver(host, Concat(Frame(0x18, 0x01, {}), Frame(0x18, 0x04, {0xAB, 0xCD}))));
  std::optional<IPMIMsg> first = TakeQueued();
  std::optional<IPMIMsg> second = TakeQueued();
  ASSERT_TRUE(first && second);
  // Where each lands in the queue is the dispatcher's business; the frames are told apart by command.
  if (first->CmdId == 0x01) std::swap(first, second);
  EXPECT_EQ(first->CmdId, 0x04);
  EXPECT_EQ(second->CmdId, 0x01);
  EXPECT_EQ(static_cast<uint8_t>(first->RqSeqLUN - second->RqSeqLUN), 1);
  EXPECT_EQ(first->SrcChn, 0x40);
  EXPECT_EQ(first->Priv, 4);
  EXPECT_EQ(first->NetFnLUN, 0x18);
  ASSERT_EQ(first->CmdDataLen, 2);
  EXPECT_EQ(first->CmdData[1], 0xCD);
  EXPECT_EQ(first->ChnP1, second->ChnP1);

  Answer(*second, {0x00, 0x20});
  Answer(*first, {0x00, 0x55, 0x00});
  const std::optional<std::vector<uint8_t>> a = host.Receive();
  const std::optional<std::vector<uint8_t>> b = host.Receive();
  EXPECT_EQ(a, kGoodAnswer);
  EXPECT_EQ(b, AnswerFrame(0x04, {0x00, 0x55, 0x00}));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(ByteSum(*b), 0);
}

struct FramingCase {
  const char* name;
  std::vector<uint8_t> packet;
  std::optional<uint8_t> queuedDataLen;  // nothing: not queued
  std::optional<uint8_t> immediateCc;    // nothing: no immediate answer
};

TEST(MailboxRequest, FramesGetTheirAnswerOrSilenceAndTheNextRequestIsServed) {
  const FramingCase cases[] = {
      {"10-byte frame", Frame(0x18, 0x01, {}), 0, std::nullopt},
      {"245 data bytes", Frame(0x18, 0x01, Bytes(245)), 245, std::nullopt},
      {"246 data bytes", Frame(0x18, 0x01, Bytes(246)), std::nullopt, 0xC7},
      {"length 265", Frame(0x18, 0x01, Bytes(255)), std::nullopt, 0xC7},
      {"length 512", Frame(0x18, 0x01, Bytes(502)), std::nullopt, 0xC7},
      {"wrong checksum", Frame(0x18, 0x01, {0x01}, 0, 1), std::nullopt, 0x7E},
      {"wrong checksum, too long", Frame(0x18, 0x01, Bytes(300), 0, 1), std::nullopt, 0x7E},
      {"length 9", Frame(0x18, 0x01, {}, 0, 0, 9), std::nullopt, std::nullopt},
      {"length 513", Frame(0x18, 0x01, Bytes(503)), std::nullopt, std::nullopt},
      {"length beyond the read", Frame(0x18, 0x01, {1, 2}, 0, 0, 20), std::nullopt, std::nullopt},
      {"read of 5 bytes", {0, 0, 10, 0, 0}, std::nullopt, std::nullopt},
      {"read of 9 bytes", {0, 0, 10, 0, 0, 0, 0, 0, 0x18}, std::nullopt, std::nullopt},
      {"frame and a cut header", Concat(Frame(0x18, 0x01, {}), {0, 0, 10, 0}), 0, std::nullopt},
  };
  SeqpacketClient host(kMailboxSocket);
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Deliver(host, c.packet));
    const std::optional<IPMIMsg> queued = TakeQueued();
    ASSERT_EQ(queued.has_value(), c.queuedDataLen.has_value());
    EXPECT_FALSE(TakeQueued().has_value());
    if (queued) {
      ASSERT_EQ(queued->CmdDataLen, *c.queuedDataLen);
      EXPECT_TRUE(std::equal(c.packet.begin() + kMBoxHeaderBytes,
                             c.packet.begin() + kMBoxHeaderBytes + *c.queuedDataLen, queued->CmdData));
      Answer(*queued, {0x00});
      EXPECT_EQ(host.Receive(), AnswerFrame(0x01, {0x00}));
    } else if (c.immediateCc) {
      const std::optional<std::vector<uint8_t>> answer = host.Receive();
      EXPECT_EQ(answer, AnswerFrame(0x01, {*c.immediateCc}));
    }
    EXPECT_EQ(NextAnswerAfterGoodRequest(host), kGoodAnswer);
    EXPECT_EQ(MBoxPendingCount(), 0u);
  }
}

TEST(MailboxRequest, ASenderThatWantsNoResponseGetsNoneAndLeavesNoRecord) {
  SeqpacketClient host(kMailboxSocket);
  ASSERT_TRUE(Deliver(host, Frame(0x18, 0x04, {}, 1)));
  const std::optional<IPMIMsg> request = TakeQueued();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(MBoxPendingCount(), 1u);
  Answer(*request, {0x00, 0x55, 0x00});
  EXPECT_EQ(MBoxPendingCount(), 0u);
  EXPECT_EQ(NextAnswerAfterGoodRequest(host), kGoodAnswer);
}

TEST(MailboxRequest, AFullRequestQueueIsAnsweredBusyAtOnce) {
  SeqpacketClient host(kMailboxSocket);
  for (uint8_t i = 0; i < kIPMIMsgQueueSlots; ++i) ASSERT_TRUE(Deliver(host, Frame(0x18, 0x01, {})));
  ASSERT_TRUE(Deliver(host, Frame(0x18, 0x01, {})));
  EXPECT_EQ(host.Receive(), AnswerFrame(0x01, {0xC0}));
  for (uint8_t i = 0; i < kIPMIMsgQueueSlots; ++i) {
    const std::optional<IPMIMsg> request = TakeQueued();
    ASSERT_TRUE(request.has_value());
    Answer(*request, {0x00, 0x20});
    EXPECT_EQ(host.Receive(), kGoodAnswer);
  }
  EXPECT_EQ(MBoxPendingCount(), 0u);
}

TEST(MailboxRequest, AnswersReachTheirOwnSender) {
  SeqpacketClient first(kMailboxSocket);
  SeqpacketClient second(kMailboxSocket);
  ASSERT_TRUE(Deliver(first, Frame(0x18, 0x01, {})));
  const std::optional<IPMIMsg> firstRequest = TakeQueued();
  ASSERT_TRUE(Deliver(second, Frame(0x18, 0x04, {})));
  const std::optional<IPMIMsg> secondRequest = TakeQueued();
  ASSERT_TRUE(firstRequest && secondRequest);
  Answer(*secondRequest, {0x00, 0x55, 0x00});
  Answer(*firstRequest, {0x00, 0x20});
  EXPECT_EQ(first.Receive(), kGoodAnswer);
  EXPECT_EQ(second.Receive(), AnswerFrame(0x04, {0x00, 0x55, 0x00}));
}

TEST(MailboxRequest, OfTwoRecordsWithTheSameSequenceAndCommandTheOldestIsAnsweredFirst) {
  SeqpacketClient host(kMailboxSocket);
  // The oldest asks for no response, so an answer that matched it writes nothing.
  ASSERT_TRUE(Deliver(host, Frame(0x18, 0x01, {}, 1)));
  const std::optional<IPMIMsg> oldest = TakeQueued();
  ASSERT_TRUE(oldest.has_value());
  for (int i = 0; i < 255; ++i) {
    ASSERT_TRUE(Deliver(host, Frame(0x18, 0x04, {})));
    const std::optional<IPMIMsg> between = TakeQueued();
    ASSERT_TRUE(between.has_value());
    Answer(*between, {0x00});
    ASSERT_TRUE(host.Receive().has_value());
  }
  ASSERT_TRUE(Deliver(host, Frame(0x18, 0x01, {})));
  const std::optional<IPMIMsg> newest = TakeQueued();
  ASSERT_TRUE(newest.has_value());
  ASSERT_EQ(newest->RqSeqLUN, oldest->RqSeqLUN);
  EXPECT_EQ(MBoxPendingCount(), 2u);

  Answer(*newest, {0x00, 0x20});
  EXPECT_EQ(MBoxPendingCount(), 1u);
  EXPECT_FALSE(host.HasPacket());
  Answer(*newest, {0x00, 0x20});
  EXPECT_EQ(host.Receive(), kGoodAnswer);
  EXPECT_EQ(MBoxPendingCount(), 0u);
}

TEST(MailboxFrame, ChecksumMakesTheByteSumZero) {
  EXPECT_EQ(MBoxCalcChecksum(nullptr, 10), 0);
  const std::vector<uint8_t> frame = Frame(0x18, 0x01, {0x10, 0x20});
  EXPECT_EQ(MBoxCalcChecksum(frame.data(), 0), 0);
  EXPECT_EQ(MBoxCalcChecksum(frame.data(), static_cast<uint16_t>(frame.size())), 0);
  std::vector<uint8_t> blank = frame;
  blank[kMBoxOffsetChecksum] = 0;
  EXPECT_EQ(MBoxCalcChecksum(blank.data(), static_cast<uint16_t>(blank.size())), frame[kMBoxOffsetChecksum]);
}

TEST(MailboxFrame, TheDumpShowsTheFrameButNotTheDataOfASecret) {
  const std::vector<uint8_t> plain = Frame(0x18, 0x01, {0xAB});
  EXPECT_EQ(
      MboxChannelDumpText(plain.data(), static_cast<uint16_t>(plain.size()), 0x1F),
      "[MBOX] Seq 0x1F: A5 00 0B 00 " +
          [&] {
            char checksum[4];
            std::snprintf(checksum, sizeof checksum, "%02X", plain[kMBoxOffsetChecksum]);
            return std::string(checksum);
          }() +
          " 11 22 33 18 01 AB ");
  // Set User Password: user 2, set, "pw".
  const std::vector<uint8_t> secret = Frame(0x18, 0x47, {0x02, 0x02, 'p', 'w'});
  const std::string text = MboxChannelDumpText(secret.data(), static_cast<uint16_t>(secret.size()), 1);
  EXPECT_NE(text.find(" 18 47 00 00 00 00 "), std::string::npos) << text;

  const std::vector<uint8_t> longest = Frame(0x18, 0x01, Bytes(kMBoxMaxFrameBytes - kMBoxHeaderBytes));
  EXPECT_LT(MboxChannelDumpText(longest.data(), kMBoxMaxFrameBytes, 1).size(), 2048u);
}

}  // namespace
