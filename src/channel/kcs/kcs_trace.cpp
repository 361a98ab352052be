// The KCS trace file: every request and answer on the KCS channels, appended to "/tmp/KcsMsg.log" while the
// key file was present at start ("T" as its first character adds time stamps). The data of a message that
// carries a secret is written as zeros, like every other trace of the stack.
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "channel/kcs/kcs.h"
#include "core/secrets.h"
#include "core/utils.h"
#include "ipmistack/os.h"

namespace {

constexpr const char* kTraceFile = "/tmp/KcsMsg.log";
constexpr const char* kTraceKeyFile = "/flash/data0/BMC_Data/KcsMsgLog.key";
constexpr uint8_t kTraceOn = 0x01;
constexpr uint8_t kTraceTimeStamps = 0x02;
constexpr char kTimeStampMark = 'T';

std::atomic<uint8_t> S_u8TraceFlags{0};

void AppendHex(std::string& text, const IPMIMsg& msg) {
  const IPMIMsg shown = IpmiMsgForTrace(msg);
  const size_t n = shown.CmdDataLen < sizeof shown.CmdData ? shown.CmdDataLen : sizeof shown.CmdData;
  char byte[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(byte, sizeof byte, "%02x ", shown.CmdData[i]);
    text += byte;
  }
}

// The log line buffer of SaveLogFile bounds one write, so a long message goes out in pieces.
void Write(const std::string& text) {
  constexpr size_t kPiece = kLxLogLineBytes / 2;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    SaveLogFile(kTraceFile, "%s", text.substr(at, kPiece).c_str());
  }
}

}  // namespace

void KcsTraceInit() {
  FILE* key = std::fopen(kTraceKeyFile, "r");
  if (key == nullptr) {
    S_u8TraceFlags.store(0);
    return;
  }
  uint8_t flags = kTraceOn;
  if (std::fgetc(key) == kTimeStampMark) flags |= kTraceTimeStamps;
  std::fclose(key);
  S_u8TraceFlags.store(flags);
}

bool KcsTraceOn() { return (S_u8TraceFlags.load() & kTraceOn) != 0; }

void KcsTraceRequest(uint8_t channelId, const IPMIMsg& msg) {
  std::string text = "\n";
  char part[64];
  if ((S_u8TraceFlags.load() & kTraceTimeStamps) != 0) {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::snprintf(part, sizeof part, "%08x:%08x ", static_cast<unsigned>(now.tv_sec),
                  static_cast<unsigned>(now.tv_usec));
    text += part;
  }
  std::snprintf(part, sizeof part, "->(%02x, %02x)[%02x] {", NetFnOf(msg), msg.CmdId, msg.CmdDataLen);
  text += part;
  AppendHex(text, msg);
  std::snprintf(part, sizeof part, "%d ", channelId);
  text += part;
  Write(text);
}

void KcsTraceText(const char* text) { Write(text); }

void KcsTraceResponse(const IPMIMsg& msg) {
  char part[16];
  std::snprintf(part, sizeof part, "<- [%02x]{", msg.CmdDataLen);
  std::string text = part;
  AppendHex(text, msg);
  text += "} ";
  Write(text);
}
