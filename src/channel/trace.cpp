// Binary trace records of IPMI messages. Which messages hold a secret is decided by the stack's one rule;
// their data never reaches the trace.
#include "channel/trace.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "core/byte_io.h"
#include "core/secrets.h"
#include "platform/log_service.h"

namespace {

constexpr uint8_t kExcludedHandles[] = {0x30, 0x60};

struct ExcludedCommand {
  uint8_t netFn;
  uint8_t cmd;
};
constexpr ExcludedCommand kExcludedCommands[] = {{0x06, 0x47}, {0x3A, 0x64}, {0x3A, 0x79}, {0x2E, 0x97}};

}  // namespace

bool IsTraceExcludedHandle(uint8_t handle) {
  return std::find(std::begin(kExcludedHandles), std::end(kExcludedHandles), handle) != std::end(kExcludedHandles);
}

bool IsTraceExcludedCommand(uint8_t netFn, uint8_t cmd) {
  return std::any_of(std::begin(kExcludedCommands), std::end(kExcludedCommands),
                     [&](const ExcludedCommand& row) { return row.netFn == netFn && row.cmd == cmd; });
}

void BuildIpmiTraceRecord(uint8_t kind, uint8_t handle, uint8_t netFn, const IPMIMsg& msg, IPMITraceRecord& out) {
  const size_t dataLen = std::min<size_t>(msg.CmdDataLen, sizeof msg.CmdData);
  ByteWriter record(out.bytes, sizeof out.bytes);
  record.U8(kind).U8(handle);
  if (handle == kMailboxChannelHandle) {
    record.U8(kTraceMailboxTagMark).U16Be(static_cast<uint16_t>(msg.ChnP1)).U8(kTraceMailboxTagMark);
  }
  record.U8(netFn).U8(msg.CmdId);
  if (IpmiMsgCarriesSecret(msg)) {
    record.Fill(dataLen, 0);
  } else {
    record.Bytes(std::span<const uint8_t>(msg.CmdData, dataLen));
  }
  out.length = static_cast<uint32_t>(record.Size());
}

void TraceIpmiMessage(uint32_t traceChannel, uint8_t kind, uint8_t handle, uint8_t netFn, const IPMIMsg& msg) {
  if (IsTraceExcludedHandle(handle) || IsTraceExcludedCommand(netFn, msg.CmdId)) return;
  IPMITraceRecord record;
  BuildIpmiTraceRecord(kind, handle, netFn, msg, record);
  trc_log_bin(traceChannel, record.bytes, record.length);
}
