// The command firewall: per channel, which configurable commands and sub-functions are enabled. Every channel
// that starts registers a service in memory it hands over; the settings of all channels live in one stored
// record. The dispatcher filters every request through it, and handlers ask it before a configurable
// sub-function.
#pragma once

#include <cstdint>

#include "ipmistack/firewall.h"
#include "ipmistack/records.h"

inline constexpr uint8_t kFirewallHalfLow = 0;      // commands 00h-7Fh
inline constexpr uint8_t kFirewallHalfHigh = 1;     // commands 80h-FFh
inline constexpr uint32_t kFirewallMaskBytes = 16;  // one bit per command of a half
inline constexpr uint8_t kFirewallSubFnLimit = 64;

// The firewall's results. Each function keeps the numbers its callers have always read, so the meaning of 0
// and 1 differs between the groups below; compare with the names, never with a bare number.
// FirewallMessageFilter:
inline constexpr uint32_t kFirewallPass = 0;
inline constexpr uint32_t kFirewallBlocked = 1;
// FirewallGetCmdEnable, FirewallGetSubFnEnable:
inline constexpr uint32_t kFirewallDisabled = 0;
inline constexpr uint32_t kFirewallEnabled = 1;
// ResetFirewallSettingToDefault:
inline constexpr uint32_t kFirewallResetOk = 0;
inline constexpr uint32_t kFirewallResetWriteFailed = 1;
// The reads and writes of the settings (FirewallGet/SetCmdEnables, FirewallGet/SetSubFnEnables):
inline constexpr uint32_t kFirewallAccessFailed = 0;
inline constexpr uint32_t kFirewallAccessOk = 1;
// The support and configurable mask look-ups:
inline constexpr uint32_t kFirewallNotFound = 0;
inline constexpr uint32_t kFirewallFound = 1;

// Start: the stored record's registration (a row of the persistent-storage table) and the memory a channel
// hands over for its service.
uint8_t RegisterFirewallSettingPSID(void);
// FirewallQueryServiceMemSize and FirewallRegisterService are the host's too (ipmistack/firewall.h).
void FirewallUnregisterService(uint8_t channelId);

// kFirewallPass, or kFirewallBlocked when already answered with D4h on the request's channel.
uint32_t FirewallMessageFilter(IPMIMsg* msg);
// kFirewallEnabled or kFirewallDisabled.
uint32_t FirewallGetCmdEnable(uint8_t channelId, uint16_t key);
uint32_t FirewallGetSubFnEnable(uint8_t channelId, uint16_t key, uint8_t subFn);
// kFirewallResetOk, or kFirewallResetWriteFailed at the first failed write.
uint32_t ResetFirewallSettingToDefault(void);

// Reading and changing the settings: bits[16] hold one bit per command of the half (bit c % 8 of byte c / 8
// for command c of the half, 1 = enabled). kFirewallAccessOk or kFirewallAccessFailed.
uint32_t FirewallGetCmdEnables(uint8_t channelId, uint8_t netFn, uint8_t half, uint8_t* out);
uint32_t FirewallSetCmdEnables(uint8_t channelId, uint8_t netFn, uint8_t half, const uint8_t* bits);
// Sub-function masks, least significant byte first: 4 bytes, 8 when wide (sub-functions 32-63 follow).
uint32_t FirewallGetSubFnEnables(uint8_t channelId, uint8_t netFn, uint8_t cmd, uint8_t wide, uint8_t* out);
uint32_t FirewallSetSubFnEnables(uint8_t channelId, uint8_t netFn, uint8_t cmd, uint8_t wide, const uint8_t* bits);

// What the controller supports and what may be configured (support masks: 1 = not supported).
void FirewallGetSupportNetFn(uint32_t* out);
void FirewallGetSupportCmd(uint8_t netFn, uint8_t half, uint8_t* out);
// pair kSubFnPairLow or kSubFnPairHigh; kFirewallFound, or kFirewallNotFound (out 0).
uint32_t FirewallGetSupportSubFn(uint8_t netFn, uint8_t cmd, uint8_t pair, uint32_t* out);
void FirewallGetConfigurableCmd(uint8_t netFn, uint8_t half, uint8_t* out);
// The configurable mask of the command in the given configurable table (0 for the low, 1 for the high
// sub-functions); kFirewallFound, or kFirewallNotFound (out 0).
uint32_t FirewallGetConfigurableSubFn(uint8_t netFn, uint8_t cmd, uint8_t table, uint32_t* out);

// 1 when the environment named the management-module family at start.
extern uint8_t G_u8Cmm_Varrix;

// The configurable view of a channel (1 = configurable): commands that only make sense on the host interface
// are not configurable elsewhere.
void FirewallGetChannelConfigurableCmd(uint8_t channelId, uint8_t netFn, uint8_t half, uint8_t* out);
