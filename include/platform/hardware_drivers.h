// The driver library: device drivers reached through the device table, and its driver event callbacks.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"

// Hands the driver library an event-flag group whose bits it sets for driver callbacks; 0 on success.
IPMI_API int vrelEventHandlerRegister(LxEventFlags* group, uint16_t* eventId);
