// The tracking tables, their timers and the tracking task. One semaphore guards every table: the timer only
// tries it, adds wait at most 50 ticks, matching, retries and time-outs wait for ever. Retries send while
// holding it, so a channel's send operation must never call back into tracking.
#include "dispatch/tracking.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/log.h"
#include "core/services.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "dispatch/bridge.h"
#include "dispatch/command_tables.h"
#include "os/guards.h"

namespace {

constexpr LxWaitOption kAddLockTicks = 50;
constexpr uint8_t kManagementEngineAddress = 0x2C;
constexpr uint8_t kIpmbChannelId = 0;
constexpr uint8_t kIpmbChannelNumber = 0;
constexpr uint32_t kTrackQueueBytes = 64;  // 16 one-word messages
constexpr uint32_t kTrackTableHeaderBytes = 64;
constexpr uint32_t kMsPerTick = 10;

constexpr int32_t kInitFile = 0x260001;
constexpr int32_t kInitLineQueueMemory = 1344;
constexpr int32_t kInitLineQueue = 1353;
constexpr int32_t kInitLineLock = 1363;
constexpr int32_t kInitLineRecords = 1399;
constexpr int32_t kInitLineTimer = 1422;
constexpr int32_t kInitErrorTimer = 4;

struct ChannelTrack {
  TrackMsgRecord* records;
  uint8_t count;
  uint8_t nextSeq;
  uint8_t retries;
  uint32_t timeoutMs;
  LxTimer timer;
  char timerName[5];
};

struct MsgTrackingTable {
  LxSemaphore lock;  // "MsgTrack"
  ChannelTrack channels[kChannelCount];
  void* queueMemory;  // the task queue's, kept with the table for the life of the process
};

MsgTrackingTable G_sMsgTrackingTable{};
LxQueue G_txMsgTrackCmdQueue = nullptr;
uint8_t G_u8MsgTrackMemID = 0;

// A tracking-task message: byte 0 channel ID, byte 1 kind, byte 2 record index.
uint32_t TaskMessage(uint8_t channelId, uint8_t kind, uint8_t index) {
  return static_cast<uint32_t>(channelId) | static_cast<uint32_t>(kind) << 8 | static_cast<uint32_t>(index) << 16;
}

ChannelTrack* TrackOf(uint8_t channelId) {
  if (channelId >= kChannelCount) return nullptr;
  return &G_sMsgTrackingTable.channels[channelId];
}

bool HasRecords(const ChannelTrack* track) {
  return track != nullptr && track->records != nullptr && track->count != 0;
}

uint8_t OwnAddressOn(uint8_t channelId) {
  return ChannelIDToChannelNum(channelId) != kIpmbChannelNumber ? GetControllerAddress() : GetControllerIPMBAddress();
}

void LogText(const char* text) { LOG_TRACE(kLogSyslog, kLogError, "%s", text); }

// A repeated Send Message carries the same embedded message too: target, responder, NetFn, command and
// sequence. The requester's sequence alone does not tell: a system interface's is its driver's tag, the same
// for every request of one client.
bool IsRepetition(const TrackMsgRecord& live, const TrackMsgRecord& rec) {
  return live.countdown != kTrackFree && live.sourceHandle != kTrackSourceBmc &&
         live.sourceHandle == rec.sourceHandle && live.requesterRqA == rec.requesterRqA &&
         live.requesterSeq == rec.requesterSeq && live.targetHandle == rec.targetHandle && live.RsA == rec.RsA &&
         live.NetFnLUN == rec.NetFnLUN && live.CmdId == rec.CmdId && live.embeddedSeq == rec.embeddedSeq;
}

// The record a bridged request repeats, or null; never one of the controller's own.
TrackMsgRecord* FindRepetitionLocked(ChannelTrack& track, const TrackMsgRecord& rec) {
  if (rec.sourceHandle == kTrackSourceBmc) return nullptr;
  for (uint8_t i = 0; i < track.count; ++i) {
    if (IsRepetition(track.records[i], rec)) return &track.records[i];
  }
  return nullptr;
}

TrackMsgRecord* FindFreeLocked(ChannelTrack& track) {
  for (uint8_t i = 0; i < track.count; ++i) {
    if (track.records[i].countdown == kTrackFree) return &track.records[i];
  }
  return nullptr;
}

// The caller holds "MsgTrack".
uint8_t TrackMsgAddImp(uint8_t channelId, TrackMsgRecord* rec) {
  ChannelTrack* track = TrackOf(channelId);
  if (IsChannelExist(channelId) == 0 || !HasRecords(track)) {
    LogText(kTextInvalidChannel);
    return kTrackNoSequence;
  }
  const uint32_t total = track->retries != 0 ? track->timeoutMs * track->retries : track->timeoutMs;
  rec->countdown = total | kTrackFirstPeriod;

  if (TrackMsgRecord* repeated = FindRepetitionLocked(*track, *rec)) {
    rec->trackingSeq = repeated->trackingSeq;
    *repeated = *rec;
    return rec->trackingSeq;
  }
  TrackMsgRecord* free = FindFreeLocked(*track);
  if (free == nullptr) {
    LOG_TRACE(kLogSyslog, kLogError, "TrackMsgAddImp buffer full for channel [%d].\n", channelId);
    return kTrackNoSequence;
  }
  rec->trackingSeq = track->nextSeq;
  track->nextSeq = static_cast<uint8_t>((track->nextSeq + 1) % kTrackSequenceCount);
  *free = *rec;
  return rec->trackingSeq;
}

// The controller's own answer to a Send Message request, already turned into its response.
void AnswerSendMessage(IPMIMsg* answer, uint8_t code) {
  answer->CmdData[0] = code;
  if (ChannelSendMsg(answer->SrcChn, answer) != kChannelOk) LogText(kTextSendFailure);
}

// The request a record stands for, as it goes out again on its target channel.
IPMIMsg RequestOf(const TrackMsgRecord& rec) {
  IPMIMsg msg{};
  msg.SrcChn = kInvalidChannelHandle;
  msg.RsA = rec.RsA;
  msg.NetFnLUN = rec.NetFnLUN;
  msg.RqA = OwnAddressOn(ChannelHandleToChannelID(rec.targetHandle));
  msg.RqSeqLUN = SeqNoLUNCoupleConstruct(rec.trackingSeq, 0);
  msg.CmdId = rec.CmdId;
  msg.CmdDataLen = std::min<uint8_t>(rec.length, kTrackDataBytes);
  std::memcpy(msg.CmdData, rec.data, msg.CmdDataLen);
  return msg;
}

void Post(uint8_t channelId, uint8_t kind, uint8_t index) {
  uint32_t message = TaskMessage(channelId, kind, index);
  if (_lx_QueueSend(&G_txMsgTrackCmdQueue, &message, kLxNoWait) != kLxSuccess) std::printf("tx_queue_send fail !!! ");
}

bool CreateChannelTrack(uint8_t channelId, ChannelTrack& track) {
  uint8_t entries = 0;
  GetChannelMsgTrackingInfo(channelId, &entries, &track.retries, &track.timeoutMs);
  track.count = entries;
  track.nextSeq = 0;
  track.records = static_cast<TrackMsgRecord*>(MemAlloc(G_u8MsgTrackMemID, entries * sizeof(TrackMsgRecord)));
  if (track.records == nullptr) {
    SystemInitErrorReport(kInitFile, kInitLineRecords, 0, kInitErrorMemory);
    return false;
  }
  std::memset(track.records, 0, entries * sizeof(TrackMsgRecord));
  const uint32_t ticks = std::max<uint32_t>(1, track.timeoutMs / kMsPerTick);
  std::snprintf(track.timerName, sizeof track.timerName, "MTT%X", channelId & 0x0Fu);
  if (_lx_TimerCreate(&track.timer, track.timerName, MessageTrackingTimeOutHandler, channelId, ticks, ticks, 1) !=
      kLxSuccess) {
    SystemInitErrorReport(kInitFile, kInitLineTimer, 0, kInitErrorTimer);
    return false;
  }
  return true;
}

}  // namespace

