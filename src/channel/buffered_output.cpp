// The buffered-output state machine: free, one message in flight, or one in flight with more queued.
// The channel's lock serialises every call, so the queue needs no lock of its own.
#include "channel/buffered_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/log.h"
#include "core/system_objects.h"

namespace {

// Where CreateChannelBufOutputSM reports what it could not set up.
constexpr int32_t kInitErrorFile = 0x80001;
constexpr int32_t kLineConfiguration = 1872;
constexpr int32_t kLineNoQueueMemory = 1894;
constexpr int32_t kLineQueue = 1909;
constexpr int32_t kLineTimer = 1931;
constexpr int32_t kKindConfiguration = 14;
constexpr int32_t kKindTimer = 4;

constexpr uint32_t kMsPerTick = 10;
constexpr uint8_t kRetriesNotLoaded = 0xFF;
constexpr char kNamePrefix[] = "CHBOSM";

// The OS objects keep the name they were created with, so it must outlive them.
char S_acBufOutputName[kChannelCount][sizeof kNamePrefix + 1];

// A message to send: an IPMI message the channel encodes, or bytes already encoded.
struct Outgoing {
  uint8_t handle;
  IPMIMsg* msg;
  const uint8_t* raw;
  uint8_t rawLength;
};

void LogInvalidCallback() { LOG_TRACE(kLogSyslog, kLogError, "%s", kTextInvalidCallback); }

// Puts the message into buffer, encoded or copied.
uint32_t Stage(const ChannelBufOutputSM& sm, uint8_t channelId, const Outgoing& message, uint8_t* buffer) {
  if (buffer == nullptr || (message.msg != nullptr && sm.pEncodeFunc == nullptr)) {
    LogInvalidCallback();
    return kBufOutputNoCallback;
  }
  if (message.msg == nullptr) {
    // The entry is all the room there is.
    if (message.raw == nullptr || message.rawLength > sm.entrySize) return kBufOutputNoCallback;
    std::memcpy(buffer, message.raw, message.rawLength);
    return kBufOutputOk;
  }
  return sm.pEncodeFunc(channelId, message.handle, message.msg, buffer) != 0 ? kBufOutputOk : kBufOutputNoCallback;
}

void StartTransmission(ChannelBufOutputSM& sm, uint8_t channelId) {
  sm.retriesLeft = sm.retries;
  sm.inFlight = 1;
  sm.transmit(channelId, sm.transmitBuffer);
  ChannelBufOutputSMResetTimer(&sm);
}

uint32_t OnFreeStateSMSendMsg(ChannelBufOutputSM& sm, uint8_t channelId, const Outgoing& message) {
  if (sm.transmit == nullptr) {
    LogInvalidCallback();
    return kBufOutputNoCallback;
  }
  const uint32_t staged = Stage(sm, channelId, message, sm.transmitBuffer);
  if (staged != kBufOutputOk) return staged;
  StartTransmission(sm, channelId);
  sm.state = kBufOutputFirst;
  return kBufOutputOk;
}

uint32_t Enqueue(ChannelBufOutputSM& sm, uint8_t channelId, const Outgoing& message) {
  const uint32_t staged = Stage(sm, channelId, message, sm.stagingBuffer);
  if (staged != kBufOutputOk) return staged;
  const uint32_t noWait = 1;
  return QueueSend(&sm.queue, sm.stagingBuffer, noWait, kQueueToBack) == kQueueOk ? kBufOutputOk
                                                                                  : kBufOutputQueueFailure;
}

uint32_t OnFirstStateSMSendMsg(ChannelBufOutputSM& sm, uint8_t channelId, const Outgoing& message) {
  const uint32_t result = Enqueue(sm, channelId, message);
  if (result != kBufOutputOk) return result;
  sm.queued = 1;
  sm.state = kBufOutputQueued;
  return kBufOutputOk;
}

uint32_t OnQueueStateSMSendMsg(ChannelBufOutputSM& sm, uint8_t channelId, const Outgoing& message) {
  if (sm.queued >= sm.depth) return kBufOutputQueueFull;
  const uint32_t result = Enqueue(sm, channelId, message);
  if (result != kBufOutputOk) return result;
  ++sm.queued;
  return kBufOutputOk;
}

uint32_t Send(ChannelBufOutputSM& sm, uint8_t channelId, const Outgoing& message) {
  switch (sm.state) {
    case kBufOutputFree:
      return OnFreeStateSMSendMsg(sm, channelId, message);
    case kBufOutputFirst:
      return OnFirstStateSMSendMsg(sm, channelId, message);
    case kBufOutputQueued:
      return OnQueueStateSMSendMsg(sm, channelId, message);
    default:
      return kBufOutputQueueFailure;
  }
}

void GoFree(ChannelBufOutputSM& sm) {
  sm.state = kBufOutputFree;
  sm.inFlight = 0;
}

void ChannelBufOutputSMSendNewEntry(ChannelBufOutputSM& sm, uint8_t channelId) {
  const uint8_t newState = sm.queued < 2 ? kBufOutputFirst : kBufOutputQueued;
  if (sm.transmit == nullptr || sm.transmitBuffer == nullptr) return LogInvalidCallback();
  if (QueueReceive(&sm.queue, sm.transmitBuffer, kLxNoWait) != kQueueOk) {
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextQueueFailure);
    return;
  }
  StartTransmission(sm, channelId);
  sm.state = newState;
  --sm.queued;
}

