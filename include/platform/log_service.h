// The host's logging service: category-masked texts and raw message traces. A category is shown only when
// the service has it switched on.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

IPMI_API void rz_log(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The host's debug text log, category-masked like rz_log.
IPMI_API void log_tlog(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
IPMI_API void rz_warn(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Records length bytes on a trace channel; trc_pop_hex notes that the oldest record left the traced queue.
IPMI_API void trc_log_bin(uint32_t channel, const void* data, uint32_t length);
IPMI_API void trc_pop_hex(uint32_t channel);
