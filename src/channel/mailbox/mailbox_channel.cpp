// The mailbox channel: one driver read may carry several frames, each of which becomes a request with
// administrator privilege. The answer frame needs the driver's sequence number and the sender's wish for no
// response, so each request leaves a pending record that its response is matched against.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "channel/mailbox/mailbox.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "os/guards.h"
#include "platform/hardware_drivers.h"
#include "platform/log_service.h"

namespace {

constexpr uint8_t kPrivilegeAdministrator = 4;
constexpr uint8_t kNoMailboxChannel = 0xFF;
constexpr uint32_t kRzMailboxCategory = 2;
constexpr uint32_t kMutexNoInherit = 0;

struct MBoxState {
  LxMutex mutex{};
  uint8_t* receiveBuffer = nullptr;  // kMBoxReceiveBufferBytes, guarded by the mutex
  uint32_t requestCounter = 0;       // guarded by the mutex
  uint32_t driverSeq = 0;            // of the last read, guarded by the mutex
  uint8_t channelId = kNoMailboxChannel;
  std::atomic<bool> initialized{false};
};
MBoxState S_sMBox;

struct FrameHeader {
  uint8_t noResponse;
  uint16_t length;
  uint8_t checksum;
  uint8_t netFnLun;
  uint8_t cmd;
};

// The header of the frame at the reader's position, when a whole header and the whole frame it announces
// lie within the read.
std::optional<FrameHeader> ParseFrameHeader(ByteReader in) {
  if (in.Remaining() < kMBoxHeaderBytes) return std::nullopt;
  in.Skip(kMBoxOffsetNoResponse);
  FrameHeader header{};
  header.noResponse = in.U8();
  header.length = in.U16Le();
  header.checksum = in.U8();
  in.Skip(kMBoxOffsetNetFnLun - kMBoxOffsetChecksum - 1);
  header.netFnLun = in.U8();
  header.cmd = in.U8();
  const size_t available = in.Remaining() + kMBoxHeaderBytes;
  if (!in.Ok() || header.length < kMBoxHeaderBytes || header.length > kMBoxMaxFrameBytes || header.length > available) {
    return std::nullopt;
  }
  return header;
}

void AnswerAtOnce(IPMIMsg& msg, uint8_t completionCode) {
  msg.NetFnLUN |= kResponseNetFnBit;
  msg.CmdDataLen = 1;
  msg.CmdData[0] = completionCode;
  _MBoxChannelSendMsg(S_sMBox.channelId, 0, &msg, 1);
}

// Queues one request, or answers it at once; the pending record goes before a refusal that stays unanswered.
void QueueRequest(IPMIMsg& msg, MBoxPendingRecord* record, std::span<const uint8_t> frame) {
  const uint32_t seq = S_sMBox.driverSeq;
  const uint32_t result = IPMIMessageQueueAdd(&msg, kDispatchToHead);
  if (result == kDispatchQueued) return;
  if (result == kDispatchQueueBusy) {
    LOG_TRACE(kLogSyslog, kLogWarning, "[MBOX]: IPMIMessageQueueAdd returned with busy status. (Seq: 0x%X)\n",
              static_cast<unsigned>(seq));
    rz_log(kRzMailboxCategory, "[MBOX]: BUSY\n");
    return AnswerAtOnce(msg, kCcBusy);
  }
  // Before the start has completed nothing answers: the record goes, so the answer finds none.
  if (result == kDispatchNotInitialized) MBoxPendingRemove(record);
  LOG_TRACE(kLogSyslog, kLogWarning, "[MBOX]: IPMIMessageQueueAdd returned with unknown status. (Seq: 0x%X)\n",
            static_cast<unsigned>(seq));
  MboxChannelDumpPayload(frame.data(), static_cast<uint16_t>(frame.size()), seq);
  rz_log(kRzMailboxCategory, "[MBOX]: BUSY\n");
  AnswerAtOnce(msg, kCcUnspecified);
}

void ServeFrame(uint8_t channelId, const FrameHeader& header, std::span<const uint8_t> frame) {
  const uint32_t seq = S_sMBox.driverSeq;
  const bool checksumOk = MBoxCalcChecksum(frame.data(), static_cast<uint16_t>(frame.size())) == 0;
  const size_t dataLen = frame.size() - kMBoxHeaderBytes;
  IPMIMsg msg{};
  msg.SrcChn = MakeSessionLessChannelHandle(channelId);
  msg.Priv = kPrivilegeAdministrator;
  msg.NetFnLUN = header.netFnLun;
  msg.RqSeqLUN = static_cast<uint8_t>(S_sMBox.requestCounter++);
  msg.CmdId = header.cmd;
  msg.ChnP1 = seq;
  // CmdData holds more than any request may carry; a longer one is answered before anything is copied.
  const bool lengthOk = dataLen <= kIpmiMaxDataLen;
  if (lengthOk) {
    msg.CmdDataLen = static_cast<uint8_t>(dataLen);
    if (checksumOk) std::memcpy(msg.CmdData, frame.data() + kMBoxHeaderBytes, dataLen);
  }

  MBoxPendingRecord* record = MBoxPendingAdd(header.netFnLun, msg.RqSeqLUN, header.cmd, header.noResponse);
  if (record == nullptr) {
    LOG_TRACE(kLogBoth, kLogError, "[MBOX]: Not enough memory for mailbox record (Seq: 0x%X)\n",
              static_cast<unsigned>(seq));
  }
  if (!checksumOk) {
    LOG_TRACE(kLogSyslog, kLogWarning,
              "[MBOX]: Mailbox message checksum isn't correct(0x%x).  Return CC=0x%X. (Seq: 0x%X)\n", header.checksum,
              kMBoxCcChecksum, static_cast<unsigned>(seq));
    MboxChannelDumpPayload(frame.data(), static_cast<uint16_t>(frame.size()), seq);
    rz_log(kRzMailboxCategory, "[MBOX]: CHECKSUM\n");
    return AnswerAtOnce(msg, kMBoxCcChecksum);
  }
  if (!lengthOk) return AnswerAtOnce(msg, kCcReqDataLenInvalid);
  QueueRequest(msg, record, frame);
}

}  // namespace

