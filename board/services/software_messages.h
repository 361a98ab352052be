// The numbered software event messages the firmware has sent, as the board keeps them: a short history of
// their numbers, for whoever watches the board (the log shows each one as it arrives).
#pragma once

#include <cstdint>
#include <vector>

namespace board {

// The numbers of the most recent messages, oldest first.
std::vector<uint32_t> RecentSoftwareMessages();
void ForgetSoftwareMessages();

}  // namespace board
