// The text traces of the bridge: one line of header naming channel, handle, NetFn and command, then the data
// bytes in hex. A message that carries a secret shows asterisks in place of every data byte.
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "channel/framework.h"
#include "channel/trace.h"
#include "core/secrets.h"
#include "dispatch/bridge_internal.h"

namespace {

constexpr size_t kBytesPerLine = 8;
constexpr uint32_t kMailboxTagMask = 0xFFFF;

// A text that stops growing at kTraceTextBytes - 1 characters, as a fixed trace buffer would.
class TraceText {
 public:
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (Full()) return;
    char piece[kTraceTextBytes];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0) AppendPiece(piece, static_cast<size_t>(n));
  }
  // Data bytes of msg, from its first; a secret's bytes are never shown. Every request and answer is traced,
  // so the bytes are written here directly rather than formatted one by one.
  void AppendData(const IPMIMsg& msg, bool breakLines) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    static constexpr char kLineBreak[] = "\n  ";
    const bool secret = IpmiMsgCarriesSecret(msg);
    const size_t count = std::min<size_t>(msg.CmdDataLen, sizeof msg.CmdData);
    for (size_t i = 0; i < count && !Full(); ++i) {
      char piece[sizeof kLineBreak + 2];
      size_t n = 0;
      if (breakLines && i != 0 && i % kBytesPerLine == 0) {
        for (const char c : std::string_view(kLineBreak)) piece[n++] = c;
      }
      piece[n++] = secret ? '*' : kHexDigits[msg.CmdData[i] >> 4];
      piece[n++] = secret ? '*' : kHexDigits[msg.CmdData[i] & 0x0F];
      piece[n++] = ' ';
      AppendPiece(piece, n);
    }
  }
  std::string Take() { return std::move(text_); }

 private:
  bool Full() const { return text_.size() + 1 >= kTraceTextBytes; }
  void AppendPiece(const char* piece, size_t n) {
    if (Full()) return;
    const size_t room = kTraceTextBytes - 1 - text_.size();
    text_.append(piece, std::min(n, room));
  }

  std::string text_;
};

const char* ChannelName(const IPMIMsg& msg) { return GetInterfaceName(ChannelHandleToChannelID(msg.SrcChn)); }

// The prefix with the request's channel, handle, NetFn and command; the mailbox adds the driver's sequence.
void AppendHeader(TraceText& text, const char* prefix, const IPMIMsg& req) {
  text.Append("%s\"%s\",%02X; %02X, %02X", prefix, ChannelName(req), req.SrcChn, NetFnOf(req), req.CmdId);
  if (req.SrcChn == kMailboxChannelHandle) text.Append(", %04X", static_cast<unsigned>(req.ChnP1 & kMailboxTagMask));
  text.Append("]: ");
}

}  // namespace

std::string RequestTraceText(const IPMIMsg& req) {
  TraceText text;
  AppendHeader(text, "IPMI.RECV[", req);
  text.AppendData(req, true);
  return text.Take();
}

std::string ResponseTraceText(const IPMIMsg& req, const IPMIMsg& resp) {
  TraceText text;
  AppendHeader(text, "IPMI.RESP[", req);
  text.AppendData(resp, false);
  return text.Take();
}

std::string ExternalResponseTraceText(const IPMIMsg& resp) {
  TraceText text;
  text.Append("EXT.IPMI.RESP[\"%s\",%02X; %02X, %02X; %02X]: ", ChannelName(resp), resp.SrcChn, NetFnOf(resp),
              resp.CmdId, RqSeqOf(resp));
  text.AppendData(resp, false);
  return text.Take();
}

std::string ExternalRequestTraceText(uint8_t handle, const IPMIMsg& req) {
  TraceText text;
  text.Append("EXT.IPMI.REQ[\"%s\",%02X; %02X, %02X; %02X]: ", GetInterfaceName(ChannelHandleToChannelID(handle)),
              handle, NetFnOf(req), req.CmdId, RqSeqOf(req));
  text.AppendData(req, false);
  return text.Take();
}
