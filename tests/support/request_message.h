// A request as a test hands it to the stack: from a requester at 81h, LUN 0, sequence 1, to the controller at
// 20h.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ipmistack/records.h"

// Where it came from (handle, privilege) is left to the caller.
IPMIMsg RequestMessage(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data);
// The same, come in through the channel handle at the privilege given.
IPMIMsg RequestFrom(uint8_t handle, uint8_t privilege, uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data);
