// The software messages the board was sent, for the board's own tests.
#pragma once

#include <cstdint>
#include <vector>

// The IDs sent since the last call (at most the 64 most recent), oldest first.
std::vector<uint32_t> BoardTakeSoftwareMessages();
