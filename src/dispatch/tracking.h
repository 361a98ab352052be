// Message tracking: requests that leave the controller towards another channel and expect a response (those
// bridged for a Send Message requester and the controller's own) are recorded in the tracking table of the
// channel they go out on, under a tracking sequence number. A response is matched and removed; a periodic
// timer per channel counts the records down, and the tracking task resends them or times them out.
#pragma once

#include <cstdint>

#include "ipmistack/dispatch.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

inline constexpr uint32_t kTrackDataBytes = 245;
inline constexpr uint8_t kTrackSourceBmc = 0xFF;  // the controller itself is the requester
inline constexpr uint8_t kTrackNoSequence = 0xFF;
inline constexpr uint8_t kTrackSequenceCount = 64;

// Countdown: remaining milliseconds; bit 31 set while the first (partial) period has not passed; 0 free;
// 1 expired, waiting for the tracking task.
inline constexpr uint32_t kTrackFree = 0;
inline constexpr uint32_t kTrackExpired = 1;
inline constexpr uint32_t kTrackFirstPeriod = 0x80000000u;

struct TrackMsgRecord {
  uint32_t countdown;
  uint8_t sourceHandle;  // ChannelHandle of the requester, or kTrackSourceBmc
  uint8_t trackingSeq;   // 0-63, the sequence number on the target channel
  uint8_t requesterRqA;  // of the Send Message request (of the request itself for the controller's own)
  uint8_t embeddedRqA;   // inside the bridged message
  uint8_t requesterSeq;  // RqSeqNo/RqLUN byte of the Send Message request
  uint8_t embeddedSeq;   // RqSeqNo/RqLUN byte inside the bridged message
  uint8_t targetHandle;  // where the message was sent
  uint8_t RsA;
  uint8_t NetFnLUN;
  uint8_t CmdId;
  uint8_t length;
  uint8_t data[kTrackDataBytes];
};
static_assert(sizeof(TrackMsgRecord) == 260, "a tracking record is 260 bytes");

// Kinds of the tracking task's messages.
inline constexpr uint8_t kTrackKindTimeout = 0;
inline constexpr uint8_t kTrackKindRetry = 5;

// The controller's own request: its tracking sequence number, or kTrackNoSequence.
uint8_t TrackMsgAdd(uint8_t channelId, TrackMsgRecord* rec);
// A request bridged for a Send Message requester: answers the Send Message (00h, or C0h when no record can
// be had; nothing when the table's lock was not got) and returns the tracking sequence number or FFh.
uint8_t TrackMsgAddEx(uint8_t channelId, TrackMsgRecord* rec, IPMIMsg* req);
// Results of the match and of the reset: here 1 is the success.
inline constexpr uint32_t kTrackNoMatch = 0;
inline constexpr uint32_t kTrackMatched = 1;
inline constexpr uint32_t kTrackResetFailed = 0;
inline constexpr uint32_t kTrackResetDone = 1;

// kTrackMatched and the removed record in out when resp answers a live record of the channel.
uint32_t TrackMsgRecordMatchAndRemove(uint8_t channelId, uint8_t seq, const IPMIMsg* resp, TrackMsgRecord* out);
// Frees every record of the channel; kTrackResetFailed when the lock failed.
uint32_t TrackTableReset(uint8_t channelId);

// The timers' expiry function, input the channel ID (timer context: never waits).
void MessageTrackingTimeOutHandler(uintptr_t input);
// One message of the tracking task: false when none came within the wait.
bool MessageTrackingServeOnce(LxWaitOption wait);
void OnMessageTrackingRetry(uint8_t channelId, uint8_t index);
void OnMessageTrackingTimeout(uint8_t channelId, uint8_t index);
