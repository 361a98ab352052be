// Services of the rest of the firmware: readiness of the other processes, boot checkpoints and commands run
// with a time limit.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

IPMI_API int post_checkpoint(uint8_t stage, uint8_t code);
// Tells the platform that a part of the firmware reached a stage of its start; what stage and code mean is the
// platform's own.
IPMI_API int OEMProgressNotify(uint32_t stage, uint32_t code);
// Waits at most `seconds` for the named process to be ready; 0 when it is.
IPMI_API int procsync_poll_ready(const char* process, uint32_t seconds);
IPMI_API int proc_system_nonblocking(const char* command, uint32_t timeout);
