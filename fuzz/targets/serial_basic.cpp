// Fuzz target: bytes on the serial line in basic mode, inside a serial session the program opened as the
// administrator. Input byte 0, bit 0, takes the rest as an IPMB message (responder address, NetFn/LUN,
// checksum, requester, sequence, command, data) and sends it as a frame with both checksums right and its
// special bytes escaped; otherwise the rest goes on the line as it stands.
//
// The bytes go to the serial driver's parser directly, as its receive timer hands over what the line
// received (support/serial_line.h), so that an input does not cost ticks. The line itself is probed every
// few hundred inputs, and at once when an input moved it away from the controller or ended the session.
#include <algorithm>
#include <cstring>
#include <optional>

#include "core/utils.h"
#include "ipmistack/command.h"
#include "serial/serial_channel.h"
#include "serial/serial_config.h"
#include "support/fuzz_target.h"
#include "support/serial_line.h"
#include "support/withheld.h"

namespace {

constexpr uint8_t kMendBit = 0x01;
constexpr uint8_t kFrameStart = 0xA0;
constexpr uint8_t kFrameStop = 0xA5;
constexpr uint8_t kController = 0x20;
constexpr uint8_t kRequester = 0x81;
constexpr uint8_t kGetDeviceId = 0x01;
constexpr uint8_t kGetSessionChallenge = 0x39;
constexpr uint8_t kActivateSession = 0x3A;
constexpr uint8_t kSetSessionPrivilege = 0x3B;
constexpr uint8_t kAuthPassword = 0x04;
constexpr uint8_t kProbeSequence = 0x3F;
constexpr uint8_t kModeBasic = kSerModeDirect | kSerModeBasic;
constexpr size_t kNameBytes = 16;
constexpr size_t kShortestMessage = 6;  // the IPMB header and command, without data
constexpr int kAnswerWaitMs = 5000;
// A line an input left unable to answer (settings changed, the mux moved) is put back after a short wait;
// only one that then stays silent for the long one has stopped answering.
constexpr int kQuickProbeWaitMs = 1000;
constexpr int kProbeWaitMs = 20000;
constexpr uint32_t kProbeEvery = 256;

SerialLine* g_line = nullptr;
uint8_t g_sequence = 0;
uint32_t g_inputs = 0;
bool g_wasActive = true;

Bytes Frame(const IPMIMsg& message) {
  IPMIMsg copy = message;
  SerOutputEntry entry{};
  if (SerBChannelEncode(0, 0, &copy, &entry) == 0) return {};
  return Bytes(entry.bytes, entry.bytes + entry.count);
}

Bytes RequestFrame(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t sequence) {
  IPMIMsg msg{};
  msg.RsA = kController;
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2);
  msg.RqA = kRequester;
  msg.RqSeqLUN = static_cast<uint8_t>(sequence << 2);
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(std::min(data.size(), sizeof msg.CmdData));
  std::copy_n(data.begin(), msg.CmdDataLen, msg.CmdData);
  return Frame(msg);
}

// The answer to the request of that sequence and command among the frames received, if there is one.
std::optional<IPMIMsg> AnswerIn(const Bytes& received, uint8_t cmd, uint8_t sequence) {
  size_t start = 0;
  while ((start = std::find(received.begin() + static_cast<long>(start), received.end(), kFrameStart) -
                  received.begin()) < received.size()) {
    const auto stop = std::find(received.begin() + static_cast<long>(start), received.end(), kFrameStop);
    if (stop == received.end()) return std::nullopt;
    const size_t length = static_cast<size_t>(stop - received.begin()) - start + 1;
    IPMIMsg msg{};
    if (SerBDecodeFrame(received.data() + start, static_cast<uint16_t>(length), &msg) != 0 && msg.CmdId == cmd &&
        msg.RqSeqLUN >> 2 == sequence && (msg.NetFnLUN & kResponseNetFnBit) != 0) {
      return msg;
    }
    start += length;
  }
  return std::nullopt;
}

