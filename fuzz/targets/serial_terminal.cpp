// Fuzz target: what is typed on the serial line in terminal mode, after the program logged in as the
// administrator: lines of hexadecimal requests, SYS commands, line editing, continuations and escapes. The
// input goes on the line as it stands.
//
// The bytes go to the serial driver's parser directly, as its receive timer hands over what the line
// received (support/serial_line.h), so that an input does not cost ticks. The line itself is probed every
// few hundred inputs, and at once when an input moved it away from the controller or ended the login.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "serial/serial_config.h"
#include "support/fuzz_target.h"
#include "support/serial_line.h"

namespace {

constexpr uint8_t kModeTerminal = kSerModeDirect | kSerModeTerminal;
// Two line ends finish whatever the input left open, a continued line included. The probe is Get Device ID
// with a sequence number of its own; its answer tells whether the login still holds (00h) or has ended (D5h).
constexpr char kLineEnds[] = "\r\r";
constexpr char kProbe[] = "\r\r[18 FC 01]\r";
constexpr char kProbeAnswer[] = "[1C FC 01 ";
constexpr char kAnsweredOk[] = "[1C FC 01 00";
// A line an input left unable to answer (settings changed, the mux moved) is put back after a short wait;
// only one that then stays silent for the long one has stopped answering.
constexpr int kQuickProbeWaitMs = 1000;
constexpr int kProbeWaitMs = 20000;
constexpr uint32_t kProbeEvery = 256;

constexpr auto kLoginWait = std::chrono::milliseconds(500);
constexpr auto kLoginLook = std::chrono::microseconds(100);
constexpr uint32_t kLoginBackOffMax = 6;

SerialLine* g_line = nullptr;
uint32_t g_inputs = 0;
bool g_wasActive = true;
uint32_t g_loginFailures = 0;
uint32_t g_nextLoginAt = 0;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool WaitForLogin() {
  const auto limit = std::chrono::steady_clock::now() + kLoginWait;
  while (!SerialSessionActive()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(kLoginLook);
  }
  return true;
}

// The login goes to the parser like an input; a login that fails (after a lockout the inputs brought about,
// say) is tried again only after ever more inputs, so that the fuzzing goes on without one.
bool LogIn() {
  if (g_inputs < g_nextLoginAt) return false;
  g_line->Feed(Text(std::string("\r[SYS PWD -U ") + kFuzzAdminName + " " + kFuzzAdminPassword + "]\r"));
  if (WaitForLogin()) {
    g_loginFailures = 0;
    return true;
  }
  g_loginFailures = std::min(g_loginFailures + 1, kLoginBackOffMax);
  g_nextLoginAt = g_inputs + (kProbeEvery << g_loginFailures);
  return false;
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

ProbeResult Probe(int waitMs = kProbeWaitMs) {
  std::optional<std::string> answer;
  if (!g_line->Probe(
          Text(kProbe), [&](const Bytes& r) { return (answer = ProbeAnswerIn(r)).has_value(); }, waitMs)) {
    return ProbeResult::kNoAnswer;
  }
  return answer->starts_with(kAnsweredOk) ? ProbeResult::kLoggedIn : ProbeResult::kLoggedOut;
}

// An input may have ended the login, handed the line to the system or switched its mode: each is put back.
// Only a line that then still does not answer is a finding; one that cannot log in again (after a lockout
// the input brought about, say) is fuzzed without a login.
void Recover() {
  PutLineBack(kModeTerminal);
  if (Probe() == ProbeResult::kNoAnswer) StackStoppedAnswering("serial line in terminal mode");
  if (!SerialSessionActive()) LogIn();
}

void ProbeOrRecover() {
  if (Probe(kQuickProbeWaitMs) == ProbeResult::kNoAnswer) return Recover();
  if (!SerialSessionActive()) LogIn();
}

// A line the firmware shows moved away from the controller is put back at once, without a probe first.
void CheckLine() {
  const bool due = ++g_inputs % kProbeEvery == 0;
  const bool ended = g_wasActive && !SerialSessionActive();
  if (!SerialLineAtController(kSerModeTerminal)) {
    Recover();
  } else if (due) {
    ProbeOrRecover();
  } else if (ended) {
    LogIn();
  }
  g_wasActive = SerialSessionActive();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_line = new SerialLine();
  RememberSerialSettings();
  if (!SetSerialConnectionMode(kModeTerminal) || Probe() == ProbeResult::kNoAnswer || !LogIn()) {
    StackStoppedAnswering("terminal login");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  g_line->Feed(Bytes(data, data + size));
  // Whatever the input left open is finished, so that the next input starts on a line of its own.
  g_line->Feed(Text(kLineEnds));
  CheckLine();
  return 0;
}
