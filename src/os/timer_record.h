// The tick hand-over between the tick loop and the timer thread.
#pragma once

#include <cstdint>

// Adds ticks for the timer thread to take (the tick loop, under G_sThreadTickLock).
void LxTicksProduce(uint32_t ticks);
