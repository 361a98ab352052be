// Message tracking: the countdown of each record over the channel's periods, resends and time-outs, reuse of
// a repeated Send Message's record, sequence numbers, the Management Engine's claim on a full IPMB table, and
// which responses match.
#include "dispatch/tracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/services.h"
#include "dispatch_fixture.h"
#include "ipmistack/command.h"

namespace {

constexpr uint8_t kRequesterHandle = 0x70;  // KCS-HOST
constexpr uint8_t kLanTarget = 0x32;        // a session on LAN-01
constexpr uint8_t kSatellite = 0x72;
constexpr uint8_t kManagementEngine = 0x2C;
constexpr uint8_t kTrackedChannels[] = {kIpmbId, kSerialId, kLanId, kLan2Id, kLan3Id};

TrackMsgRecord Bridged(uint8_t targetHandle, uint8_t requesterSeq, uint8_t cmd = 0x01) {
  TrackMsgRecord rec{};
  rec.sourceHandle = kRequesterHandle;
  rec.requesterRqA = 0x81;
  rec.requesterSeq = requesterSeq;
  rec.embeddedRqA = 0x83;
  rec.embeddedSeq = 0x14;
  rec.targetHandle = targetHandle;
  rec.RsA = kSatellite;
  rec.NetFnLUN = 0x06 << 2;
  rec.CmdId = cmd;
  rec.length = 2;
  rec.data[0] = 0xAA;
  rec.data[1] = 0xBB;
  return rec;
}

TrackMsgRecord Own(uint8_t rsA, uint8_t cmd) {
  TrackMsgRecord rec = Bridged(0x00, 0);
  rec.sourceHandle = kTrackSourceBmc;
  rec.RsA = rsA;
  rec.CmdId = cmd;
  return rec;
}

IPMIMsg SendMessageRequest(uint8_t seq) {
  IPMIMsg req = MakeRequest(0x06, 0x34, {0x40, kSatellite}, kRequesterHandle);
  req.RqSeqLUN = seq;
  return req;
}

uint8_t OwnAddress(uint8_t channelId) {
  return channelId == kIpmbId ? GetControllerIPMBAddress() : GetControllerAddress();
}

// The response the target would send to a tracked request.
IPMIMsg ResponseTo(const TrackMsgRecord& rec, uint8_t seq, uint8_t channelId) {
  IPMIMsg resp{};
  resp.SrcChn = rec.targetHandle;
  resp.RsA = rec.RsA;
  resp.NetFnLUN = static_cast<uint8_t>(rec.NetFnLUN + 4);
  resp.RqA = OwnAddress(channelId);
  resp.RqSeqLUN = static_cast<uint8_t>(seq << 2);
  resp.CmdId = rec.CmdId;
  resp.CmdDataLen = 1;
  return resp;
}

class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint8_t id : kTrackedChannels) ASSERT_EQ(TrackTableReset(id), kTrackResetDone);
    Drain();
    g_record.Clear();
  }
  void TearDown() override {
    for (uint8_t id : kTrackedChannels) TrackTableReset(id);
    Drain();
  }
  // One timer period of the channel, and whatever it leaves the tracking task to do.
  static void Period(uint8_t channelId) {
    MessageTrackingTimeOutHandler(channelId);
    Drain();
  }
  static void Drain() {
    while (MessageTrackingServeOnce(kLxNoWait)) {
    }
  }
  static std::vector<SentMessage> SentOn(uint8_t channelId) {
    std::vector<SentMessage> out;
    for (const SentMessage& s : g_record.sent) {
      if (s.channelId == channelId) out.push_back(s);
    }
    return out;
  }
  uint8_t AddBridged(uint8_t channelId, TrackMsgRecord rec, uint8_t requesterSeq = 0x08) {
    IPMIMsg req = SendMessageRequest(requesterSeq);
    return TrackMsgAddEx(channelId, &rec, &req);
  }
};

