// What a host takes of the library's sensor side: the platform security violation sensor, a sensor kept inside
// the BMC that the host's sensor table points at.
#pragma once

#include "ipmistack/api.h"
#include "platform/device_table.h"

IPMI_API const OnChipSensorAPI G_sONCHIP_PlatformSecurity_IOSAPI;
