// System time: local time as seconds since 1970.
#pragma once

#include <cstdint>

// 0 on success, 1 when the local time cannot be had.
uint32_t SysTimerGetTime(uint32_t* seconds);