uint32_t CalcMsgTrackTableSize(uint8_t memoryId) {
  G_u8MsgTrackMemID = memoryId;
  uint32_t records = 0;
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (IsChannelExist(id) != 0) records += G_asChannelInfoTable[id].trackingEntries;
  }
  return kTrackTableHeaderBytes + sizeof(TrackMsgRecord) * records;
}

uint8_t CreateMsgTrackTable() {
  G_sMsgTrackingTable = {};
  void*& queueMemory = G_sMsgTrackingTable.queueMemory;
  queueMemory = MemAlloc(G_u8MsgTrackMemID, kTrackQueueBytes);
  if (queueMemory == nullptr) {
    SystemInitErrorReport(kInitFile, kInitLineQueueMemory, 0, kInitErrorMemory);
    return kInitRowFailed;
  }
  if (_lx_QueueCreate(&G_txMsgTrackCmdQueue, "MsgTrack", 1, queueMemory, kTrackQueueBytes) != kLxSuccess) {
    SystemInitErrorReport(kInitFile, kInitLineQueue, 0, kInitErrorQueue);
    return kInitRowFailed;
  }
  if (_lx_SemaphoreCreate(&G_sMsgTrackingTable.lock, "MsgTrack", 1) != kLxSuccess) {
    SystemInitErrorReport(kInitFile, kInitLineLock, 0, kInitErrorSemaphore);
    return kInitRowFailed;
  }
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (IsChannelExist(id) == 0 || G_asChannelInfoTable[id].timeoutMs == 0) continue;
    if (!CreateChannelTrack(id, G_sMsgTrackingTable.channels[id])) return kInitRowFailed;
  }
  return kInitRowOk;
}

