// Fuzz target: reads of the mailbox interface, each of which may carry several frames. Input byte 0, bit 0,
// asks for every whole frame's checksum to be put right first, so that the fuzzer also reaches what lies past
// it; the rest is the read.
#include "channel/mailbox/mailbox.h"

#include "ipmistack/command.h"
#include "support/fenced_socket.h"
#include "support/fuzz_target.h"

namespace {

constexpr uint8_t kMendBit = 0x01;
constexpr uint8_t kProbeCmd = 0x01;  // Get Device ID
constexpr uint8_t kAppNetFnLun = kNetFnApp << 2;
FencedSocket* g_mailbox = nullptr;

uint16_t FrameLength(const Bytes& read, size_t at) {
  return static_cast<uint16_t>(read[at + kMBoxOffsetLength] | read[at + kMBoxOffsetLength + 1] << 8);
}

void MendChecksums(Bytes& read) {
  size_t at = 0;
  while (read.size() - at >= kMBoxHeaderBytes) {
    const uint16_t length = FrameLength(read, at);
    if (length < kMBoxHeaderBytes || length > read.size() - at) return;
    // With the checksum byte zeroed, the frame's checksum is the byte that makes it sum to zero.
    read[at + kMBoxOffsetChecksum] = 0;
    read[at + kMBoxOffsetChecksum] = MBoxCalcChecksum(read.data() + at, length);
    at += length;
  }
}

Bytes ProbeFrame() {
  Bytes frame(kMBoxHeaderBytes, 0);
  frame[kMBoxOffsetLength] = kMBoxHeaderBytes;
  frame[kMBoxOffsetNetFnLun] = kAppNetFnLun;
  frame[kMBoxOffsetCmd] = kProbeCmd;
  frame[kMBoxOffsetChecksum] = MBoxCalcChecksum(frame.data(), kMBoxHeaderBytes);
  return frame;
}

bool IsProbeAnswer(const Bytes& frame) {
  return frame.size() > kMBoxHeaderBytes && frame[kMBoxOffsetNetFnLun] == (kAppNetFnLun | 0x04) &&
         frame[kMBoxOffsetCmd] == kProbeCmd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_mailbox = new FencedSocket("mailbox", ProbeFrame(), IsProbeAnswer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  Bytes read(data + 1, data + size);
  if ((data[0] & kMendBit) != 0) MendChecksums(read);
  g_mailbox->Exchange(read);
  return 0;
}