TEST_F(TrackingTest, IpmbTimesOutInTheSecondPeriodWithoutAResend) {
  ASSERT_NE(AddBridged(kIpmbId, Bridged(0x00, 0x08)), kTrackNoSequence);
  Period(kIpmbId);
  EXPECT_TRUE(g_record.timedOut.empty());
  Period(kIpmbId);
  ASSERT_EQ(g_record.timedOut.size(), 1u);
  const SentMessage& answer = g_record.timedOut[0];
  EXPECT_EQ(answer.channelId, kRequesterHandle);
  EXPECT_EQ(answer.msg.RqA, 0x83);
  EXPECT_EQ(answer.msg.RqSeqLUN, 0x08) << "a system interface finds its client by the Send Message's own byte";
  EXPECT_EQ(answer.msg.RsA, kSatellite);
  EXPECT_EQ(answer.msg.CmdId, 0x01);
  EXPECT_EQ(answer.msg.pChnP2, nullptr);
  EXPECT_TRUE(SentOn(kIpmbId).empty());
  Period(kIpmbId);
  EXPECT_EQ(g_record.timedOut.size(), 1u);
}

TEST_F(TrackingTest, LanWithFiveRetriesResendsFourTimesThenTimesOut) {
  const uint8_t seq = AddBridged(kLanId, Bridged(kLanTarget, 0x08));
  ASSERT_NE(seq, kTrackNoSequence);
  for (int period = 1; period <= 5; ++period) Period(kLanId);
  EXPECT_TRUE(g_record.timedOut.empty());
  const std::vector<SentMessage> resends = SentOn(kLanId);
  ASSERT_EQ(resends.size(), 4u);
  for (const SentMessage& s : resends) {
    EXPECT_EQ(s.slot, kLanTarget & 0x0F);
    EXPECT_EQ(s.msg.RqSeqLUN, seq << 2);
    EXPECT_EQ(s.msg.RqA, GetControllerAddress());
    EXPECT_EQ(s.msg.RsA, kSatellite);
    EXPECT_EQ(s.msg.CmdDataLen, 2);
    EXPECT_EQ(s.msg.CmdData[1], 0xBB);
  }
  Period(kLanId);
  EXPECT_EQ(g_record.timedOut.size(), 1u);
  EXPECT_EQ(SentOn(kLanId).size(), 4u);
}

TEST_F(TrackingTest, SendMessageIsAnsweredBeforeItsRequestIsTracked) {
  ASSERT_NE(AddBridged(kLanId, Bridged(kLanTarget, 0x08)), kTrackNoSequence);
  const std::vector<SentMessage> answers = SentOn(kKcsHostId);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].msg.NetFnLUN >> 2, 0x07);
  EXPECT_EQ(answers[0].msg.CmdId, 0x34);
  EXPECT_EQ(answers[0].msg.CmdDataLen, 1);
  EXPECT_EQ(answers[0].msg.CmdData[0], kCcOk);
}

TEST_F(TrackingTest, RepeatedSendMessageReusesItsRecordAndNumber) {
  const uint8_t first = AddBridged(kLanId, Bridged(kLanTarget, 0x08), 0x08);
  const uint8_t again = AddBridged(kLanId, Bridged(kLanTarget, 0x08), 0x08);
  const uint8_t other = AddBridged(kLanId, Bridged(kLanTarget, 0x0C), 0x0C);
  EXPECT_EQ(again, first);
  EXPECT_NE(other, first);
  // Same requester byte, another embedded message: a KCS client's next request, not a repetition.
  TrackMsgRecord otherSeq = Bridged(kLanTarget, 0x08);
  otherSeq.embeddedSeq = 0x18;
  TrackMsgRecord otherResponder = Bridged(kLanTarget, 0x08);
  otherResponder.RsA = kSatellite + 2;
  TrackMsgRecord otherNetFn = Bridged(kLanTarget, 0x08);
  otherNetFn.NetFnLUN = 0x00;
  for (const TrackMsgRecord& next : {otherSeq, otherResponder, otherNetFn}) {
    EXPECT_NE(AddBridged(kLanId, next, 0x08), first);
  }
  const std::vector<SentMessage> answers = SentOn(kKcsHostId);
  ASSERT_EQ(answers.size(), 6u);
  for (const SentMessage& a : answers) EXPECT_EQ(a.msg.CmdData[0], kCcOk);
  // One record stands for the first and its repetition: one time-out for both, after its own full countdown.
  for (int period = 1; period <= 6; ++period) Period(kLanId);
  EXPECT_EQ(g_record.timedOut.size(), 5u);
}

