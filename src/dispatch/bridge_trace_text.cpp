// The text traces of the bridge: one line of header naming channel, handle, NetFn and command, then the data
// bytes in hex. A message that carries a secret shows asterisks in place of every data byte.
#include <cstdarg>
#include <cstdio>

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
    if (text_.size() + 1 >= kTraceTextBytes) return;
    char piece[kTraceTextBytes];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n <= 0) return;
    const size_t room = kTraceTextBytes - 1 - text_.size();
    text_.append(piece, std::min(static_cast<size_t>(n), room));
  }
  // Data bytes of msg, from its first; a secret's bytes are never shown.
  void AppendData(const IPMIMsg& msg, bool breakLines) {
    const bool secret = IpmiMsgCarriesSecret(msg);
    const size_t count = std::min<size_t>(msg.CmdDataLen, sizeof msg.CmdData);
    for (size_t i = 0; i < count; ++i) {
      const char* lead = breakLines && i != 0 && i % kBytesPerLine == 0 ? "\n  " : "";
      if (secret) {
        Append("%s** ", lead);
      } else {
        Append("%s%02X ", lead, msg.CmdData[i]);
      }
    }
  }
  std::string Take() { return std::move(text_); }

 private:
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
