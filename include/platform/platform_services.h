// Services of the rest of the firmware: readiness of the other processes, boot checkpoints and progress
// reports, commands run with a time limit, and the audit and application events the stack sends.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

IPMI_API int post_checkpoint(uint8_t stage, uint8_t code);
// Tells the platform that a part of the firmware reached a stage of its start; what stage and code mean is the
// platform's own.
IPMI_API int OEMProgressNotify(uint32_t stage, uint32_t code);
// Waits at most `seconds` for the named process to be ready; 0 when it is.
IPMI_API int procsync_poll_ready(const char* process, uint32_t seconds);
// Publishes the start-up stage the named process has reached; 0 on success.
IPMI_API int procsync_set_value(const char* process, uint32_t stage);
IPMI_API int proc_system_nonblocking(const char* command, uint32_t timeout);

// The audit record of one configuration request, byte-exact: requester name and address texts, then the
// request as lowercase hex text in three NUL-terminated parts (NetFn, command and data bytes 0-60; data
// bytes 61-123; data bytes 124-186).
inline constexpr uint32_t kSWE251TextBytes = 64;
inline constexpr uint32_t kSWE251HexParts = 3;
inline constexpr uint32_t kSWE251HexPartBytes = 128;
struct SWE251Record {
  char requesterName[kSWE251TextBytes];
  char requesterAddress[kSWE251TextBytes];
  char hex[kSWE251HexParts][kSWE251HexPartBytes];
};
static_assert(sizeof(SWE251Record) == 512, "the audit record is 512 bytes");
// Hands an audit record to the firmware's audit trail; 0 when taken.
IPMI_API int sw_msg251_dispatcher(const SWE251Record* record);
// Sends numbered software event message number to the rest of the firmware with its parameter block (length
// bytes, fixed by the number), or null with length 0 for a message without one; 0 when taken.
IPMI_API int sw_msg_dispatcher(uint32_t number, const void* parameter, uint32_t length);
// Raises an application event of the platform; what the four numbers mean is the platform's own. 0 when raised.
IPMI_API int eddc_appevt_send(uint32_t source, uint32_t kind, uint32_t event, uint32_t data);

// Validators of the DHCP timings a DCMI manager may set: initial timeout (seconds), server contact timeout
// (seconds) and server contact retry interval (seconds). Non-zero when the value is acceptable.
IPMI_API int isValidDHCPT1(uint32_t value);
IPMI_API int isValidDHCPT2(uint32_t value);
IPMI_API int isValidDHCPT3(uint32_t value);

// Sets the platform's own configuration back to its defaults; what bit 0 of option keeps is the platform's
// own. 0 when done.
IPMI_API int OEMConfigResetToDefault(uint8_t option);
