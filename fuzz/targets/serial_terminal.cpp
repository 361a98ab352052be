// Fuzz target: what is typed on the serial line in terminal mode, after the program logged in as the
// administrator: lines of hexadecimal requests, SYS commands, line editing, continuations and escapes. The
// input goes on the line as it stands.
#include <algorithm>
#include <optional>
#include <string>

#include "serial/serial_config.h"
#include "support/fuzz_target.h"
#include "support/serial_line.h"

namespace {

constexpr uint8_t kModeTerminal = kSerModeDirect | kSerModeTerminal;
// Two line ends finish whatever the input left open, a continued line included. The probe is Get Device ID
// with a sequence number of its own; its answer tells whether the login still holds (00h) or has ended (D5h).
constexpr char kProbe[] = "\r\r[18 FC 01]\r";
constexpr char kProbeAnswer[] = "[1C FC 01 ";
constexpr char kAnsweredOk[] = "[1C FC 01 00";
constexpr char kLoginAnswer[] = "[OK]";
constexpr int kAnswerWaitMs = 5000;
constexpr int kProbeWaitMs = 20000;

SerialLine* g_line = nullptr;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool Holds(const Bytes& received, const char* text) {
  const std::string wanted(text);
  return std::search(received.begin(), received.end(), wanted.begin(), wanted.end()) != received.end();
}

bool LogIn() {
  g_line->Write(Text(std::string("\r[SYS PWD -U ") + kFuzzAdminName + " " + kFuzzAdminPassword + "]\r"));
  return g_line->ReadUntil([](const Bytes& r) { return Holds(r, kLoginAnswer); }, kAnswerWaitMs);
}

// The probe's answer among what the line sent, once it is whole.
std::optional<std::string> ProbeAnswerIn(const Bytes& received) {
  const std::string text(received.begin(), received.end());
  const size_t start = text.find(kProbeAnswer);
  const size_t end = start == std::string::npos ? start : text.find(']', start);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(start, end - start + 1);
}

enum class ProbeResult : uint8_t { kLoggedIn, kLoggedOut, kNoAnswer };

ProbeResult Probe() {
  std::optional<std::string> answer;
  if (!g_line->Probe(
          Text(kProbe), [&](const Bytes& r) { return (answer = ProbeAnswerIn(r)).has_value(); }, kProbeWaitMs)) {
    return ProbeResult::kNoAnswer;
  }
  return answer->starts_with(kAnsweredOk) ? ProbeResult::kLoggedIn : ProbeResult::kLoggedOut;
}

// An input may have ended the login, handed the line to the system or switched its mode: each is put back.
// Only a line that then still does not answer is a finding; one that cannot log in again (after a lockout
// the input brought about, say) is fuzzed without a login.
void ProbeOrRecover() {
  ProbeResult result = Probe();
  if (result == ProbeResult::kNoAnswer) {
    ReturnSerialMuxToController();
    SetSerialConnectionMode(kModeTerminal);
    result = Probe();
    if (result == ProbeResult::kNoAnswer) StackStoppedAnswering("serial line in terminal mode");
  }
  if (result == ProbeResult::kLoggedOut) LogIn();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_line = new SerialLine();
  if (!SetSerialConnectionMode(kModeTerminal) || Probe() == ProbeResult::kNoAnswer || !LogIn()) {
    StackStoppedAnswering("terminal login");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  g_line->Write(Bytes(data, data + size));
  ProbeOrRecover();
  return 0;
}
