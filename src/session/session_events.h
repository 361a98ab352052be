// Session events: timer callbacks of the session service hand their work to one task through numbered event
// flags, because they run on the timer thread and may not wait for a session table's semaphore.
#pragma once

#include <cstdint>

#include "ipmistack/lan_session.h"  // CreateSessEventAndSemaphore, SessEventHandlerTask, CancelSessEvent

inline constexpr uint32_t kSessEventCount = 64;
inline constexpr uint32_t kSessEventGroupBits = 32;
inline constexpr uint32_t kSessEventGroups = kSessEventCount / kSessEventGroupBits;
inline constexpr int32_t kSessEventNone = -1;

// A callback; it is called on the session-event task, with the table's semaphore held, with its own number.
// It must not register or cancel events.
using SessEventCallback = void (*)(uint32_t eventNumber);

// Stores *callback in the first free entry: its event number 0-63, or kSessEventNone when none is free.
int32_t RegisterSessEvent(const SessEventCallback* callback);
// Sets the number's flag; may be called from any thread, timer callbacks included.
inline constexpr uint32_t kSessEventSet = 0;
inline constexpr uint32_t kSessEventNotSet = 1;
uint32_t SetSessTaskEvent(uint32_t eventNumber);
