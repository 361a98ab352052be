// The binary trace of IPMI messages: one record per request or response, handed to the host's trace log.
// Messages that carry a secret are recorded with their data blanked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/records.h"

inline constexpr uint8_t kTraceKindRequest = 1;
inline constexpr uint8_t kTraceKindResponse = 2;

// Trace channels of the host's log: the mailbox has its own.
inline constexpr uint32_t kTraceChannelMailbox = 15;
inline constexpr uint32_t kTraceChannelChannels = 12;

// The mailbox is the one channel whose record also carries the driver's sequence.
inline constexpr uint8_t kMailboxChannelHandle = 0x40;

// Record layout: kind, peer handle, [mailbox tag], NetFn (6-bit value), command, data.
inline constexpr size_t kTraceOffsetKind = 0;
inline constexpr size_t kTraceOffsetHandle = 1;
inline constexpr size_t kTraceOffsetMailboxTag = 2;
inline constexpr size_t kTraceMailboxTagBytes = 4;  // 2Ch, ChnP1 bits 15:8, ChnP1 bits 7:0, 2Ch
inline constexpr uint8_t kTraceMailboxTagMark = 0x2C;
inline constexpr size_t kTraceHeaderBytes = 4;  // kind, handle, NetFn, command
inline constexpr size_t kTraceRecordMaxBytes = kTraceHeaderBytes + kTraceMailboxTagBytes + kIpmiMsgDataBytes;

struct IPMITraceRecord {
  uint8_t bytes[kTraceRecordMaxBytes];
  uint32_t length;
};
static_assert(kTraceOffsetHandle + 1 == kTraceOffsetMailboxTag, "the mailbox tag follows the handle");
static_assert(kTraceRecordMaxBytes == 256, "a record of the longest mailbox message is 256 bytes");
static_assert(sizeof(IPMITraceRecord::bytes) == kTraceRecordMaxBytes);

// The trace channel of messages exchanged with that peer handle.
constexpr uint32_t TraceChannelOf(uint8_t handle) {
  return handle == kMailboxChannelHandle ? kTraceChannelMailbox : kTraceChannelChannels;
}

// Messages of these peers are never recorded.
bool IsTraceExcludedHandle(uint8_t handle);
// Nor are records of these commands (netFn the 6-bit value the record shows): they carry credentials.
bool IsTraceExcludedCommand(uint8_t netFn, uint8_t cmd);

// Lays out the record of msg as exchanged with handle; netFn is the 6-bit value the record shows.
void BuildIpmiTraceRecord(uint8_t kind, uint8_t handle, uint8_t netFn, const IPMIMsg& msg, IPMITraceRecord& out);

// Builds the record and gives it to trc_log_bin on traceChannel, unless the handle or command is excluded.
void TraceIpmiMessage(uint32_t traceChannel, uint8_t kind, uint8_t handle, uint8_t netFn, const IPMIMsg& msg);
