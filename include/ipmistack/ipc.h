// The local IPC channel as its host sees it: other processes of the firmware send requests as datagrams to
// the socket "/tmp/IPMIIPCSock" and get the answer back on it. Its memory-size row, start function, listen
// task and the socket calls beneath it.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "ipmistack/api.h"

IPMI_API uint32_t CalacIPMIIPCMemSize(uint8_t memoryId);
// A row of the host's initialization table (hence its result type): kInitRowOk, or kInitRowFailed when the channel
// cannot serve.
IPMI_API uint8_t IPMIIPCChannelInit(void);
IPMI_API void IPMIIPCTask(uintptr_t input) __attribute__((noreturn));

// The socket: created and bound at start; one datagram of at most 255 bytes read at a time, with the sender's
// address (at most 110 bytes); an answer sent back to such an address. kRawOk, or kRawFailure.
IPMI_API uint32_t RawIPMIIPCInit(void);
IPMI_API uint32_t RawIPMIIPCRead(sockaddr* peer, uint16_t* length, uint8_t* buffer);
IPMI_API uint32_t RawIPMIIPCWrite(sockaddr* peer, uint32_t length, uint8_t* buffer);
