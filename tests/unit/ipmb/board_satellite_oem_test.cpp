// The board's satellite controller at 72h and its OEM command processor, called directly.
#include <gtest/gtest.h>

#include "drivers/ipmb_bus.h"
#include "ipmb_fixture.h"
#include "ipmistack/command.h"
#include "platform/host_oem_command_processor.h"

namespace {

// Both tests of the satellite build raw frames, hand them straight to BoardSatelliteAnswer and
// read the returned bytes by position, so no bus, queue or thread takes part. This address goes
// into byte 3 of each such request and has to come back as byte 0 of the answer.
constexpr uint8_t kRequester = 0x20;

// The last two fields are read only when answered is true, so rows that expect silence carry zeros
// there. answerBytes counts the whole frame: 8 bytes of framing and completion code, plus 15 data
// bytes for Get Device ID, make 23.
struct SatelliteCase {
  const char* name;
  std::vector<uint8_t> frame;
  bool answered;
  uint8_t completionCode;
  size_t answerBytes;
};

TEST(BoardSatellite, AnswersSoundRequestsForItsAddressOnly) {
  std::vector<uint8_t> damaged = RequestFrame(kBoardSatelliteAddress, 0x06, 0, kRequester, 9, 0x01);
  // Byte 2 is the header checksum. For 72h and 18h it is 76h, and the flipped bit makes it 77h.
  // The second checksum starts at byte 3 and still holds, so only the header check can reject this
  // frame.
  damaged[2] ^= 0x01;
  const SatelliteCase cases[] = {
      {"Get Device ID", RequestFrame(kBoardSatelliteAddress, 0x06, 0, kRequester, 9, 0x01), true, 0x00, 8 + 15},
      {"Get Device ID with data", RequestFrame(kBoardSatelliteAddress, 0x06, 0, kRequester, 9, 0x01, {0x00}), true,
       0xC7, 8},
      {"another command", RequestFrame(kBoardSatelliteAddress, 0x0A, 0, kRequester, 9, 0x10, {0x00}), true, 0xC1, 8},
      {"damaged header", damaged, false, 0, 0},
      {"another address", RequestFrame(0x74, 0x06, 0, kRequester, 9, 0x01), false, 0, 0},
      {"a response", RequestFrame(kBoardSatelliteAddress, 0x07, 0, kRequester, 9, 0x01, {0x00}), false, 0, 0},
  };
  for (const SatelliteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = BoardSatelliteAnswer(c.frame);
    ASSERT_EQ(answer.has_value(), c.answered);
    // The assertion above has already matched presence with the row, so a silent row ends here and
    // the optional is read only when it holds a frame.
    if (!answer) continue;
    ASSERT_EQ(answer->size(), c.answerBytes);
    EXPECT_EQ((*answer)[6], c.completionCode);
    // The answer goes back to the requester with the response NetFn, and both checksums hold.
    EXPECT_EQ((*answer)[0], kRequester);
    // The shift drops the two LUN bits before comparing. A request byte of 18h gives NetFn 6, and
    // its answer must carry 7.
    EXPECT_EQ((*answer)[1] >> 2, (c.frame[1] >> 2) + 1);
    EXPECT_EQ((*answer)[3], kBoardSatelliteAddress);
    EXPECT_EQ((*answer)[4] >> 2, 9);
    EXPECT_EQ(BoardIpmbChecksum(std::span(*answer).first(2)), (*answer)[2]);
    // The second checksum covers byte 3 up to, but not including, the last byte. In an 8-byte
    // answer that is 8 - 4 = 4 bytes, from 3 to 6, checked against byte 7.
    EXPECT_EQ(BoardIpmbChecksum(std::span(*answer).subspan(3, answer->size() - 4)), answer->back());
  }
}

TEST(BoardSatellite, LunsAreExchangedInTheAnswer) {
  std::vector<uint8_t> request = RequestFrame(kBoardSatelliteAddress, 0x06, 1, kRequester, 9, 0x01);
  // RequestFrame leaves the requester's LUN at 0, so it is set by hand here: sequence 9 gives 24h,
  // which becomes 26h.
  request[4] |= 0x02;  // requester's LUN 2
  // Byte 4 lies under the second checksum, so the change above makes the old one wrong. Without
  // this step the request would count as damaged and get no answer.
  request.back() = BoardIpmbChecksum(std::span(request).subspan(3, request.size() - 4));
  const auto answer = BoardSatelliteAnswer(request);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)[1] & 0x03, 2);  // the requester's LUN
  EXPECT_EQ((*answer)[4] & 0x03, 1);  // the satellite's LUN
}

