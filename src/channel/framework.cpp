// The channel framework: enable flags, locks and maps built at start over the constant channel table, and
// the calls through which the rest of the firmware reaches a channel's driver operations.
#include "channel/framework.h"

#include <atomic>
#include <cstdio>

#include "channel/log_texts.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "os/guards.h"

namespace {

// Where ChannelAccessControlInit reports a lock it could not create.
constexpr int32_t kInitErrorFile = 0x80001;
constexpr int32_t kInitErrorLine = 1717;

constexpr uint8_t kChannelNumberCount = 16;
constexpr char kSemaphoreNamePrefix[] = "CACS";

// Enable flags change after start too (a channel's own start, the orderly stop) while others read them.
std::atomic<uint8_t> G_au8ChannelEnable[kChannelCount];
// Written once at start, before any channel runs.
uint8_t G_au8ChannelNumToChannelID[kChannelNumberCount];
LxSemaphore S_asChannelSemaphore[kChannelCount];
char S_acChannelSemaphoreName[kChannelCount][sizeof kSemaphoreNamePrefix + 1];

bool ValidId(uint8_t channelId) { return channelId < kChannelCount; }
const ChannelInfo& Row(uint8_t channelId) { return G_asChannelInfoTable[channelId]; }

void LogInvalidChannel() { LOG_TRACE(kLogSyslog, kLogError, "%s", kTextInvalidChannel); }
void LogSemaphoreFailure() { LOG_TRACE(kLogSyslog, kLogError, "%s", kTextSemaphoreFailure); }

// A row that exists and is enabled, for the calls that are ignored otherwise.
bool Usable(uint8_t channelId) { return IsChannelExist(channelId) && IsChannelEnable(channelId); }

}  // namespace

uint8_t ChannelAccessControlInit() {
  for (uint8_t& id : G_au8ChannelNumToChannelID) id = kNoChannelId;
  for (std::atomic<uint8_t>& enabled : G_au8ChannelEnable) enabled = 0;

  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (!IsChannelExist(id)) continue;
    G_au8ChannelEnable[id] = 1;
    G_au8ChannelNumToChannelID[Row(id).channelNumber % kChannelNumberCount] = id;
    char* name = S_acChannelSemaphoreName[id];
    std::snprintf(name, sizeof S_acChannelSemaphoreName[id], "%s%c", kSemaphoreNamePrefix, 'A' + id);
    if (_lx_SemaphoreCreate(&S_asChannelSemaphore[id], name, 1) != kLxSuccess) {
      SystemInitErrorReport(kInitErrorFile, kInitErrorLine, 0, kInitErrorSemaphore);
      return kInitRowFailed;
    }
  }
  return kInitRowOk;
}

uint32_t ChannelSendMsg(uint8_t handle, IPMIMsg* msg) {
  if (handle == kInvalidChannelHandle) {
    LogInvalidChannel();
    return kChannelInvalidHandle;
  }
  const uint8_t id = ChannelHandleToChannelID(handle);
  if (!IsChannelExist(id)) return kChannelNotExist;
  if (!IsChannelEnable(id)) return kChannelDisabled;
  const ChannelSendMsgFn send = Row(id).ops.SendMsg;
  if (send == nullptr) {
    LogInvalidChannel();
    return kChannelFailure;
  }

  const SemaphoreGuard lock(S_asChannelSemaphore[id], kChannelSendLockTicks);
  if (!lock) {
    LogSemaphoreFailure();
    return kChannelFailure;
  }
  return send(id, ChannelHandleSessionSlot(handle), msg);
}

void ChannelReciveMsg(uint8_t channelId) {
  if (!ValidId(channelId)) return LogInvalidChannel();
  if (!IsChannelExist(channelId)) {
    std::puts("  !-> channel does not exist");
    return;
  }
  if (!IsChannelEnable(channelId)) {
    std::puts("  !-> channel disabled");
    return;
  }
  const ChannelReceiveMsgFn receive = Row(channelId).ops.ReceiveMsg;
  if (receive == nullptr) return LogInvalidChannel();

  const SemaphoreGuard lock(S_asChannelSemaphore[channelId], kLxWaitForever);
  if (!lock) return LogSemaphoreFailure();
  receive(channelId);
}

void ChannelAsynchronousTransmitReport(uint8_t channelId, uint8_t failed) {
  if (!ValidId(channelId)) return LogInvalidChannel();
  const ChannelTransmitReportFn report = Row(channelId).ops.AsynchronousTransmitReport;
  if (!Usable(channelId) || report == nullptr) return;

  const SemaphoreGuard lock(S_asChannelSemaphore[channelId], kLxWaitForever);
  if (!lock) return LogSemaphoreFailure();
  report(channelId, failed);
}

