// The OEM enterprise numbers the controller answers to, each its own setting: the firewall's, the OEM command
// set's (also accepted on LUNs other than 0), the management module's, the terminal SYS request's and the event
// auxiliary test answer's. 32473 is reserved for examples.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFirewallOemEnterpriseNumber = 32473;
inline constexpr uint32_t kOemCommandSetEnterpriseNumber = 32473;
inline constexpr uint32_t kManagementModuleEnterpriseNumber = 32473;
inline constexpr uint32_t kTerminalSysEnterpriseNumber = 32473;
inline constexpr uint32_t kEventAuxTestEnterpriseNumber = 32473;  // the test answer of event auxiliary data
