// The numbered software event messages the firmware has sent, as the board keeps them: a short history of
// their numbers, for whoever watches the board (the log shows each one as it arrives).
#pragma once

#include <cstdint>
#include <vector>

namespace board {

// The numbers of the most recent messages, oldest first.
std::vector<uint32_t> RecentSoftwareMessages();
void ForgetSoftwareMessages();
// The recent numbers, forgotten as they are taken.
std::vector<uint32_t> TakeSoftwareMessages();

}  // namespace board