std::optional<IPMIMsg> Exchange(uint8_t cmd, const Bytes& data, int waitMs = kAnswerWaitMs) {
  const uint8_t sequence = g_sequence = static_cast<uint8_t>((g_sequence + 1) % kProbeSequence);
  g_line->Write(RequestFrame(kNetFnApp, cmd, data, sequence));
  std::optional<IPMIMsg> answer;
  g_line->ReadUntil([&](const Bytes& received) { return (answer = AnswerIn(received, cmd, sequence)).has_value(); },
                    waitMs);
  return answer;
}

Bytes Padded(const char* text) {
  Bytes out(kNameBytes, 0);
  std::memcpy(out.data(), text, std::min(std::strlen(text), kNameBytes));
  return out;
}

// Challenge, activation with the password, administrator privilege: the serial session's login.
bool LogIn() {
  Bytes challenge{kAuthPassword};
  const Bytes name = Padded(kFuzzAdminName);
  challenge.insert(challenge.end(), name.begin(), name.end());
  const std::optional<IPMIMsg> challenged = Exchange(kGetSessionChallenge, challenge);
  if (!challenged || challenged->CmdData[0] != kCcOk) return false;
  Bytes activate{kAuthPassword, kPrivAdministrator};
  const Bytes password = Padded(kFuzzAdminPassword);
  activate.insert(activate.end(), password.begin(), password.end());
  activate.insert(activate.end(), {1, 0, 0, 0});
  const std::optional<IPMIMsg> activated = Exchange(kActivateSession, activate);
  if (!activated || activated->CmdData[0] != kCcOk) return false;
  const std::optional<IPMIMsg> raised = Exchange(kSetSessionPrivilege, {kPrivAdministrator});
  return raised && raised->CmdData[0] == kCcOk;
}

bool Probe(int waitMs = kProbeWaitMs) {
  return g_line->Probe(
      RequestFrame(kNetFnApp, kGetDeviceId, {}, kProbeSequence),
      [](const Bytes& r) { return AnswerIn(r, kGetDeviceId, kProbeSequence).has_value(); }, waitMs);
}

// An input may have ended the session or handed the line to the system: the line is put back in basic
// mode at the controller and logged in again. Only a line that then still does not answer is a finding.
void Recover() {
  PutLineBack(kModeBasic);
  LogIn();
  if (!Probe()) StackStoppedAnswering("serial line in basic mode");
}

void ProbeOrRecover() {
  if (!Probe(kQuickProbeWaitMs)) return Recover();
  if (!SerialSessionActive()) LogIn();
}

// A line the firmware shows moved away from the controller is put back at once, without a probe first.
void CheckLine() {
  const bool due = ++g_inputs % kProbeEvery == 0;
  const bool ended = g_wasActive && !SerialSessionActive();
  if (!SerialLineAtController(kSerModeBasic)) {
    Recover();
  } else if (due || ended) {
    ProbeOrRecover();
  }
  g_wasActive = SerialSessionActive();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_line = new SerialLine();
  RememberSerialSettings();
  if (!SetSerialConnectionMode(kModeBasic) || !LogIn()) StackStoppedAnswering("serial login");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  const Bytes rest(data + 1, data + size);
  if ((data[0] & kMendBit) == 0) {
    g_line->Feed(rest);
  } else {
    if (rest.size() < kShortestMessage || IsWithheldRequest(rest[1] >> 2, rest[5])) return 0;
    IPMIMsg msg{};
    msg.RsA = rest[0];
    msg.NetFnLUN = rest[1];
    msg.RqA = rest[3];
    msg.RqSeqLUN = rest[4];
    msg.CmdId = rest[5];
    // The last byte stands for the body's checksum, which the frame gets anew.
    const size_t dataBytes = rest.size() > kShortestMessage ? rest.size() - kShortestMessage - 1 : 0;
    msg.CmdDataLen = static_cast<uint8_t>(std::min(dataBytes, sizeof msg.CmdData));
    std::copy_n(rest.begin() + kShortestMessage, msg.CmdDataLen, msg.CmdData);
    g_line->Feed(Frame(msg));
  }
  CheckLine();
  return 0;
}
