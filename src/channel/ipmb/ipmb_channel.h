// The IPMB channel inside the library: the operations of its channel-table rows, the callbacks of its
// buffered output, and one pass of its listen task, which the task repeats.
#pragma once

#include <cstdint>

#include "ipmistack/channel.h"
#include "ipmistack/ipmb.h"
#include "ipmistack/records.h"

// Results of the send operation besides the framework's and the buffered output's.
inline constexpr uint32_t kIpmbNotStarted = 12;

// Bit 1 of the RqSeqNo/RqLUN byte sends a message directly, bypassing the buffered output.
inline constexpr uint8_t kIpmbDirectSendBit = 0x02;
// The flags word of a direct send: the driver waits for the outcome.
inline constexpr uint16_t kIpmbDirectSendFlags = 0x8000;
inline constexpr uint32_t kIpmbDirectAttempts = 3;
inline constexpr uint32_t kIpmbDirectRetryTicks = 6;

// The buffered output: queued entries, each a u16 frame length (least significant byte first) and the frame.
inline constexpr uint8_t kIpmbOutputDepth = 12;
inline constexpr uint16_t kIpmbEntryBytes = 254;

void IPMBChannelReceiveMsg(uint8_t channelId);
uint32_t IPMBChannelSendMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg);
void IPMBChannelAsynchronousTransmitReport(uint8_t channelId, uint8_t failed);
void IPMBChannelTimerExpiry(uint8_t channelId, uint8_t kind);
uint32_t IPMBChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out);

// Session-less privilege of the channel's device: in[0] is set, out[0] the completion code (CCh without a
// device); the get also gives the privilege in out[1]. Both 0.
uint32_t OnIPMBSetSessLessChnlPrivilege(uint8_t channelId, const uint8_t* in, uint8_t* out);
uint32_t OnIPMBGetSessLessChnlPrivilege(uint8_t channelId, uint8_t* out);

uint32_t IPMBEncodeEntry(uint8_t channelId, uint8_t slot, IPMIMsg* msg, uint8_t* entry);
uint32_t IPMBTransmitEntry(uint8_t channelId, uint8_t* entry);
uint32_t CalcIPMBSelfMemSize();

// The IPMB device of a channel, kIpmbNoDevice for a channel that is not an IPMB row.
inline constexpr uint8_t kIpmbNoDevice = 0xFF;
uint8_t IPMBDeviceOfChannel(uint8_t channelId);
// The channel the listen task serves: the first IPMB channel that started, kIpmbNoDevice before.
uint8_t IPMBListenChannelId();
uint8_t IPMBServedDeviceCount();

// The listen task's poll. The interval is in ticks: 10, or 1 while a power-supply update runs.
inline constexpr uint32_t kIpmbListenTicks = 10;
inline constexpr uint32_t kIpmbUpdateListenTicks = 1;
inline constexpr uint32_t kIpmbAfterMessagesTicks = 1;
struct IPMBListenState {
  uint8_t* context;  // kHalI2CContextBytes, prepared for the HAL
  bool counting;     // the HAL counts waiting messages
  uint32_t interval;
};
using HalMessageCountFn = int (*)(uint8_t* context);
// One poll: raises the channel's receive bit when messages wait (or, without counting, always) and gives the
// ticks to sleep before the next.
uint32_t IPMBListenPass(IPMBListenState& state, HalMessageCountFn countMessages);
