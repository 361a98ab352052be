// One request on the board's host KCS interface and its answer, for the targets that need to put the
// firmware's settings back (the serial line's mode and mux) while they fuzz another way in.
#pragma once

#include <optional>

#include "support/firmware.h"

// The completion code and data of the answer, or nothing when none came.
std::optional<Bytes> KcsRequest(uint8_t netFn, uint8_t cmd, const Bytes& data);