TEST_F(TrackingTest, SequenceNumbersComeRoundAfterSixtyFour) {
  TrackMsgRecord rec = Own(kSatellite, 0x01);
  rec.targetHandle = kLanTarget;
  const uint8_t start = TrackMsgAdd(kLanId, &rec);
  ASSERT_LT(start, kTrackSequenceCount);
  TrackMsgRecord out{};
  IPMIMsg resp = ResponseTo(rec, start, kLanId);
  ASSERT_EQ(TrackMsgRecordMatchAndRemove(kLanId, start, &resp, &out), kTrackMatched);
  for (int n = 1; n < kTrackSequenceCount; ++n) {
    const uint8_t seq = TrackMsgAdd(kLanId, &rec);
    ASSERT_EQ(seq, (start + n) % kTrackSequenceCount);
    resp = ResponseTo(rec, seq, kLanId);
    ASSERT_EQ(TrackMsgRecordMatchAndRemove(kLanId, seq, &resp, &out), kTrackMatched);
  }
  EXPECT_EQ(TrackMsgAdd(kLanId, &rec), start);
}

TEST_F(TrackingTest, FullIpmbTableMakesRoomOnlyForTheManagementEngine) {
  std::vector<uint8_t> seqs;
  TrackMsgRecord rec = Own(kSatellite, 0x01);
  for (int i = 0; i < kIpmbTrackRecords; ++i) {
    seqs.push_back(TrackMsgAdd(kIpmbId, &rec));
    ASSERT_NE(seqs.back(), kTrackNoSequence);
  }
  EXPECT_EQ(TrackMsgAdd(kIpmbId, &rec), kTrackNoSequence);
  TrackMsgRecord me = Own(kManagementEngine, 0x02);
  const uint8_t meSeq = TrackMsgAdd(kIpmbId, &me);
  ASSERT_NE(meSeq, kTrackNoSequence);

  TrackMsgRecord out{};
  IPMIMsg dropped = ResponseTo(rec, seqs[0], kIpmbId);
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, seqs[0], &dropped, &out), kTrackNoMatch);
  IPMIMsg answer = ResponseTo(me, meSeq, kIpmbId);
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, meSeq, &answer, &out), kTrackMatched);
  EXPECT_EQ(out.RsA, kManagementEngine);
}

struct MatchCase {
  const char* what;
  void (*change)(IPMIMsg&);
};

// Only the response to a live record matches, and only once: a repeated or late response must not reach
// whoever holds the requester's handle by then.
TEST_F(TrackingTest, MatchesOnlyTheLiveRecordsOwnResponseAndOnlyOnce) {
  TrackMsgRecord rec = Bridged(kLanTarget, 0x08, 0x22);
  const uint8_t seq = AddBridged(kLanId, rec);
  ASSERT_NE(seq, kTrackNoSequence);
  const MatchCase mismatches[] = {
      {"another requester address", [](IPMIMsg& r) { r.RqA ^= 0x02; }},
      {"another command", [](IPMIMsg& r) { r.CmdId ^= 0x01; }},
      {"a request NetFn", [](IPMIMsg& r) { r.NetFnLUN = static_cast<uint8_t>(r.NetFnLUN - 4); }},
      {"another sequence", [](IPMIMsg& r) { r.RqSeqLUN = static_cast<uint8_t>(r.RqSeqLUN + 4); }},
  };
  TrackMsgRecord out{};
  for (const MatchCase& c : mismatches) {
    IPMIMsg resp = ResponseTo(rec, seq, kLanId);
    c.change(resp);
    EXPECT_EQ(TrackMsgRecordMatchAndRemove(kLanId, resp.RqSeqLUN >> 2, &resp, &out), kTrackNoMatch) << c.what;
  }
  IPMIMsg resp = ResponseTo(rec, seq, kLanId);
  ASSERT_EQ(TrackMsgRecordMatchAndRemove(kLanId, seq, &resp, &out), kTrackMatched);
  EXPECT_EQ(out.sourceHandle, kRequesterHandle);
  EXPECT_EQ(out.embeddedSeq, 0x14);
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kLanId, seq, &resp, &out), kTrackNoMatch) << "the same response again";
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kLanId, kTrackNoSequence, &resp, &out), kTrackNoMatch);
}

TEST_F(TrackingTest, ResponseAfterTheTimeOutMatchesNothing) {
  TrackMsgRecord rec = Bridged(0x00, 0x08);
  const uint8_t seq = AddBridged(kIpmbId, rec);
  Period(kIpmbId);
  Period(kIpmbId);
  ASSERT_EQ(g_record.timedOut.size(), 1u);
  TrackMsgRecord out{};
  IPMIMsg resp = ResponseTo(rec, seq, kIpmbId);
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, seq, &resp, &out), kTrackNoMatch);
}

