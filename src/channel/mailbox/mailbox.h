// The mailbox channel inside the library: its frame, its channel operations and the list of requests that
// wait for their answer frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "ipmistack/mailbox.h"
#include "ipmistack/records.h"

// MBoxFrame, the mailbox message's header (little-endian); the data follows it (in an answer: completion
// code and data). Frames are read and written as bytes; the struct fixes the layout.
struct MBoxFrame {
  uint8_t u8Flags;       // not examined in requests; 0 in answers
  uint8_t u8NoResponse;  // request: 0 = answer wanted; 0 in answers
  uint16_t u16Length;    // L, the whole frame: data length + 10
  uint8_t u8Checksum;    // makes the byte sum of all L bytes 0
  uint8_t au8Unused[3];  // not examined in requests; 0 in answers
  uint8_t u8NetFnLUN;
  uint8_t u8Cmd;
};
static_assert(sizeof(MBoxFrame) == 10 && offsetof(MBoxFrame, u16Length) == 2 && offsetof(MBoxFrame, u8Checksum) == 4 &&
                  offsetof(MBoxFrame, u8NetFnLUN) == 8,
              "the mailbox frame's header");
inline constexpr uint16_t kMBoxOffsetNoResponse = offsetof(MBoxFrame, u8NoResponse);
inline constexpr uint16_t kMBoxOffsetLength = offsetof(MBoxFrame, u16Length);
inline constexpr uint16_t kMBoxOffsetChecksum = offsetof(MBoxFrame, u8Checksum);
inline constexpr uint16_t kMBoxOffsetNetFnLun = offsetof(MBoxFrame, u8NetFnLUN);
inline constexpr uint16_t kMBoxOffsetCmd = offsetof(MBoxFrame, u8Cmd);
inline constexpr uint16_t kMBoxHeaderBytes = sizeof(MBoxFrame);
inline constexpr uint16_t kMBoxMaxFrameBytes = 512;
inline constexpr uint32_t kMBoxReceiveBufferBytes = 4096;
// Reads shorter than this are refused before any frame is looked at.
inline constexpr uint32_t kMBoxMinReadBytes = 9;

// What the channel answers a frame whose checksum fails, a code of the mailbox's own; every other code it
// answers on its own is a common one of ipmistack/command.h.
inline constexpr uint8_t kMBoxCcChecksum = 0x7E;

// Results of the send operation.
inline constexpr uint32_t kMBoxSendOk = 0;
inline constexpr uint32_t kMBoxSendFailed = 1;
inline constexpr uint32_t kMBoxSendNotInitialized = 4;

// One request waiting for its answer, newest at the head of G_sMBoxListHead.
struct MBoxPendingRecord {
  uint8_t netFnLun;
  uint8_t sequence;  // the request counter's low byte, given to RqSeqNo/RqLUN
  uint8_t cmd;
  uint8_t noResponse;
  clock_t time;  // processor time at arrival
  MBoxPendingRecord* next;
  MBoxPendingRecord* previous;
};
static_assert(sizeof(void*) != 4 || sizeof(MBoxPendingRecord) == 16, "a pending record is 16 bytes on the target");
// Records not answered expire after this much processor time of the whole process.
inline constexpr clock_t kMBoxRecordLifetime = 1000000;

extern MBoxPendingRecord* G_sMBoxListHead;

void MBoxChannelReceiveMsg(uint8_t channelId);
uint32_t MBoxChannelSendMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg);
uint32_t _MBoxChannelSendMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg, uint32_t lockHeld);

uint8_t MBoxCalcChecksum(const uint8_t* data, uint16_t length);
// Logs the frame in hex; the data of a message that carries a secret is shown as zeros.
void MboxChannelDumpPayload(const uint8_t* frame, uint16_t length, uint32_t driverSeq);
// The dump's text: at most 2047 characters.
std::string MboxChannelDumpText(const uint8_t* frame, uint16_t length, uint32_t driverSeq);

// The pending list; the caller holds "MBox_Mutex".
MBoxPendingRecord* MBoxPendingAdd(uint8_t netFnLun, uint8_t sequence, uint8_t cmd, uint8_t noResponse);
void MBoxPendingRemove(MBoxPendingRecord* record);
// Walks from the oldest record: the first whose sequence and command match is returned; expired records
// passed on the way are freed. Null when none matches.
MBoxPendingRecord* MBoxPendingMatch(uint8_t sequence, uint8_t cmd, clock_t now);
uint32_t MBoxPendingCount();
