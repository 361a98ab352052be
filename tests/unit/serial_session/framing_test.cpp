// Basic-mode framing: the byte parser that collects a frame from the line, the check and unescaping of a
// received frame, and the framing of outgoing messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "serial/serial_channel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sum is negated and cut to eight bits, so the bytes and their checksum add up to zero modulo
// 256: 20h and 18h sum to 38h, which gives C8h.
uint8_t Checksum(const Bytes& bytes) { return static_cast<uint8_t>(-std::accumulate(bytes.begin(), bytes.end(), 0u)); }

// An unescaped IPMB request from 81h to 20h: NetFn/LUN, sequence/LUN, command, data.
// Sized up front: the cross compiler's bounds check misreads a vector that grows from a short list at -O2.
Bytes Request(uint8_t netFn, uint8_t cmd, const Bytes& data) {
  // The second checksum covers just this part, so it is built separately. A request with NetFn
  // 06h, command 01h and no data becomes 20 18 C8 81 04 01 7A.
  Bytes body(3 + data.size());
  body[0] = 0x81;
  body[1] = 0x04;
  body[2] = cmd;
  std::copy(data.begin(), data.end(), body.begin() + 3);
  Bytes out(3 + body.size() + 1);
  out[0] = 0x20;
  out[1] = static_cast<uint8_t>(netFn << 2);
  out[2] = static_cast<uint8_t>(-(out[0] + out[1]));
  std::copy(body.begin(), body.end(), out.begin() + 3);
  out.back() = Checksum(body);
  return out;
}

// The frame of a message, escaped as a client escapes it.
Bytes Frame(const Bytes& message) {
  Bytes out{0xA0};
  for (const uint8_t b : message) {
    // An escaped byte becomes AAh and a substitute: A0h, A5h, A6h and AAh are raised by 10h, 1Bh
    // by 20h. AAh has to be escaped itself, or the decoder would take it for the start of a pair.
    // The start and stop bytes are added outside the loop and stay raw.
    switch (b) {
      case 0xA0:
        out.insert(out.end(), {0xAA, 0xB0});
        break;
      case 0xA5:
        out.insert(out.end(), {0xAA, 0xB5});
        break;
      case 0xA6:
        out.insert(out.end(), {0xAA, 0xB6});
        break;
      case 0xAA:
        out.insert(out.end(), {0xAA, 0xBA});
        break;
      case 0x1B:
        out.insert(out.end(), {0xAA, 0x3B});
        break;
      default:
        out.push_back(b);
    }
  }
  out.push_back(0xA5);
  return out;
}

class Parser {
 public:
  // The state writes into this object's buffer from here on, so a Parser must stay where it was
  // built; a copy would still fill the buffer of the original.
  Parser() { BasicCmdHandlerInit(&state_, buffer_.data()); }
  // Feeds bytes as the driver does: none once a frame is complete. The frames completed, in order.
  std::vector<Bytes> Feed(const Bytes& bytes) {
    std::vector<Bytes> frames;
    for (const uint8_t b : bytes) {
      if (BasicCmdHandlerParse(&state_, b) == kSerBComplete) {
        // The frame is copied out before the reset, because the next one is collected in the same
        // buffer. Its length includes the start and stop bytes, and escapes are still in place.
        frames.emplace_back(buffer_.begin(), buffer_.begin() + state_.length);
        BasicCmdHandlerReset(&state_);
      }
    }
    return frames;
  }
  uint8_t State() const { return state_.state; }

 private:
  std::array<uint8_t, 256> buffer_{};
  BasicCmdHandlerState state_{};
};

const Bytes kGetDeviceId = Frame(Request(0x06, 0x01, {}));

