// What a host calls of Serial over LAN: the start function and the event task body, the hooks around
// activation, the console data and the serial-side switching, and the host's own mux request.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Entry input of the SOL event task's row in the host's task table; any other input ends the task at once.
inline constexpr uint32_t kSOLTaskEntryInput = 70;

// Starts the SOL module (configuration, state, packet engine, mux registration, driver, power callback and
// payload handler); 0. The SOL semaphore and event flags are the task's.
IPMI_API uint8_t SOLCreate(void);
IPMI_API void SOLEventHandlerTask(uintptr_t input);

// Called after every activation attempt and after every deactivation.
using SOLHookFunc = void (*)(void);
IPMI_API void SOLActivateRegisterHookFunction(SOLHookFunc hook);
IPMI_API void SOLDeactivateRegisterHookFunction(SOLHookFunc hook);

// May rewrite characters in place and change the count: at most 50 for console packets (inbound), at most
// 255 for packets to the console (outbound).
using SOLModifyDataHookFunc = void (*)(uint8_t* count, uint8_t* data, uint32_t reserved);
IPMI_API void SOLModifyInboundRegisterHookFunction(SOLModifyDataHookFunc hook);
IPMI_API void SOLModifyOutboundRegisterHookFunction(SOLModifyDataHookFunc hook);

// Serial-side hooks of a SOL port with a UART of its own: 0 asked for the current position on entry, 1 told
// after the mux went to SOL, 2 told before it is moved back, 3 told after. Other indexes are ignored.
using SOLMuxPositionHook = uint8_t (*)(uint8_t position);
using SOLMuxNotifyHook = void (*)(uint8_t position);
inline constexpr uint8_t kSOLHookCurrentPosition = 0;
inline constexpr uint8_t kSOLHookEntered = 1;
inline constexpr uint8_t kSOLHookLeaving = 2;
inline constexpr uint8_t kSOLHookLeft = 3;
IPMI_API void RegisterSOLCallBackFunction(uint8_t index, uintptr_t function);

// The host's mux request on the SOL port.
struct SOLSetSerMuxRequest {
  uint8_t reserved;
  uint8_t operation;  // 0 switch unless blocked, 1 switch, 2 block, 3 unblock, 4 report
  uint8_t position;
};
struct SOLSetSerMuxResponse {
  uint8_t completionCode;
  uint8_t muxFlags;
  uint8_t currentPosition;
  uint8_t status;
};
IPMI_API uint32_t SOLCmdSetSerMux(const SOLSetSerMuxRequest* request, SOLSetSerMuxResponse* response);

// The mapping of payload instance 1 is fixed: -1 instance not 1, -2 identifier not 0 (and otherwise), -3 SOL
// active, -4 busy.
IPMI_API int32_t SOLSetIdentifier(uint8_t instance, uint8_t identifier);
// The CLI state is never entered here; SOLOutCLI programs the serial side as for SOL without changing state.
IPMI_API uint8_t SOLIntoCLI(uint8_t identifier);
IPMI_API uint8_t SOLOutCLI(uint8_t identifier);
// Releases the outstanding packet when sequence and count name it.
IPMI_API void SOLOutboundFree(uint8_t identifier, uint8_t sequence, uint8_t count);
