// The local IPC channel inside the library: the two operations of its channel-table row, the datagram's
// layout, and the turn that lets one request at a time in.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <cstdint>

#include "ipmistack/channel.h"
#include "ipmistack/ipc.h"
#include "ipmistack/records.h"

inline constexpr const char* kIpcSocketPath = "/tmp/IPMIIPCSock";
// The sender's address travels with the request in a heap block of this size (pChnP2).
inline constexpr uint32_t kIpcPeerAddressBytes = 110;
static_assert(sizeof(sockaddr_un) == kIpcPeerAddressBytes, "a local socket address is 110 bytes");

// IPMIIPCFrame, the datagram's header, the same in both directions; the data follows it (an answer: the
// completion code first). Datagrams are read and written as bytes; the struct fixes the layout.
struct IPMIIPCFrame {
  uint8_t u8Tag;     // the sender's, echoed in the answer; kIpcTagNoResponse asks for none
  uint8_t u8Length;  // the whole datagram: data length + 5; not examined in requests
  uint8_t u8Zero;    // 0; not examined in requests
  uint8_t u8NetFnLUN;
  uint8_t u8Cmd;
};
static_assert(sizeof(IPMIIPCFrame) == 5 && offsetof(IPMIIPCFrame, u8NetFnLUN) == 3, "the datagram's header");
inline constexpr uint32_t kIpcHeaderBytes = sizeof(IPMIIPCFrame);
inline constexpr uint32_t kIpcReadBytes = 255;  // longer datagrams are cut to this
inline constexpr uint32_t kIpcMaxDatagram = kIpcHeaderBytes + kIpmiMaxDataLen;
// A request with this tag is executed without an answer.
inline constexpr uint8_t kIpcTagNoResponse = 1;
inline constexpr uint32_t kIpcTagShift = 8;  // the tag's place in ChnP1

void IPMIIPCChannelReceiveMsg(uint8_t channelId);
uint32_t IPMIIPCChannelSendMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg);

// The channel's ID once started, kIpcNoChannel before.
inline constexpr uint8_t kIpcNoChannel = 0xFF;
uint8_t IPMIIPCChannelId();

// One turn of the listen task: the wait for the in-flight token (at most 3 s) and for a readable socket.
inline constexpr uint32_t kIpcTurnTicks = 300;
void IPMIIPCWaitTurn(bool& failing);
void IPMIIPCWaitReadable();

extern int32_t G_i32IPMIIPCSockFD;
