// Records shared by the library and its host: the IPMI message carried on every queue, and the rows of the
// host's start-up tables.
#pragma once

#include <cstdint>

#include "ipmistack/os.h"

inline constexpr uint32_t kIpmiMsgDataBytes = 248;
inline constexpr uint32_t kIpmiMaxDataLen = 245;  // never exceeded on any road

// The IPMI message record. NetFn/LUN and sequence/LUN bytes are packed as value << 2 | LUN.
struct IPMIMsg {
  uint8_t SrcChn;    // ChannelHandle of the source: channel ID << 4 | session slot; FFh = the BMC itself
  uint8_t Priv;      // request privilege: 0 none, 1 callback, 2 user, 3 operator, 4 administrator
  uint8_t RsA;       // responder slave address
  uint8_t NetFnLUN;  // NetFn in bits 7:2 (odd = response), RsLUN in bits 1:0
  uint8_t RqA;       // requester slave address or software ID
  uint8_t RqSeqLUN;  // requester sequence number in bits 7:2, RqLUN in bits 1:0
  uint8_t CmdId;
  uint8_t CmdDataLen;
  uint8_t CmdData[kIpmiMsgDataBytes];  // a response carries its completion code in byte 0
  uint32_t ChnP1;                      // channel-private word
  void* pChnP2;                        // channel-private pointer
};
static_assert(sizeof(void*) != 4 || sizeof(IPMIMsg) == 264, "IPMIMsg is 264 bytes on the 32-bit target");

// One row of the host's task table.
struct TaskCreateEntry {
  char name[8];  // need not be terminated
  LxThreadEntry entry;
  uintptr_t input;
  uint32_t stackSize;
  uint8_t priority;
  uint8_t preemptThreshold;
  uint32_t timeSlice;
  uint8_t autoStart;  // 1: start when the start gate opens; anything else: start suspended
};
static_assert(sizeof(void*) != 4 || sizeof(TaskCreateEntry) == 32, "a task row is 32 bytes on the target");

// One row of the host's pre- and post-initialization tables; a null function ends a table. A row's function
// answers kInitRowOk, or anything else when the start cannot go on.
inline constexpr uint8_t kInitRowOk = 0;
inline constexpr uint8_t kInitRowFailed = 1;
struct SysInitFunctionEntry {
  const char* name;
  uint8_t checkpointBefore;
  uint8_t checkpointAfter;
  uint8_t (*function)();
};

// One row of the memory-size table: called with its row index as the module's memory ID.
using MemorySizeFunction = uint32_t (*)(uint8_t memoryId);
