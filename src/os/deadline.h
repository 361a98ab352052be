// Finite waits of the layer end at a deadline on the monotonic clock, so that setting the wall clock (Set
// SEL Time, a time server) neither stretches nor cuts them short.
#pragma once

#include <chrono>
#include <cstdint>

#include "ipmistack/os.h"

using LxClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kLxTick{10};

inline LxClock::time_point LxDeadlineAfter(uint32_t ticks) { return LxClock::now() + ticks * kLxTick; }