TEST(BasicParser, CollectsFramesOutOfNoise) {
  struct Case {
    const char* what;
    Bytes input;
    std::vector<Bytes> frames;
  };
  Bytes overlong{0xA0};
  overlong.insert(overlong.end(), 81, 0x11);
  overlong.push_back(0xA5);
  Bytes longest{0xA0};
  // With the start and stop bytes, 80 bytes make a frame of 82, the longest accepted; the 81 bytes
  // above make 83.
  longest.insert(longest.end(), 80, 0x11);
  longest.push_back(0xA5);
  const Case cases[] = {
      {"noise before the start byte", {0x00, 0xFF, 0xA5, 0x13, 0xA0, 0x01, 0xA5}, {{0xA0, 0x01, 0xA5}}},
      {"a second start byte is ignored", {0xA0, 0xA0, 0x01, 0xA5}, {{0xA0, 0x01, 0xA5}}},
      {"an empty frame is dropped", {0xA0, 0xA5, 0xA0, 0x02, 0xA5}, {{0xA0, 0x02, 0xA5}}},
      {"a start byte inside a frame begins anew", {0xA0, 0x01, 0x02, 0xA0, 0x03, 0xA5}, {{0xA0, 0x03, 0xA5}}},
      {"raw handshake and escape characters are data", {0xA0, 0xA6, 0x1B, 0xA5}, {{0xA0, 0xA6, 0x1B, 0xA5}}},
      {"the longest frame, 82 bytes", longest, {longest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new parser, so what one input leaves behind cannot influence the next.
    Parser parser;
    EXPECT_EQ(parser.Feed(c.input), c.frames);
  }

  // One byte more and the frame is dropped; the next good frame is served.
  Parser parser;
  EXPECT_TRUE(parser.Feed(overlong).empty());
  // The stop byte of the overlong frame must not complete anything: the parser is already waiting
  // for a new start byte.
  EXPECT_EQ(parser.State(), kSerBIdle);
  EXPECT_EQ(parser.Feed(kGetDeviceId), std::vector<Bytes>{kGetDeviceId});
}

TEST(BasicParser, AnEndlessLineNeverGrowsTheFrame) {
  Parser parser;
  Bytes endless{0xA0};
  // No stop byte arrives, and the line carries far more than the 256 bytes of the buffer, so the
  // parser has to give up the frame by its length.
  endless.insert(endless.end(), 5000, 0x42);
  EXPECT_TRUE(parser.Feed(endless).empty());
  // Restarted endlessly, too.
  Bytes starts(5000, 0xA0);
  EXPECT_TRUE(parser.Feed(starts).empty());
  // After thousands of start bytes only one is held, so two more bytes complete a frame of three.
  EXPECT_EQ(parser.Feed({0x01, 0xA5}), std::vector<Bytes>{Bytes({0xA0, 0x01, 0xA5})});
}

TEST(BasicParser, ACompleteFrameWaitsUntilTaken) {
  std::array<uint8_t, 256> buffer{};
  BasicCmdHandlerState state{};
  BasicCmdHandlerInit(&state, buffer.data());
  // The state is driven directly here, because Parser resets it as soon as a frame is complete.
  for (const uint8_t b : Bytes{0xA0, 0x01, 0xA5}) BasicCmdHandlerParse(&state, b);
  EXPECT_EQ(state.state, kSerBComplete);
  // Even a start byte is ignored until the reset; otherwise a fast sender could overwrite a frame
  // that has not been read yet.
  EXPECT_EQ(BasicCmdHandlerParse(&state, 0xA0), kSerBComplete);
  EXPECT_EQ(state.length, 3);
  BasicCmdHandlerReset(&state);
  EXPECT_EQ(state.state, kSerBIdle);
  EXPECT_EQ(state.length, 0);
}

TEST(BasicDecode, AGoodFrameGivesTheMessage) {
  // The data holds each of the five bytes that need escaping, and a zero, which must not end the
  // message early.
  const Bytes data{0xA0, 0xA5, 0xA6, 0xAA, 0x1B, 0x00};
  const Bytes frame = Frame(Request(0x06, 0x52, data));
  IPMIMsg msg{};
  ASSERT_EQ(SerBDecodeFrame(frame.data(), static_cast<uint16_t>(frame.size()), &msg), 1u);
  EXPECT_EQ(msg.RsA, 0x20);
  EXPECT_EQ(msg.NetFnLUN, 0x06 << 2);
  EXPECT_EQ(msg.RqA, 0x81);
  EXPECT_EQ(msg.RqSeqLUN, 0x04);
  EXPECT_EQ(msg.CmdId, 0x52);
  EXPECT_EQ(Bytes(msg.CmdData, msg.CmdData + msg.CmdDataLen), data);
}

TEST(BasicDecode, BadFramesAreRefused) {
  Bytes badChecksum = Request(0x06, 0x01, {});
  // The checksum is damaged before framing, so the frame is well formed and only the sum is wrong.
  badChecksum.back() ^= 1;
  Bytes badEscape = kGetDeviceId;
  // AAh followed by 00h is no known pair.
  badEscape.insert(badEscape.begin() + 3, {0xAA, 0x00});
  Bytes escapedStop = kGetDeviceId;
  // The escape character stands right before the stop byte, so its second half is missing.
  escapedStop.insert(escapedStop.end() - 1, 0xAA);
  // Six bytes with a correct header checksum, one short of the smallest request: the length alone
  // must refuse it. The last three cases lack a message, the start byte and the stop byte.
  const Bytes tooShort = Frame({0x20, 0x18, 0xC8, 0x81, 0x04, 0x01});
  const std::vector<Bytes> cases = {
      Frame(badChecksum), badEscape, escapedStop, tooShort, {0xA0, 0xA5}, {0x00, 0x01, 0xA5}, {0xA0, 0x01, 0x02},
  };
  for (const Bytes& frame : cases) {
    IPMIMsg msg{};
    EXPECT_EQ(SerBDecodeFrame(frame.data(), static_cast<uint16_t>(frame.size()), &msg), 0u)
        << ::testing::PrintToString(frame);
  }
}

IPMIMsg Response(const Bytes& ccAndData) {
  IPMIMsg msg{};
  msg.RsA = 0x20;
  msg.NetFnLUN = 0x07 << 2;
  msg.RqA = 0x81;
  msg.RqSeqLUN = 0x04;
  msg.CmdId = 0x01;
  // The completion code counts as the first data byte, so the length covers it too.
  msg.CmdDataLen = static_cast<uint8_t>(ccAndData.size());
  std::copy(ccAndData.begin(), ccAndData.end(), msg.CmdData);
  return msg;
}

TEST(BasicEncode, SpecialBytesAreEscapedAndTheFrameReadsBack) {
  IPMIMsg msg = Response({0x00, 0xA0, 0x1B, 0xA5, 0xA6, 0xAA, 0x42});
  SerOutputEntry entry{};
  ASSERT_EQ(SerBChannelEncode(1, 0, &msg, &entry), 1u);
  EXPECT_EQ(entry.mode, 1);
  const Bytes sent(entry.bytes, entry.bytes + entry.count);
  EXPECT_EQ(sent.front(), 0xA0);
  EXPECT_EQ(sent.back(), 0xA5);
  // Start and stop are cut off, since they are the only places where A0h and A5h may appear raw.
  // AAh is not counted below because it leads each escaped pair.
  const Bytes inner(sent.begin() + 1, sent.end() - 1);
  for (const uint8_t special : {0xA0, 0xA5, 0xA6}) {
    EXPECT_EQ(std::count(inner.begin(), inner.end(), special), 0) << int(special);
  }
  for (const Bytes& escaped : {Bytes{0xAA, 0xB0}, Bytes{0xAA, 0x3B}}) {
    EXPECT_NE(std::search(inner.begin(), inner.end(), escaped.begin(), escaped.end()), inner.end());
  }

  // What the parser collects and the decoder reads is the message sent: the requester's address first.
  Parser parser;
  const std::vector<Bytes> frames = parser.Feed(sent);
  ASSERT_EQ(frames.size(), 1u);
  IPMIMsg back{};
  ASSERT_EQ(SerBDecodeFrame(frames[0].data(), static_cast<uint16_t>(frames[0].size()), &back), 1u);
  // The addresses are left out of the comparison: a response starts with the requester's address,
  // and the decoder puts the first byte into RsA.
  EXPECT_EQ(back.CmdId, msg.CmdId);
  EXPECT_EQ(Bytes(back.CmdData, back.CmdData + back.CmdDataLen), Bytes(msg.CmdData, msg.CmdData + msg.CmdDataLen));
}

TEST(BasicEncode, AFrameLongerThanAnEntryIsNotSent) {
  // Every data byte doubles when escaped: 130 of them cannot fit the 248 bytes of an entry.
  Bytes data(131, 0xA0);
  // The first byte is the completion code; the other 130 need 260 bytes once escaped. The 100
  // bytes of the second message need 200, which leaves room for header, checksums and framing.
  data.front() = 0x00;
  IPMIMsg msg = Response(data);
  SerOutputEntry entry{};
  EXPECT_EQ(SerBChannelEncode(1, 0, &msg, &entry), 0u);
  IPMIMsg fits = Response(Bytes(100, 0xA0));
  EXPECT_EQ(SerBChannelEncode(1, 0, &fits, &entry), 1u);
  EXPECT_LE(entry.count, kSerOutputMaxBytes);
}

}  // namespace
