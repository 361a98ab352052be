// The rows every test program's own channel table shares: an undefined channel, and the row that ends the table.
#pragma once

#include "channel/channel_info.h"

// clang-format off
inline constexpr ChannelInfo kUndefinedChannel{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
inline constexpr ChannelInfo kChannelTableEnd{"", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
// clang-format on
