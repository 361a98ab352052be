// Fuzz target: frames put on the IPMB by another member of the bus. Input byte 0, bit 0, asks for both of the
// frame's checksums to be put right first, so that the fuzzer also reaches what lies past them; the rest is
// the frame, from the responder's slave address on.
//
// The controller's listen task looks for frames on the bus every tick at best; the program does not wait for
// it, but raises the channel's receive event itself whenever frames wait, as the listen task would on
// finding them.
#include "channel/framework.h"
#include "channel/ipmb/ipmb_channel.h"
#include "core/startup.h"
#include "drivers/ipmb_bus.h"
#include "ipmistack/command.h"
#include "support/fenced_socket.h"
#include "support/fuzz_target.h"

namespace {

constexpr uint8_t kMendBit = 0x01;
constexpr uint8_t kProbeSequence = 0x3F;  // the fuzz inputs may use it too: a probe answer is any such answer
constexpr uint8_t kGetDeviceId = 0x01;
constexpr uint8_t kRequester = 0x81;
FencedSocket* g_ipmb = nullptr;

bool IsProbeAnswer(const Bytes& frame) {
  constexpr size_t kAnswerBytes = 8;  // header, requester, sequence, command, code and checksum
  return frame.size() >= kAnswerBytes && frame[0] == kRequester && frame[1] >> 2 == (kNetFnApp | 1) &&
         frame[4] >> 2 == kProbeSequence && frame[5] == kGetDeviceId;
}

void ReceiveWaitingFrames() {
  if (BoardIpmbPendingFrames() == 0) return;
  _lx_EventFlagsSet(&G_IPMIMessageEvent, ChannelEventBits(IPMBListenChannelId(), kChannelEventReceived), kLxOr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_ipmb = new FencedSocket("ipmb", IpmbRequest(kNetFnApp, kGetDeviceId, {}, kProbeSequence), IsProbeAnswer,
                            ReceiveWaitingFrames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  Bytes frame(data + 1, data + size);
  if ((data[0] & kMendBit) != 0) MendIpmbChecksums(frame);
  g_ipmb->Exchange(frame);
  return 0;
}