uint8_t TrackMsgAdd(uint8_t channelId, TrackMsgRecord* rec) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint8_t seq;
    {
      const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kAddLockTicks);
      if (!lock) {
        LogText(kTextSemaphoreFailure);
        return kTrackNoSequence;
      }
      seq = TrackMsgAddImp(channelId, rec);
    }
    if (seq != kTrackNoSequence || channelId != kIpmbChannelId) return seq;
    // The Management Engine must always be reachable: its requests push out every outstanding IPMB one.
    if (rec->RsA != kManagementEngineAddress || attempt != 0) return kTrackNoSequence;
    LOG_TRACE(kLogSyslog, kLogError, "TrackMsgAdd IPMB channel buffer full, reset IPMB channel buffer.\n");
    TrackTableReset(kIpmbChannelId);
  }
  return kTrackNoSequence;
}

// The Send Message answer goes out before the record exists and before the bridged message is sent.
uint8_t TrackMsgAddEx(uint8_t channelId, TrackMsgRecord* rec, IPMIMsg* req) {
  const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kAddLockTicks);
  if (!lock) {
    LogText(kTextSemaphoreFailure);
    return kTrackNoSequence;
  }
  req->NetFnLUN |= 0x04;  // NetFn made odd
  req->CmdDataLen = 1;

  ChannelTrack* track = TrackOf(channelId);
  if (IsChannelExist(channelId) == 0 || !HasRecords(track)) {
    LogText(kTextInvalidChannel);
    AnswerSendMessage(req, kCcBusy);
    return kTrackNoSequence;
  }
  if (FindRepetitionLocked(*track, *rec) == nullptr && FindFreeLocked(*track) == nullptr) {
    AnswerSendMessage(req, kCcBusy);
    return kTrackNoSequence;
  }
  AnswerSendMessage(req, kCcOk);
  return TrackMsgAddImp(channelId, rec);
}

uint32_t TrackMsgRecordMatchAndRemove(uint8_t channelId, uint8_t seq, const IPMIMsg* resp, TrackMsgRecord* out) {
  const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kLxWaitForever);
  if (!lock) {
    LogText(kTextSemaphoreFailure);
    return kTrackNoMatch;
  }
  ChannelTrack* track = TrackOf(channelId);
  if (IsChannelExist(channelId) == 0) {
    LogText(kTextInvalidChannel);
    return kTrackNoMatch;
  }
  if (!HasRecords(track)) {
    LogText(kTextSendFailure);
    return kTrackNoMatch;
  }
  if (seq == kTrackNoSequence) {
    LogText(kTextInvalidChannel);
    return kTrackNoMatch;
  }
  const uint8_t own = OwnAddressOn(channelId);
  for (uint8_t i = 0; i < track->count; ++i) {
    TrackMsgRecord& rec = track->records[i];
    // A freed record answers nothing: a late or repeated response must not reach a later user of its handle.
    if (rec.countdown == kTrackFree) continue;
    if (rec.trackingSeq != seq || rec.CmdId != resp->CmdId || resp->RqA != own ||
        NetFnLUNCoupleGetNetFn(resp->NetFnLUN) != NetFnLUNCoupleGetNetFn(rec.NetFnLUN) + 1) {
      continue;
    }
    *out = rec;
    rec.countdown = kTrackFree;
    return kTrackMatched;
  }
  return kTrackNoMatch;
}

uint32_t TrackTableReset(uint8_t channelId) {
  const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kLxWaitForever);
  if (!lock) {
    LogText(kTextSemaphoreFailure);
    return kTrackResetFailed;
  }
  ChannelTrack* track = TrackOf(channelId);
  if (HasRecords(track)) {
    for (uint8_t i = 0; i < track->count; ++i) track->records[i].countdown = kTrackFree;
  }
  return kTrackResetDone;
}

