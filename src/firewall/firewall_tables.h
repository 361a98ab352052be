// The firewall's constant tables: which commands and sub-functions an administrator may switch off, and which
// sub-functions each command supports.
#pragma once

#include <cstdint>
#include <span>

// Configurable commands, keys NetFn << 8 | command in ascending order; a command's position is its index in
// every command map.
inline constexpr uint16_t G_u16OEMFirewallConfigurableCmdTableSize = 183;
extern const std::span<const uint16_t> G_asOEMFirewallCfgCmdTable;

// A command whose sub-functions may be switched off, with the mask of those that may (bit n = sub-function n).
// A row's position is the index of the command's enable mask in memory and in the stored record.
struct FirewallCfgSubFnRow {
  uint16_t key;
  uint32_t configurable;
};
inline constexpr uint16_t G_u16OEMFirewallConfigurableSubFnTableSize = 18;
extern const std::span<const FirewallCfgSubFnRow> G_asOEMFirewallCfgSubFnTable;
// Sub-functions 32-63: no command has configurable ones.
extern const std::span<const FirewallCfgSubFnRow> G_asOEMFirewallCfgSubFnTable2;

// Sub-function support of a command: bit set = sub-function not supported.
struct FirewallSubFnSupportRow {
  uint16_t key;
  uint32_t unsupported;
};
// The OEM table of a pair is searched first; the standard one ascends by key.
struct FirewallSubFnSupportPair {
  std::span<const FirewallSubFnSupportRow> standard;
  std::span<const FirewallSubFnSupportRow> oem;
};
inline constexpr uint8_t kSubFnPairLow = 0;   // sub-functions 0-31
inline constexpr uint8_t kSubFnPairHigh = 1;  // sub-functions 32-63
extern const FirewallSubFnSupportPair G_sSubFnSupportTable;
extern const FirewallSubFnSupportPair G_sSubFnSupportTable2;

inline constexpr uint8_t G_u8FirewallSettingVersion = 34;