// A failed transmission with retries left uses one up and waits another period for the driver.
bool UseRetry(ChannelBufOutputSM& sm, uint8_t success) {
  if (success != 0 || sm.retriesLeft == 0) return false;
  --sm.retriesLeft;
  ChannelBufOutputSMResetTimer(&sm);
  return true;
}

}  // namespace

uint32_t CalcChannelBufOutputSMMemSize(const ChannelBufOutputSM* sm) { return QueueCalcSize(sm->entrySize, sm->depth); }

uint32_t CreateChannelBufOutputSM(ChannelBufOutputSM* sm, void* queueMemory, uint32_t size, uint8_t channelId) {
  const bool configured = sm->depth != 0 && sm->entrySize != 0 && sm->transmitBuffer != nullptr &&
                          sm->stagingBuffer != nullptr && sm->pEncodeFunc != nullptr && sm->transmit != nullptr;
  if (!configured || channelId >= kChannelCount) {
    SystemInitErrorReport(kInitErrorFile, kLineConfiguration, 0, kKindConfiguration);
    return kBufOutputNotCreated;
  }
  sm->state = kBufOutputFree;
  sm->inFlight = 0;
  sm->retriesLeft = kRetriesNotLoaded;
  sm->queued = 0;
  if (queueMemory == nullptr) {
    SystemInitErrorReport(kInitErrorFile, kLineNoQueueMemory, 0, kKindConfiguration);
    return kBufOutputNotCreated;
  }

  char* name = S_acBufOutputName[channelId];
  std::snprintf(name, sizeof S_acBufOutputName[channelId], "%s%c", kNamePrefix, '0' + channelId);
  const uint8_t unlocked = 0;
  if (QueueCreate(&sm->queue, name, sm->entrySize, sm->depth, queueMemory, size, unlocked) != kQueueOk) {
    SystemInitErrorReport(kInitErrorFile, kLineQueue, 0, kInitErrorQueue);
    return kBufOutputNotCreated;
  }

  sm->timeout = std::max<uint32_t>(sm->timeout / kMsPerTick, 1);
  const uint16_t notActivated = 0;
  if (_lx_TimerCreate(&sm->timer, name, ChannelBufOutputSMTimerFunc, channelId, sm->timeout, sm->timeout,
                      notActivated) != kLxSuccess) {
    SystemInitErrorReport(kInitErrorFile, kLineTimer, 0, kKindTimer);
    return kBufOutputNotCreated;
  }
  return kBufOutputOk;
}

uint32_t ChannelBufOutputSMSendMsg(ChannelBufOutputSM* sm, uint8_t channelId, uint8_t handle, IPMIMsg* msg) {
  return Send(*sm, channelId, Outgoing{.handle = handle, .msg = msg, .raw = nullptr, .rawLength = 0});
}

uint32_t ChannelBufOutputSMSendRawData(ChannelBufOutputSM* sm, uint8_t channelId, uint8_t length,
                                       const uint8_t* bytes) {
  return Send(*sm, channelId,
              Outgoing{.handle = kInvalidChannelHandle, .msg = nullptr, .raw = bytes, .rawLength = length});
}

uint32_t ChannelBufOutputSMTransmitReport(ChannelBufOutputSM* sm, uint8_t channelId, uint8_t success) {
  _lx_TimerDeactivate(&sm->timer);
  if (sm->state == kBufOutputFirst) {
    if (UseRetry(*sm, success)) return kBufOutputOk;
    if (success == 0) LOG_TRACE(kLogSyslog, kLogError, "%s", kTextUnspecifiedError);
    GoFree(*sm);
  } else if (sm->state == kBufOutputQueued) {
    if (UseRetry(*sm, success)) return kBufOutputOk;
    ChannelBufOutputSMSendNewEntry(*sm, channelId);
  }
  return kBufOutputOk;
}

uint32_t ChannelBufOutputSMTransmitTimeOut(ChannelBufOutputSM* sm, uint8_t channelId) {
  if (sm->state == kBufOutputFirst) {
    _lx_TimerDeactivate(&sm->timer);
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextUnspecifiedError);
    GoFree(*sm);
  } else if (sm->state == kBufOutputQueued) {
    // The message in flight is given up for the next one.
    ChannelBufOutputSMSendNewEntry(*sm, channelId);
  } else {
    _lx_TimerDeactivate(&sm->timer);
  }
  return kBufOutputOk;
}

uint32_t ChannelBufOutputSMResetTimer(ChannelBufOutputSM* sm) {
  _lx_TimerDeactivate(&sm->timer);
  const bool changed = _lx_TimerChange(&sm->timer, sm->timeout, sm->timeout) == kLxSuccess;
  if (!changed) LOG_TRACE(kLogSyslog, kLogError, "%s", kTextTimerFailure);
  const bool started = _lx_TimerActivate(&sm->timer) == kLxSuccess;
  return changed && started ? kBufOutputOk : kBufOutputTimerNotStarted;
}

void ChannelBufOutputSMTimerFunc(uintptr_t channelId) {
  ChannelTimerExpiry(static_cast<uint8_t>(channelId), kChannelTimerBufferedOutput);
}
