// Buffered output for channels whose driver sends one frame at a time and reports the outcome later: a
// message goes out at once when the line is free, waits in a small queue while a transmission is in flight,
// and is given up when its report does not come in time. Every call holds the channel's lock.
#pragma once

#include <cstdint>

#include "core/slot_queue.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

// Results.
inline constexpr uint32_t kBufOutputOk = 0;
inline constexpr uint32_t kBufOutputQueueFailure = 1;  // also a state other than the three below
inline constexpr uint32_t kBufOutputQueueFull = 2;
inline constexpr uint32_t kBufOutputNoCallback = 5;       // a callback or buffer is missing, or encoding failed
inline constexpr uint32_t kBufOutputNotCreated = 1;       // CreateChannelBufOutputSM only
inline constexpr uint32_t kBufOutputTimerNotStarted = 1;  // ChannelBufOutputSMResetTimer only

// States.
inline constexpr uint8_t kBufOutputFree = 0;
inline constexpr uint8_t kBufOutputFirst = 1;   // one message in flight, none queued
inline constexpr uint8_t kBufOutputQueued = 2;  // one in flight, some queued

// Encodes msg into buffer in the channel's frame format; the encoded length, 0 on failure.
using BufOutputEncodeFn = uint32_t (*)(uint8_t channelId, uint8_t handle, IPMIMsg* msg, uint8_t* buffer);
// Starts the driver's transmission of an encoded entry; the outcome is reported later.
using BufOutputTransmitFn = uint32_t (*)(uint8_t channelId, uint8_t* buffer);

struct ChannelBufOutputSM {
  // Filled by the channel before creation.
  uint8_t depth;       // messages that may wait in the queue
  uint16_t entrySize;  // bytes of one encoded message
  uint8_t retries;     // allowed per message
  uint32_t timeout;    // milliseconds; ticks once created
  uint8_t* transmitBuffer;
  uint8_t* stagingBuffer;
  BufOutputEncodeFn pEncodeFunc;
  BufOutputTransmitFn transmit;
  // Run-time state.
  uint8_t state;
  uint8_t inFlight;
  uint8_t retriesLeft;
  uint8_t queued;
  SlotQueue queue;
  LxTimer timer;
};

// The queue memory the channel allocates for the state machine.
uint32_t CalcChannelBufOutputSMMemSize(const ChannelBufOutputSM* sm);
// kBufOutputOk, or kBufOutputNotCreated after an initialization error report.
uint32_t CreateChannelBufOutputSM(ChannelBufOutputSM* sm, void* queueMemory, uint32_t size, uint8_t channelId);
uint32_t ChannelBufOutputSMSendMsg(ChannelBufOutputSM* sm, uint8_t channelId, uint8_t handle, IPMIMsg* msg);
// Bytes already in the channel's frame format, sent as they are; at most the entry size.
uint32_t ChannelBufOutputSMSendRawData(ChannelBufOutputSM* sm, uint8_t channelId, uint8_t length, const uint8_t* bytes);
// success 1 for a finished, 0 for a failed transmission.
uint32_t ChannelBufOutputSMTransmitReport(ChannelBufOutputSM* sm, uint8_t channelId, uint8_t success);
// The channel's timer operation for the buffered-output kind.
uint32_t ChannelBufOutputSMTransmitTimeOut(ChannelBufOutputSM* sm, uint8_t channelId);
// Starts the time-out again: kBufOutputOk, or kBufOutputTimerNotStarted.
uint32_t ChannelBufOutputSMResetTimer(ChannelBufOutputSM* sm);
// The timer's expiry: reaches the channel's timer operation through the framework, without waiting.
void ChannelBufOutputSMTimerFunc(uintptr_t channelId);