// The message starts zeroed, so LUN, source channel and addresses stay 0 unless a test sets them.
// The data must fit both CmdData and the one-byte length; the longest used here is four bytes.
IPMIMsg OemRequest(uint8_t netFn, uint8_t cmd, uint8_t privilege, std::vector<uint8_t> data) {
  IPMIMsg msg{};
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2);
  msg.CmdId = cmd;
  msg.Priv = privilege;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

struct OemCase {
  const char* name;
  IPMIMsg request;
  uint8_t completionCode;
};

// Each refusal isolates one rule: the privilege rows carry enough data, and the length rows carry
// enough privilege. Write FRU Data, for example, is refused for a user with four bytes and for an
// operator with three.
TEST(BoardOemProcessor, HostRulesComeFirstAndUnservedCommandsAreNotSupported) {
  const OemCase cases[] = {
      {"Write FRU Data by a user", OemRequest(0x0A, 0x12, kPrivUser, {0, 0, 0, 0}), kCcInsufficientPrivilege},
      {"Write FRU Data without its header", OemRequest(0x0A, 0x12, kPrivOperator, {0, 0, 0}), kCcReqDataLenInvalid},
      {"an OEM command", OemRequest(0x3A, 0x50, kPrivAdministrator, {}), kCcInvalidCommand},
      {"Chassis Identify, which the board answers with nothing to light",
       OemRequest(0x00, 0x04, kPrivAdministrator, {}), kCcOk},
      {"Set Power Restore Policy", OemRequest(0x00, 0x06, kPrivAdministrator, {0x03}), kCcInvalidCommand},
      // A standard command the library serves runs under the rules of the library's row.
      {"Get NetFn Support by nobody", OemRequest(0x06, 0x09, kPrivNone, {0x00}), kCcInsufficientPrivilege},
      {"Get NetFn Support without its byte", OemRequest(0x06, 0x09, kPrivUser, {}), kCcReqDataLenInvalid},
  };
  for (const OemCase& c : cases) {
    SCOPED_TRACE(c.name);
    IPMIMsg request = c.request;
    // The length starts at a value no row expects, so the later check for 0 shows that the
    // processor wrote it, on refusals as well as on success.
    uint8_t length = 0xEE;
    uint8_t data[256] = {};
    EXPECT_EQ(qorvane_ipmi_command_proc(&request, &length, data), c.completionCode);
    EXPECT_EQ(length, 0);
  }
}

TEST(BoardOemProcessor, StandardCommandIsAnsweredByTheLibrarysHandler) {
  RequestHandleEntry row{};
  // This must stop the test on failure, because the handler in the row is called below.
  ASSERT_EQ(GetCommandDefaultHandleFunction(0x06, 0x09, &row), kCommandRowFound);
  IPMIMsg direct = OemRequest(0x06, 0x09, kPrivUser, {0x07});
  direct.SrcChn = 0x00;
  // Each path gets its own copy of the same message, since both take a pointer they could write
  // through. The copy is made after the last field is set, so the two start out equal.
  IPMIMsg viaHost = direct;
  uint8_t directLength = 0, hostLength = 0;
  uint8_t directData[256] = {}, hostData[256] = {};
  const uint8_t directCode = row.handler.request(&direct, &directLength, directData);
  EXPECT_EQ(qorvane_ipmi_command_proc(&viaHost, &hostLength, hostData), directCode);
  // The lengths must agree first, because the comparison below takes its range from hostLength and
  // reads that many bytes of both buffers.
  ASSERT_EQ(hostLength, directLength);
  EXPECT_TRUE(std::equal(hostData, hostData + hostLength, directData));
}

}  // namespace
