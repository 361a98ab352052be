// The mailbox system interface as the host sees it: its start function and its listen task.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// A row of the post-initialization table: 1 when the channel's mutex or receive buffer cannot be had, else 0
// (also when the device cannot be opened: the channel then stays silent).
IPMI_API uint8_t MBoxChannelInit(void);
IPMI_API void MBoxListenTask(uintptr_t input) __attribute__((noreturn));
