// The network layer as a host sees it: the LAN device numbering of the channel table, the NIC count, and the
// load of the map that ties each LAN device to its network interface, listen mode and RMCP port.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// The number of LAN devices: channel-table rows whose send operation is the host's LANChannelSendMsg.
IPMI_API uint32_t LANGetChannelInstNum(void);
// The LAN device index of a channel, FFh for a channel that is not a LAN channel.
IPMI_API uint8_t ChannelIDToDevID(uint8_t channelId);
// The channel ID of a LAN device, FFh for an index that is not below the device count.
IPMI_API uint8_t DevIDToChannelID(uint8_t devId);
// The number of network interfaces of the board's device table.
IPMI_API uint8_t LANGetNICInstNum(void);

// Reads "/etc/sysconfig/network_config/ipmi_porluxif_map.ini" over the built-in map; always 0.
IPMI_API uint32_t PORLUXAbsIf_load_netconfig(void);
// Run-time changes of the map are not written back; 0.
IPMI_API uint32_t PORLUXAbsIf_save_netconfig(void);

// Registers the OEM LAN parameters in the LAN configuration chain; 0.
IPMI_API uint8_t OEMLANInit(void);
