// What the session service's own files share and nobody else calls.
#pragma once

#include "session/session_table.h"

// Registers the session data-access handler for class 100h; the first call only.
void RegisterSessionDataAccessOnce();
// Starts the table's idle-reclaim thread (detached); false when it cannot be started.
bool StartIdleReclaim(SessionTable& table);
// One reclaim pass over the table (the caller holds its semaphore): closes every active session idle for
// more than G_u32SessionIdleReclaimTime, measured on the monotonic clock.
void ReclaimIdleSessions(SessionTable& table, uint32_t nowSeconds);