void TrackMsgStopTracking(uint8_t channelId, uint8_t seq, uint8_t netFn, uint8_t cmd, uint8_t rqA, uint8_t rsA) {
  ChannelTrack* track = TrackOf(channelId);
  if (!HasRecords(track)) return;
  const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kLxWaitForever);
  if (!lock) return;
  // A freed record keeps its sequence number until it is reused, so only a live one can be the one meant.
  for (uint8_t i = 0; i < track->count; ++i) {
    TrackMsgRecord& rec = track->records[i];
    if (rec.countdown == kTrackFree || rec.trackingSeq != seq) continue;
    if (rec.CmdId == cmd && NetFnLUNCoupleGetNetFn(rec.NetFnLUN) == netFn && rec.requesterRqA == rqA &&
        rec.RsA == rsA) {
      rec.countdown = kTrackFree;
      return;
    }
  }
}

void MessageTrackingTimeOutHandler(uintptr_t input) {
  const uint8_t channelId = static_cast<uint8_t>(input);
  ChannelTrack* track = TrackOf(channelId);
  if (!HasRecords(track)) return;
  const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kLxNoWait);
  if (!lock) return;  // this period is skipped
  const uint32_t period = track->timeoutMs;
  for (uint8_t i = 0; i < track->count; ++i) {
    uint32_t& left = track->records[i].countdown;
    if (left == kTrackFree) continue;
    if ((left & kTrackFirstPeriod) != 0) {
      left &= ~kTrackFirstPeriod;
    } else if (left == kTrackExpired) {
      Post(channelId, kTrackKindTimeout, i);
    } else if (left > period) {
      left -= period;
      Post(channelId, kTrackKindRetry, i);
    } else {
      left = kTrackExpired;
      Post(channelId, kTrackKindTimeout, i);
    }
  }
}

bool MessageTrackingServeOnce(LxWaitOption wait) {
  uint32_t message = 0;
  if (_lx_QueueReceive(&G_txMsgTrackCmdQueue, &message, wait) != kLxSuccess) {
    if (wait == kLxWaitForever) LogText(kTextQueueFailure);
    return false;
  }
  const uint8_t channelId = static_cast<uint8_t>(message);
  const uint8_t kind = static_cast<uint8_t>(message >> 8);
  const uint8_t index = static_cast<uint8_t>(message >> 16);
  if (kind == kTrackKindTimeout) OnMessageTrackingTimeout(channelId, index);
  if (kind == kTrackKindRetry) OnMessageTrackingRetry(channelId, index);
  return true;
}

void MessageTrackingTask(uintptr_t /*input*/) {
  for (;;) MessageTrackingServeOnce(kLxWaitForever);
}

void OnMessageTrackingRetry(uint8_t channelId, uint8_t index) {
  ChannelTrack* track = TrackOf(channelId);
  const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kLxWaitForever);
  if (!lock || !HasRecords(track) || index >= track->count) return;
  const TrackMsgRecord& rec = track->records[index];
  if (rec.countdown == kTrackFree) return;
  IPMIMsg msg = RequestOf(rec);
  if (ChannelSendMsg(rec.targetHandle, &msg) != kChannelOk) LogText(kTextSendFailure);
}

void OnMessageTrackingTimeout(uint8_t channelId, uint8_t index) {
  ChannelTrack* track = TrackOf(channelId);
  TrackMsgRecord rec;
  {
    const SemaphoreGuard lock(G_sMsgTrackingTable.lock, kLxWaitForever);
    if (!lock || !HasRecords(track) || index >= track->count) return;
    // Answered, reset or taken by an earlier time-out message meanwhile: nothing left to time out.
    if (track->records[index].countdown != kTrackExpired) return;
    rec = track->records[index];
    track->records[index].countdown = kTrackFree;
  }
  if (rec.sourceHandle != kTrackSourceBmc) {
    // The requester is answered in the terms of the message it asked to have bridged.
    IPMIMsg msg{};
    msg.RsA = rec.RsA;
    msg.NetFnLUN = rec.NetFnLUN;
    msg.CmdId = rec.CmdId;
    msg.RqA = BridgedAnswerRqA(rec.sourceHandle, rec.requesterRqA, rec.embeddedRqA);
    msg.RqSeqLUN = BridgedAnswerSeq(rec.sourceHandle, rec.requesterSeq, rec.embeddedSeq);
    BridgeMessageTimeOut(rec.sourceHandle, &msg);
    return;
  }
  IPMIMsg msg = RequestOf(rec);
  RequestHandleEntry row{};
  if (RequestTimeOutHandleTableSearch(NetFnLUNCoupleGetNetFn(rec.NetFnLUN), rec.CmdId, &row) == kCommandRowFound &&
      row.handler.timeOut != nullptr) {
    row.handler.timeOut(&msg, rec.targetHandle);
  } else {
    DefaultRequestTimeOutHandle(&msg, rec.targetHandle);
  }
}
