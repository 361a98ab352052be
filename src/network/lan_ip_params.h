// The handler of the LAN configuration data-access codes for the IPv4, VLAN and IPv6 parameters. It is asked
// after the LAN channel's own operation; the records behind in and out are LANCfgAccessRequest and
// LANCfgAccessResponse.
#pragma once

#include <cstdint>

uint32_t LANIPConfigDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);
