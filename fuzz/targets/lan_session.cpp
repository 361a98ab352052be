// Fuzz target: payloads inside an RMCP+ session (cipher suite 3) that the program opened as the
// administrator, each encrypted and signed with the session's keys so that it reaches what lies past them.
// Input byte 0: bit 0 puts both IPMB checksums of an IPMI payload right; bit 1 takes the payload type from
// byte 1 (SOL and the rest) instead of IPMI. The rest is the payload.
#include "ipmistack/command.h"
#include "support/fuzz_target.h"
#include "support/lan_console.h"
#include "support/plus_session.h"
#include "support/withheld.h"

namespace {

constexpr uint8_t kMendBit = 0x01;
constexpr uint8_t kTypeGivenBit = 0x02;
constexpr size_t kNetFnAt = 1;
constexpr size_t kCmdAt = 5;
constexpr uint32_t kCheckEvery = 256;
constexpr int kAnswerWaitMs = 3000;
constexpr uint8_t kGetDeviceId = 0x01;
constexpr uint8_t kProbeSequence = 0x3F;

LanConsole* g_console = nullptr;
PlusSession* g_session = nullptr;
uint32_t g_sent = 0;

bool IsWithheld(const Bytes& message) {
  return message.size() > kCmdAt && IsWithheldRequest(static_cast<uint8_t>(message[kNetFnAt] >> 2), message[kCmdAt]);
}

bool SessionAnswers() {
  g_session->Send(kPayloadIpmi, IpmbRequest(kNetFnApp, kGetDeviceId, {}, kProbeSequence));
  for (;;) {
    const std::optional<Bytes> answer = g_session->Receive(kAnswerWaitMs);
    if (!answer) return false;
    if (answer->size() > kCmdAt && (*answer)[kNetFnAt] >> 2 == (kNetFnApp | 1) && (*answer)[kCmdAt] == kGetDeviceId) {
      return true;
    }
  }
}

// The session may have timed out or been closed by an input the list above does not know; a new one is
// opened then. Inputs go on being sent when none can be opened: they still reach the session layer.
void KeepSessionOpen() {
  if (++g_sent % kCheckEvery != 0 && g_sent != 1) return;
  g_console->Settle();
  if (!SessionAnswers()) g_session->Open();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_console = new LanConsole();
  g_session = new PlusSession(*g_console);
  if (!g_session->Open()) StackStoppedAnswering("RMCP+ login");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  const bool typeGiven = (data[0] & kTypeGivenBit) != 0;
  if (typeGiven && size < 2) return 0;
  const uint8_t payloadType = typeGiven ? data[1] : kPayloadIpmi;
  Bytes payload(data + (typeGiven ? 2 : 1), data + size);
  if (payloadType == kPayloadIpmi) {
    if ((data[0] & kMendBit) != 0) MendIpmbChecksums(payload);
    if (IsWithheld(payload)) return 0;
  }
  KeepSessionOpen();
  g_session->Send(payloadType, payload);
  g_console->Settle();
  return 0;
}
