// The board's platform HAL: a hardware start with nothing to bring up, and a platform-identity test that
// answers no, since the reference board is no particular product.
#include "platform/platform_hal.h"

int HWInit(void) { return 0; }

int hal_is_iana(uint32_t /*selector*/) { return 0; }