uint8_t MBoxChannelInit() {
  G_sMBoxListHead = nullptr;
  std::printf("--> MBox Channel Init.\n");
  if (_lx_MutexCreate(&S_sMBox.mutex, "MBox_Mutex", kMutexNoInherit) != kLxSuccess) return kInitRowFailed;
  S_sMBox.receiveBuffer = static_cast<uint8_t*>(std::calloc(kMBoxReceiveBufferBytes, 1));
  if (S_sMBox.receiveBuffer == nullptr) return kInitRowFailed;

  S_sMBox.channelId = kNoMailboxChannel;
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (IsChannelExist(id) != 0 && G_asChannelInfoTable[id].ops.ReceiveMsg == MBoxChannelReceiveMsg) {
      S_sMBox.channelId = id;
      break;
    }
  }
  if (S_sMBox.channelId == kNoMailboxChannel) {
    LogTrace(kLogStdout, kLogWarning, "../../src/cdf/mbox/mbox.c", "MBoxChannelInit", static_cast<int16_t>(__LINE__),
             LogFormat("[MBOX]: Invalid mailbox channel ID 0x%x\n", kNoMailboxChannel));
  }
  if (MBoxDrvInit(S_sMBox.channelId) == 0) {
    S_sMBox.initialized.store(true);
    return kInitRowOk;
  }
  std::free(S_sMBox.receiveBuffer);
  S_sMBox.receiveBuffer = nullptr;
  LOG_TRACE(kLogSyslog, kLogInfo, "Can't open mailbox device.\n");
  return kInitRowOk;
}

void MBoxListenTask(uintptr_t /*input*/) {
  for (;;) MBoxDrvSelect(S_sMBox.channelId);
}

void MBoxChannelReceiveMsg(uint8_t channelId) {
  if (!S_sMBox.initialized.load()) return;
  const MutexGuard lock(S_sMBox.mutex, kLxWaitForever);
  if (!lock) return;

  uint32_t seq = 0;
  const uint32_t n = MBoxDrvRead(S_sMBox.receiveBuffer, kMBoxReceiveBufferBytes, &seq);
  S_sMBox.driverSeq = seq;
  if (n == 0) return;
  if (n < kMBoxMinReadBytes || n > kMBoxReceiveBufferBytes) {
    LOG_TRACE(kLogStdout, kLogWarning, "[MBOX]: Invalid mailbox message size %d. (Seq: 0x%X)\n", static_cast<int>(n),
              static_cast<unsigned>(seq));
    return;
  }
  ByteReader in(S_sMBox.receiveBuffer, n);
  while (!in.AtEnd()) {
    const std::optional<FrameHeader> header = ParseFrameHeader(in);
    if (!header) {
      LOG_TRACE(kLogStdout, kLogInfo, "[MBOX]: Invalid mailbox message header (Seq: 0x%X)\n",
                static_cast<unsigned>(seq));
      return;
    }
    ServeFrame(channelId, *header, in.Bytes(header->length));
  }
}

uint32_t MBoxChannelSendMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  return _MBoxChannelSendMsg(channelId, slot, msg, 0);
}

uint32_t _MBoxChannelSendMsg(uint8_t /*channelId*/, uint8_t /*slot*/, IPMIMsg* msg, uint32_t lockHeld) {
  if (!S_sMBox.initialized.load()) return kMBoxSendNotInitialized;
  std::optional<MutexGuard> lock;
  if (lockHeld == 0) {
    lock.emplace(S_sMBox.mutex, kLxWaitForever);
    if (!*lock) return kMBoxSendFailed;
  }
  if (msg == nullptr) return kMBoxSendFailed;

  MBoxPendingRecord* record = MBoxPendingMatch(msg->RqSeqLUN, msg->CmdId, clock());
  if (record == nullptr) return kMBoxSendOk;
  if (record->noResponse == 0) {
    const size_t dataLen = msg->CmdDataLen < sizeof msg->CmdData ? msg->CmdDataLen : sizeof msg->CmdData;
    std::array<uint8_t, kMBoxMaxFrameBytes> frame{};
    ByteWriter out(frame.data(), frame.size());
    out.U8(0).U8(0).U16Le(static_cast<uint16_t>(dataLen + kMBoxHeaderBytes)).U8(0).Fill(3, 0);
    out.U8(msg->NetFnLUN).U8(msg->CmdId).Bytes({msg->CmdData, dataLen});
    const uint16_t length = static_cast<uint16_t>(out.Size());
    frame[kMBoxOffsetChecksum] = MBoxCalcChecksum(frame.data(), length);
    MBoxDrvWrite(frame.data(), length, msg->ChnP1);
  }
  MBoxPendingRemove(record);
  return kMBoxSendOk;
}
