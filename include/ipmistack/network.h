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

// Links the LAN channels to the power manager, which then ends a LAN set-in-progress at power off and hard
// reset. Called once by the host when its LAN channels start.
IPMI_API void LANChannelRegisterPowerCBFunc(void);
// Registers the OEM LAN parameters in the LAN configuration chain; 0.
IPMI_API uint8_t OEMLANInit(void);
// The LAN IP configuration's start: records, staging buffers, loading every device, the delayed apply and
// the data-access handler of the LAN parameters. 0, or 1 on any failure. A host initialization row.
IPMI_API uint32_t LANIPConfigInit(void);
// The network start: run-time NIC records, the network layer, the gratuitous ARP events and timers. 0 or 1.
// A host initialization row, after LANIPConfigInit.
IPMI_API uint32_t NetworkInit(void);
// The memory-size row of the network start.
IPMI_API uint32_t CalcNetworkMemFunc(uint8_t memoryId);
// For the host: DHCP switches of a LAN device (addresses host order: address, mask, gateway) and its host name.
IPMI_API uint32_t DHCPSwitchToDHCP(uint8_t devId);
IPMI_API uint32_t DHCPSwitchToStaticIP(uint8_t devId, const uint32_t values[3]);
IPMI_API uint32_t DHCPSetHostName(uint8_t devId, const char* name);
// The factory MAC of a NIC from the host's factory data: 0 with the 6 bytes, 1 when there is none.
IPMI_API uint32_t GetDefaultMAC(uint8_t nicIndex, uint8_t* mac);
