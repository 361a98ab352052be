// The command firewall as its host sees it: the start function and the channel view of command support.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Loads the stored settings' header; a row of the host's start table, before any channel starts. 0.
IPMI_API uint8_t FirewallInit(void);

// A channel that starts registers its firewall service in memory of this size that it hands over and keeps.
// Channels a host drives itself (LAN) register theirs too. kFirewallRegistered, or kFirewallRefused for an ID
// above 15 or no usable memory.
inline constexpr uint32_t kFirewallRefused = 0;
inline constexpr uint32_t kFirewallRegistered = 1;
IPMI_API uint32_t FirewallQueryServiceMemSize(void);
IPMI_API uint32_t FirewallRegisterService(uint8_t channelId, void* memory);

// Narrows a support mask the caller has filled (16 bytes, one bit per command of the half, 1 = not supported)
// to what the channel offers. 0, or the completion code: CCh for a half above 1, C0h when the channel is busy,
// FFh for another failure.
IPMI_API uint32_t FirewallGetSupportedCmd(uint8_t channelId, uint8_t netFn, uint8_t half, uint8_t* out);