// An answer that comes while the time-out waits for the tracking task wins: the requester gets it, not C3h.
TEST_F(TrackingTest, AnswerBeforeTheTaskTakesTheTimeOutWins) {
  TrackMsgRecord rec = Bridged(0x00, 0x08);
  const uint8_t seq = AddBridged(kIpmbId, rec);
  MessageTrackingTimeOutHandler(kIpmbId);
  MessageTrackingTimeOutHandler(kIpmbId);
  TrackMsgRecord out{};
  IPMIMsg resp = ResponseTo(rec, seq, kIpmbId);
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, seq, &resp, &out), kTrackMatched);
  Drain();
  EXPECT_TRUE(g_record.timedOut.empty());
}

TEST_F(TrackingTest, SendMessageWithoutRoomIsAnsweredBusy) {
  EXPECT_EQ(AddBridged(kKcsHostId, Bridged(0x70, 0x08)), kTrackNoSequence);
  ASSERT_EQ(SentOn(kKcsHostId).size(), 1u);
  EXPECT_EQ(SentOn(kKcsHostId)[0].msg.CmdData[0], kCcBusy);

  g_record.Clear();
  constexpr uint8_t kLan3Records = 4;
  for (uint8_t i = 0; i < kLan3Records; ++i) {
    ASSERT_NE(AddBridged(kLan3Id, Bridged(0x91, static_cast<uint8_t>(i << 2)), static_cast<uint8_t>(i << 2)),
              kTrackNoSequence);
  }
  EXPECT_EQ(AddBridged(kLan3Id, Bridged(0x91, 0x40), 0x40), kTrackNoSequence);
  const std::vector<SentMessage> answers = SentOn(kKcsHostId);
  ASSERT_EQ(answers.size(), kLan3Records + 1u);
  EXPECT_EQ(answers.back().msg.CmdData[0], kCcBusy);
}

TEST_F(TrackingTest, StopTrackingNeedsEveryFieldToMatch) {
  TrackMsgRecord rec = Own(kSatellite, 0x05);
  const uint8_t seq = TrackMsgAdd(kIpmbId, &rec);
  TrackMsgStopTracking(kIpmbId, seq, 0x06, 0x05, 0x81, 0x70);  // another responder
  TrackMsgRecord out{};
  IPMIMsg resp = ResponseTo(rec, seq, kIpmbId);
  ASSERT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, seq, &resp, &out), kTrackMatched);

  const uint8_t again = TrackMsgAdd(kIpmbId, &rec);
  TrackMsgStopTracking(kIpmbId, again, 0x06, 0x05, 0x81, kSatellite);
  resp = ResponseTo(rec, again, kIpmbId);
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, again, &resp, &out), kTrackNoMatch);
  TrackMsgStopTracking(200, again, 0x06, 0x05, 0x81, kSatellite);  // nothing to stop, nothing broken
}

// A freed record keeps its sequence number: one freed at the head of the table must not hide the live record
// further on that now has that number.
TEST_F(TrackingTest, StopTrackingLooksPastAFreedRecordWithTheSameSequence) {
  TrackMsgRecord head = Own(kSatellite, 0x05);
  TrackMsgRecord live = Own(kSatellite, 0x06);
  TrackMsgRecord out{};
  const uint8_t first = TrackMsgAdd(kIpmbId, &head);
  const uint8_t seq = TrackMsgAdd(kIpmbId, &live);  // the second record
  IPMIMsg resp = ResponseTo(head, first, kIpmbId);
  ASSERT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, first, &resp, &out), kTrackMatched);
  // The head record is used and freed again until its last number is the live record's.
  for (uint8_t cycle = 0; cycle < kTrackSequenceCount; ++cycle) {
    const uint8_t given = TrackMsgAdd(kIpmbId, &head);
    resp = ResponseTo(head, given, kIpmbId);
    ASSERT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, given, &resp, &out), kTrackMatched);
    if (given == seq) break;
  }
  TrackMsgStopTracking(kIpmbId, seq, 0x06, 0x06, 0x81, kSatellite);
  resp = ResponseTo(live, seq, kIpmbId);
  EXPECT_EQ(TrackMsgRecordMatchAndRemove(kIpmbId, seq, &resp, &out), kTrackNoMatch) << "the live record was stopped";
}

}  // namespace
