// What the LAN configuration command files share: the channel a request names, the mapping of a data-access
// result, the platform tests the value rules ask, and the value rules of each parameter group.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ipmistack/records.h"
#include "network/lan_cfg_access.h"

inline constexpr uint8_t kLanCfgRevisionOnlyBit = 0x80;
inline constexpr uint8_t kLanCfgHighNibble = 0xF0;
inline constexpr uint8_t kLanCfgLowNibble = 0x0F;
inline constexpr uint8_t kLanCfgAddressFormatIPv4 = 0x00;
inline constexpr uint8_t kLanCfgAddressFormatIPv6 = 0x10;
inline constexpr uint8_t kLanCfgParamIPv6Traffic = 27;

// The channel a request names: 0Eh is the one it came in on; any other number must exist.
std::optional<uint8_t> LanCfgResolveChannel(const IPMIMsg& request, uint8_t number);
// Resolves and checks a LAN channel; refusedBits are the bits of the number byte that must be clear.
std::optional<uint8_t> LanCfgResolveLanChannel(const IPMIMsg& request, uint8_t numberByte, uint8_t refusedBits);
// The completion code of a data-access call; notHandled when no handler took it.
uint8_t LanCfgMapResult(uint32_t result, const LANCfgAccessResponse& response, uint8_t notHandled);

bool LanCfgIsIdentityPlatform();
bool LanCfgIsDcmiOnly();
bool LanCfgIsManagementPort(uint8_t channelId);

// A value rule of Set LAN Configuration Parameters: checks the parameter data and fills the record's data.
struct LanCfgSetContext {
  uint8_t channelId;
  std::span<const uint8_t> data;  // the parameter data
};
using LanCfgSetRule = uint8_t (*)(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
// Takes the data as it stands.
uint8_t LanCfgCopyAll(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);

// IPv4, authentication and ARP (lan_config_ipv4_rules.cpp).
uint8_t LanCfgSetInProgress(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgAuthTypeSupport(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgAuthTypeEnables(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgAddressSource(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgIPv4Header(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgArpControl(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);

// Alert destinations (lan_config_alert_rules.cpp).
uint8_t LanCfgDestinationCount(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgDestinationType(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgDestinationAddress(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);

// VLAN and cipher suites (lan_config_vlan_cipher_rules.cpp).
uint8_t LanCfgVlanId(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgVlanPriority(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgCipherSuiteSupport(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgCipherSuiteEntries(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgCipherPrivileges(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);

// IPv6 (lan_config_ipv6.cpp).
uint8_t LanCfgIPv6Traffic(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
uint8_t LanCfgStaticIPv6Address(const LanCfgSetContext& ctx, LANCfgAccessRequest& out);
