// The controller's own requests: tracked under a sequence number of their channel that the request carries,
// and refused without a send when the channel's tracking table is full.
#include "dispatch/controller_request.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "dispatch/tracking.h"

namespace {

constexpr uint8_t kIpmbRecords = 8;  // the fixture's IPMB row
constexpr uint8_t kSatellite = 0x72;

IPMIMsg OwnRequest(uint8_t rsA) {
  IPMIMsg req = MakeRequest(0x04, 0x02, {0x04, 0x01, 0x02}, kIpmbHandle);
  req.SrcChn = 0xFF;
  req.RsA = rsA;
  req.RqA = 0x20;
  req.RqSeqLUN = 0x3F << 2 | 0x01;
  return req;
}

TEST_F(BridgeTest, OwnRequestsCarryTheirTrackingSequenceUntilTheTableIsFull) {
  int previous = -1;
  for (uint8_t i = 0; i < kIpmbRecords; ++i) {
    IPMIMsg req = OwnRequest(kSatellite);
    uint8_t seq = 0xEE;
    g_record.Clear();
    ASSERT_EQ(SendIPMIRequestToChannel(kIpmbHandle, &req, &seq), 0u);
    const std::vector<SentMessage> sent = g_record.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channelId, kIpmbId);
    EXPECT_EQ(sent[0].msg.RqSeqLUN, seq << 2) << "the tracking sequence with LUN 0";
    EXPECT_EQ(sent[0].msg.CmdDataLen, 3);
    EXPECT_EQ(seq, previous < 0 ? seq : (previous + 1) % 64) << "each request its own number";
    previous = seq;
  }
  IPMIMsg req = OwnRequest(kSatellite);
  g_record.Clear();
  EXPECT_EQ(SendIPMIRequestToChannel(kIpmbHandle, &req, nullptr), 1u);
  EXPECT_TRUE(g_record.Sent().empty()) << "nothing is sent untracked";

  // The Management Engine's requests push out the outstanding IPMB ones.
  EXPECT_EQ(SendIPMIRequestToChannel(kIpmbHandle, &req, nullptr), 1u);
  IPMIMsg toMe = OwnRequest(0x2C);
  EXPECT_EQ(SendIPMIRequestToChannel(kIpmbHandle, &toMe, nullptr), 0u);
}

}  // namespace
