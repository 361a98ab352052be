// The satellite controller at 72h on the board's IPMB: it answers Get Device ID, and every other request
// with "command not supported", as a small management controller does. Damaged frames get no answer.
#include <array>

#include "ipmb_bus.h"
#include "ipmistack/command.h"

namespace {

// Frame layout: rsSA, NetFn/rsLUN, checksum 1, rqSA, rqSeq/rqLUN, command, data..., checksum 2.
constexpr size_t kAddressAt = 0;
constexpr size_t kNetFnAt = 1;
constexpr size_t kChecksum1At = 2;
constexpr size_t kRequesterAt = 3;
constexpr size_t kSequenceAt = 4;
constexpr size_t kCommandAt = 5;
constexpr size_t kFrameOverhead = 7;
constexpr uint8_t kLunMask = 0x03;
constexpr uint8_t kResponseBit = 0x04;

constexpr uint8_t kCmdGetDeviceId = 0x01;

// Device 01h revision 1, firmware 1.00, IPMI v2.0, sensor device only, enterprise number 32473,
// product 0002h, no auxiliary revision.
constexpr std::array<uint8_t, 15> kDeviceId = {0x01, 0x01, 0x01, 0x00, 0x02, 0x01, 0xD9, 0x7E,
                                               0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};

bool IsSoundRequest(std::span<const uint8_t> frame) {
  if (frame.size() < kFrameOverhead) return false;
  if (BoardIpmbChecksum(frame.first(kChecksum1At)) != frame[kChecksum1At]) return false;
  const std::span<const uint8_t> covered = frame.subspan(kRequesterAt, frame.size() - 1 - kRequesterAt);
  if (BoardIpmbChecksum(covered) != frame.back()) return false;
  return (frame[kNetFnAt] & kResponseBit) == 0;
}

}  // namespace

uint8_t BoardIpmbChecksum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (const uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return static_cast<uint8_t>(-sum);
}

std::optional<std::vector<uint8_t>> BoardSatelliteAnswer(std::span<const uint8_t> frame) {
  if (!IsSoundRequest(frame) || frame[kAddressAt] != kBoardSatelliteAddress) return std::nullopt;
  const uint8_t netFn = frame[kNetFnAt] >> 2;
  const uint8_t command = frame[kCommandAt];
  const size_t dataLength = frame.size() - kFrameOverhead;

  std::vector<uint8_t> answer;
  answer.push_back(frame[kRequesterAt]);
  answer.push_back(static_cast<uint8_t>((netFn + 1) << 2 | (frame[kSequenceAt] & kLunMask)));
  answer.push_back(BoardIpmbChecksum(answer));
  answer.push_back(kBoardSatelliteAddress);
  answer.push_back(static_cast<uint8_t>((frame[kSequenceAt] & ~kLunMask) | (frame[kNetFnAt] & kLunMask)));
  answer.push_back(command);
  if (netFn == kNetFnApp && command == kCmdGetDeviceId) {
    if (dataLength != 0) {
      answer.push_back(kCcReqDataLenInvalid);
    } else {
      answer.push_back(kCcOk);
      answer.insert(answer.end(), kDeviceId.begin(), kDeviceId.end());
    }
  } else {
    answer.push_back(kCcInvalidCommand);
  }
  answer.push_back(BoardIpmbChecksum(std::span<const uint8_t>(answer).subspan(kRequesterAt)));
  return answer;
}
