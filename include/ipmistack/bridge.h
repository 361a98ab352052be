// The bridge as its host sees it: the lock of the controller's own response handlers, created by a row of the
// host's initialization table.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Creates "RespSem"; kInitRowOk, or kInitRowFailed after an initialization error report.
IPMI_API uint8_t CreateResponseSemaphore(void);
