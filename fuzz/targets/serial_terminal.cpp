// Fuzz target: what is typed on the serial line in terminal mode, after the program logged in as the
// administrator: lines of hexadecimal requests, SYS commands, line editing, continuations and escapes. The
// input goes on the line as it stands.
#include <algorithm>
#include <string>

#include "serial/serial_config.h"
#include "support/fuzz_target.h"
#include "support/serial_line.h"

namespace {

constexpr uint8_t kModeTerminal = kSerModeDirect | kSerModeTerminal;
// Two line ends finish whatever the input left open, a continued line included; the mode query answers
// with or without a login.
constexpr char kProbe[] = "\r\r[SYS TMODE]\r";
constexpr char kProbeAnswer[] = "[OK TMODE]";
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

bool Probe() {
  return g_line->Probe(
      Text(kProbe), [](const Bytes& r) { return Holds(r, kProbeAnswer); }, kProbeWaitMs);
}

// An input may have handed the line to the system, switched its mode or ended the login: all three are put
// back. Only a line that then still does not answer is a finding.
void ProbeOrRecover() {
  if (Probe()) return;
  ReturnSerialMuxToController();
  SetSerialConnectionMode(kModeTerminal);
  LogIn();
  if (!Probe()) StackStoppedAnswering("serial line in terminal mode");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_line = new SerialLine();
  if (!SetSerialConnectionMode(kModeTerminal) || !Probe() || !LogIn()) StackStoppedAnswering("terminal login");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size == 0) return 0;
  g_line->Write(Bytes(data, data + size));
  ProbeOrRecover();
  return 0;
}
