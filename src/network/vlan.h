// Naming of the 802.1Q VLAN interfaces the network layer makes.
#pragma once

#include <cstdint>
#include <string>

// "%s.%d" of the interface and the VLAN ID, cut to the 15 characters an interface name may have.
std::string VLANInterfaceName(const char* ifName, uint16_t vlanId);
