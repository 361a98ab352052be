// The event decode library: turns a sensor's raw reading into its value by the conversion factors of the
// sensor's SDR (the first 64 bytes of a full or compact sensor record).
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// 1 when scaled: value the whole units, fraction the hundredths of a unit left over (same sign). Any other
// result: the record cannot convert the reading.
IPMI_API int QUPAScaleSensorValue(uint8_t raw, const uint8_t* sdr, int32_t* value, int32_t* fraction);
