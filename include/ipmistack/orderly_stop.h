// What a host calls of the orderly stop: the Cold Reset hook registrar, the controller shut-down entry and
// the timer function that ends the firmware without the stop's preparation.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Told the requester's channel handle when a Cold Reset request is accepted.
using ColdResetHookFn = void (*)(uint8_t channelHandle);

// Stores the hook and offers the framework function "system_prepare_stop_event" to the firmware's other
// processes. The one place that function is registered.
IPMI_API void ColdResetHookFuncRegister(ColdResetHookFn fn);
// Stops the firmware in order and then resets the controller after a 10 s grace for the host's power-off.
IPMI_API void OnControllerShutDown(void);
// Usable as a timer expiry function: cuts every channel off and raises the final step at once, without the
// stop table; with no stop under way the final step restarts the controller.
IPMI_API void SysStopTimerFunc(uintptr_t input);
