// The channel framework: enable flags and locks per channel, the maps between channel numbers, IDs and
// handles, and the calls that run a channel's driver operations under its lock.
#pragma once

#include <cstdint>

#include "channel/channel_info.h"
#include "ipmistack/channel.h"
#include "ipmistack/os.h"

// The timer kind of the buffered-output timer.
inline constexpr uint8_t kChannelTimerBufferedOutput = 1;

// Channel events in the "IPMIMsgEvent" group: four bits per channel ID, so only IDs below 8 can be signalled.
inline constexpr uint8_t kSignalledChannelCount = 8;
inline constexpr uint32_t kChannelEventReceived = 0x1;
inline constexpr uint32_t kChannelEventTransmitDone = 0x2;
inline constexpr uint32_t kChannelEventTransmitFailed = 0x4;
inline constexpr uint32_t kChannelEventBitsPerChannel = 4;
// The event bits of a channel, 0 for a channel ID that cannot be signalled.
constexpr uint32_t ChannelEventBits(uint8_t channelId, uint32_t events) {
  return channelId < kSignalledChannelCount ? events << (kChannelEventBitsPerChannel * channelId) : 0;
}
// The events of one channel in a group value, at the positions of ChannelEventBits(.., 1).
constexpr uint32_t ChannelEventsOf(uint32_t flags, uint8_t channelId) {
  return channelId < kSignalledChannelCount ? (flags >> (kChannelEventBitsPerChannel * channelId)) & 0x0Fu : 0;
}

// Waits of the channel lock.
inline constexpr LxWaitOption kChannelSendLockTicks = 100;
inline constexpr LxWaitOption kChannelLockTicks = 100;

// Driving a channel: each takes the channel's lock around its operation.
uint32_t ChannelSendMsg(uint8_t handle, IPMIMsg* msg);
void ChannelReciveMsg(uint8_t channelId);
void ChannelAsynchronousTransmitReport(uint8_t channelId, uint8_t failed);
// Timer context: tries the lock without waiting and drops the expiry when it is busy.
void ChannelTimerExpiry(uint8_t channelId, uint8_t kind);
// Unlike the channel functions' results (0 ok), the lock and the tracking read below answer 1 for success.
inline constexpr uint32_t kChannelNotLocked = 0;
inline constexpr uint32_t kChannelLocked = 1;
inline constexpr uint32_t kChannelInfoNone = 0;
inline constexpr uint32_t kChannelInfoRead = 1;

// kChannelLocked when the lock was taken (100 ticks with wait non-zero, no wait otherwise), kChannelNotLocked
// when not or no channel.
uint32_t LockChannel(uint8_t channelId, uint8_t wait);
void UnlockChannel(uint8_t channelId);

// Queries and maps; they take no lock.
uint8_t IsChannelExist(uint8_t channelId);
uint8_t IsChannelEnable(uint8_t channelId);
void EnableChannel(uint8_t channelId);
void DisableChannel(uint8_t channelId);

constexpr uint8_t ChannelHandleToChannelID(uint8_t handle) { return handle >> 4; }
constexpr uint8_t MakeSessionLessChannelHandle(uint8_t channelId) { return static_cast<uint8_t>(channelId << 4); }
constexpr uint8_t ChannelHandleSessionSlot(uint8_t handle) { return handle & 0x0F; }
constexpr uint8_t IsSessionLessChannel(uint8_t handle) { return ChannelHandleSessionSlot(handle) == 0 ? 1 : 0; }

uint8_t ChannelNumToChannelID(uint8_t channelNumber);
uint8_t ChannelIDToChannelNum(uint8_t channelId);
uint8_t GetChannelProtocolType(uint8_t channelId);
uint8_t GetChannelMediumType(uint8_t channelId);
uint8_t GetChannelSessionSupport(uint8_t channelId);
// The row's name; null for an ID above 15.
const char* GetInterfaceName(uint8_t channelId);
// kChannelInfoNone (nothing written) for an ID above 15; otherwise fills every non-null output and returns
// kChannelInfoRead.
uint32_t GetChannelMsgTrackingInfo(uint8_t channelId, uint8_t* entries, uint8_t* retries, uint32_t* timeoutMs);

uint8_t IsSystemChannel(uint8_t channelId);
uint8_t IsRS485Channel(uint8_t channelId);
uint8_t Is2ndLanChannel(uint8_t channelId);

// out[0] := the number of channels of that medium, out[1..] their channel numbers in table order.
// kChannelNumInfoOk, or kChannelNumInfoNoBuffer for a null out.
inline constexpr uint32_t kChannelNumInfoBytes = 17;
inline constexpr uint32_t kChannelNumInfoOk = 0;
inline constexpr uint32_t kChannelNumInfoNoBuffer = 5;
uint32_t GetChannelNumInfoByMediumType(uint8_t medium, uint8_t* out);

// The requester of a message, for audit records and logins: a name text in out[0..63] and, for LAN
// sessions, the peer address text in out[64..127]. kChannelUserIdOk when a text was written.
inline constexpr uint32_t kChannelUserIdBytes = 128;
inline constexpr uint32_t kChannelUserIdOk = 0;
inline constexpr uint32_t kChannelUserIdFailed = 1;
uint32_t GetChannelUserID(uint8_t handle, char* out);