void ChannelTimerExpiry(uint8_t channelId, uint8_t kind) {
  if (!ValidId(channelId)) return LogInvalidChannel();
  if (!Usable(channelId)) return;
  const ChannelTimerExpiryFn expiry = Row(channelId).ops.TimerExpiry;
  if (expiry == nullptr) return LogInvalidChannel();

  // Expiry functions may not wait: a busy channel loses this period, and a periodic timer comes again.
  const SemaphoreGuard lock(S_asChannelSemaphore[channelId], kLxNoWait);
  if (!lock) return LogSemaphoreFailure();
  expiry(channelId, kind);
}

uint32_t LockChannel(uint8_t channelId, uint8_t wait) {
  if (!IsChannelExist(channelId)) return kChannelNotLocked;
  const LxWaitOption ticks = wait != 0 ? kChannelLockTicks : kLxNoWait;
  return _lx_SemaphoreGet(&S_asChannelSemaphore[channelId], ticks) == kLxSuccess ? kChannelLocked : kChannelNotLocked;
}

void UnlockChannel(uint8_t channelId) {
  if (IsChannelExist(channelId)) _lx_SemaphorePut(&S_asChannelSemaphore[channelId]);
}

uint8_t IsChannelExist(uint8_t channelId) {
  return ValidId(channelId) && Row(channelId).exists == kChannelExists ? 1 : 0;
}

uint8_t IsChannelEnable(uint8_t channelId) { return ValidId(channelId) && G_au8ChannelEnable[channelId] == 1 ? 1 : 0; }

void EnableChannel(uint8_t channelId) {
  if (ValidId(channelId)) G_au8ChannelEnable[channelId] = 1;
}

void DisableChannel(uint8_t channelId) {
  if (ValidId(channelId)) G_au8ChannelEnable[channelId] = 0;
}

uint8_t ChannelNumToChannelID(uint8_t channelNumber) {
  return channelNumber < kChannelNumberCount ? G_au8ChannelNumToChannelID[channelNumber] : kNoChannelId;
}

uint8_t ChannelIDToChannelNum(uint8_t channelId) { return ValidId(channelId) ? Row(channelId).channelNumber : 0xFF; }

uint8_t GetChannelProtocolType(uint8_t channelId) { return ValidId(channelId) ? Row(channelId).protocolType : 0xFF; }

uint8_t GetChannelMediumType(uint8_t channelId) { return ValidId(channelId) ? Row(channelId).mediumType : 0xFF; }

uint8_t GetChannelSessionSupport(uint8_t channelId) { return ValidId(channelId) ? Row(channelId).sessionSupport : 0; }

const char* GetInterfaceName(uint8_t channelId) { return ValidId(channelId) ? Row(channelId).name : nullptr; }

uint32_t GetChannelMsgTrackingInfo(uint8_t channelId, uint8_t* entries, uint8_t* retries, uint32_t* timeoutMs) {
  if (!ValidId(channelId)) return kChannelInfoNone;
  const ChannelInfo& row = Row(channelId);
  if (entries != nullptr) *entries = row.trackingEntries;
  if (retries != nullptr) *retries = row.retries;
  if (timeoutMs != nullptr) *timeoutMs = row.timeoutMs;
  return kChannelInfoRead;
}

uint8_t IsSystemChannel(uint8_t channelId) { return GetChannelMediumType(channelId) == kMediumSystemInterface; }

uint8_t IsRS485Channel(uint8_t channelId) { return GetChannelMediumType(channelId) == kMediumRs485; }

uint8_t Is2ndLanChannel(uint8_t channelId) {
  constexpr uint8_t kSecondLanNumbers[] = {0x07, 0x0B};
  if (!ValidId(channelId)) return 0;
  for (const uint8_t number : kSecondLanNumbers) {
    if (Row(channelId).channelNumber == number) return 1;
  }
  return 0;
}

uint32_t GetChannelNumInfoByMediumType(uint8_t medium, uint8_t* out) {
  if (out == nullptr) return kChannelNumInfoNoBuffer;
  for (uint32_t i = 0; i < kChannelNumInfoBytes; ++i) out[i] = 0;
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (Row(id).mediumType != medium) continue;
    ++out[0];
    out[out[0]] = Row(id).channelNumber;
  }
  return kChannelNumInfoOk;
}
