// The mailbox frame's checksum, and the hex dump with which the channel logs a frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "channel/mailbox/mailbox.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/secrets.h"
#include "core/utils.h"

namespace {

constexpr size_t kDumpTextBytes = 2048;

// The message a frame carries, read only so far as the secret test needs.
bool FrameCarriesSecret(const uint8_t* frame, uint16_t length) {
  ByteReader in(frame, length);
  if (!in.Skip(kMBoxOffsetNetFnLun)) return false;
  IPMIMsg msg{};
  msg.NetFnLUN = in.U8();
  msg.CmdId = in.U8();
  const std::span<const uint8_t> data = in.Bytes(std::min<size_t>(in.Remaining(), sizeof msg.CmdData));
  if (!in.Ok()) return false;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::memcpy(msg.CmdData, data.data(), data.size());
  return IpmiMsgCarriesSecret(msg);
}

}  // namespace

uint8_t MBoxCalcChecksum(const uint8_t* data, uint16_t length) {
  if (data == nullptr || length == 0) return 0;
  return ZeroSumChecksum({data, length});
}

std::string MboxChannelDumpText(const uint8_t* frame, uint16_t length, uint32_t driverSeq) {
  if (frame == nullptr) return {};
  const bool secret = FrameCarriesSecret(frame, length);
  char text[kDumpTextBytes];
  int used = std::snprintf(text, sizeof text, "[MBOX] Seq 0x%X: ", static_cast<unsigned>(driverSeq));
  for (uint16_t i = 0; i < length && used >= 0 && static_cast<size_t>(used) + 3 < sizeof text; ++i) {
    const uint8_t byte = secret && i >= kMBoxHeaderBytes ? 0 : frame[i];
    used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%02X ", byte);
  }
  return text;
}

void MboxChannelDumpPayload(const uint8_t* frame, uint16_t length, uint32_t driverSeq) {
  if (frame == nullptr) return;
  LOG_TRACE(kLogSyslog, kLogWarning, "%s\n", MboxChannelDumpText(frame, length, driverSeq).c_str());
}
