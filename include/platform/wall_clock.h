// The wall clock the firmware reads and sets. The host decides what clock that is (a board keeps its own,
// as an offset from the machine's).
#pragma once

#include <ctime>

#include "ipmistack/api.h"

// 0 on success, -1 on failure.
IPMI_API int platform_wall_clock_get(struct timespec* now);
IPMI_API int platform_wall_clock_set(const struct timespec* to);
