// IPMB frames: the wire order of requests and responses, the checksums, and the frames that are refused.
#include "channel/ipmb_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "channel_fixture.h"

namespace {

std::vector<uint8_t> Encode(const IPMIMsg& msg) {
  uint8_t frame[kIpmbFrameMaxBytes + 8];
  uint8_t length = 0;
  EXPECT_EQ(ChannelEncodeIPMBMsg(&length, frame, &msg), kIpmbFrameOk);
  return {frame, frame + length};
}

uint32_t Decode(const std::vector<uint8_t>& frame, IPMIMsg& msg, uint8_t verify) {
  return ChannelDecodeIPMBMsg(static_cast<uint8_t>(frame.size()), frame.data(), &msg, verify);
}

TEST(IpmbFrameTest, RequestGoesOutInRecordOrderWithBothChecksums) {
  const IPMIMsg request = MakeRequest(0x06, 0x01, {});  // Get Device ID from 81h, sequence 1
  EXPECT_EQ(Encode(request), (std::vector<uint8_t>{0x20, 0x18, 0xC8, 0x81, 0x04, 0x01, 0x7A}));
}

TEST(IpmbFrameTest, ResponseSwapsAddressesAndLunsAndDecodesBackToTheSameRecord) {
  IPMIMsg response = MakeRequest(0x07, 0x01, {0x00, 0x11, 0x22});
  response.NetFnLUN |= 0x01;        // RsLUN 1
  response.RqSeqLUN = 0x08 | 0x02;  // sequence 2, RqLUN 2
  const std::vector<uint8_t> frame = Encode(response);
  ASSERT_EQ(frame.size(), 10u);
  EXPECT_EQ(frame[0], 0x81) << "a response names the requester first";
  EXPECT_EQ(frame[1], 0x1C | 0x02) << "NetFn with RqLUN";
  EXPECT_EQ(frame[3], 0x20);
  EXPECT_EQ(frame[4], 0x08 | 0x01) << "sequence with RsLUN";

  IPMIMsg decoded{};
  decoded.SrcChn = 0x32;
  decoded.Priv = 4;
  decoded.ChnP1 = 0x1234;
  ASSERT_EQ(Decode(frame, decoded, 1), kIpmbFrameOk);
  EXPECT_EQ(decoded.RsA, response.RsA);
  EXPECT_EQ(decoded.RqA, response.RqA);
  EXPECT_EQ(decoded.NetFnLUN, response.NetFnLUN);
  EXPECT_EQ(decoded.RqSeqLUN, response.RqSeqLUN);
  EXPECT_EQ(decoded.CmdId, response.CmdId);
  ASSERT_EQ(decoded.CmdDataLen, 3);
  EXPECT_EQ(decoded.CmdData[2], 0x22);
  // Fields the frame does not carry are left alone.
  EXPECT_EQ(decoded.SrcChn, 0x32);
  EXPECT_EQ(decoded.Priv, 4);
  EXPECT_EQ(decoded.ChnP1, 0x1234u);
}

TEST(IpmbFrameTest, ShortFramesAreRefusedByTheirDirection) {
  IPMIMsg msg{};
  const std::vector<uint8_t> request = Encode(MakeRequest(0x06, 0x01, {}));
  ASSERT_EQ(Decode(request, msg, 1), kIpmbFrameOk);
  EXPECT_EQ(msg.CmdDataLen, 0);

  std::vector<uint8_t> response = request;
  response[1] |= 0x04;  // the same seven bytes as a response lack the completion code
  response[2] = static_cast<uint8_t>(-(response[0] + response[1]));
  EXPECT_EQ(Decode(response, msg, 1), kIpmbFrameBad);
  EXPECT_EQ(Decode(response, msg, 0), kIpmbFrameBad);

  for (size_t length = 0; length < kIpmbFrameOverhead; ++length) {
    const std::vector<uint8_t> cut(request.begin(), request.begin() + static_cast<long>(length));
    EXPECT_EQ(Decode(cut, msg, 0), kIpmbFrameBad) << length << " bytes";
  }
}

TEST(IpmbFrameTest, ChecksumsAreTestedOnlyWhenAsked) {
  const std::vector<uint8_t> good = Encode(MakeRequest(0x0A, 0x43, {0x00, 0x00, 0xFF, 0xFF}));
  for (const size_t corrupted : {size_t{2}, size_t{4}, size_t{7}, good.size() - 1}) {
    std::vector<uint8_t> frame = good;
    frame[corrupted] ^= 0x01;
    IPMIMsg msg{};
    EXPECT_EQ(Decode(frame, msg, 1), kIpmbFrameBad) << "byte " << corrupted;
    EXPECT_EQ(Decode(frame, msg, 0), kIpmbFrameOk) << "byte " << corrupted;
  }
}

TEST(IpmbFrameTest, NoMoreThan245DataBytesTravelEitherWay) {
  IPMIMsg longRecord = MakeRequest(0x2E, 0x01, {});
  longRecord.CmdDataLen = sizeof longRecord.CmdData;  // a record claiming more than any road allows
  for (uint32_t i = 0; i < sizeof longRecord.CmdData; ++i) longRecord.CmdData[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> frame = Encode(longRecord);
  ASSERT_EQ(frame.size(), kIpmbFrameMaxBytes);
  IPMIMsg decoded{};
  ASSERT_EQ(Decode(frame, decoded, 1), kIpmbFrameOk) << "the checksum ends the bytes actually sent";
  EXPECT_EQ(decoded.CmdDataLen, kIpmiMaxDataLen);
  EXPECT_EQ(decoded.CmdData[kIpmiMaxDataLen - 1], kIpmiMaxDataLen - 1);

  std::vector<uint8_t> longest(255, 0x00);  // unverified: only the length matters here
  ASSERT_EQ(Decode(longest, decoded, 0), kIpmbFrameOk);
  EXPECT_EQ(decoded.CmdDataLen, kIpmiMaxDataLen);
}

}  // namespace
