// The platform's hardware abstraction: its hardware start and the platform-identity test.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// The selector the firmware passes to the platform-identity test.
inline constexpr uint32_t kHalPlatformIdentitySelector = 0x0C;

IPMI_API int HWInit(void);
// Non-zero when the platform is the one the selector names.
IPMI_API int hal_is_iana(uint32_t selector);
