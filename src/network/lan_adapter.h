// The adapter between the LAN IP configuration and the Linux network stack: the network start (interface
// names, control socket, per-NIC blocks, route table, ICMP echo switches), filling each device's record from
// the network manager, and the interface, route, ARP, IPv4 header, VLAN and DHCP operations the LAN
// configuration calls. A NIC index is a LAN device index; at most kNICNameCount NICs.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "ipmistack/api.h"
#include "network/lan_ip_config.h"

inline constexpr uint32_t kNICBlockBytes = 1328;
inline constexpr uint32_t kSocketInfoBytes = 12;
inline constexpr uint32_t kNetMemoryTooMany = 0xFFFFFFFFu;

// One NIC's run-time block. Address and gateway are read by other tasks while the commit event moves them.
struct NICInfoTableEntry {
  std::atomic<uint32_t> ipv4Address;  // host order
  uint32_t subnetMask;                // host order
  std::atomic<uint32_t> gateway;      // host order
  uint8_t mac[kLANMACBytes];
  uint8_t gatewayMAC[kLANMACBytes];
  uint8_t valid;
  uint8_t addressSource;
  uint8_t ttl;
  uint8_t headerFlags;
  uint8_t precedence;
  uint8_t reserved[1291];
  uint32_t linkUpEvent;
  uint32_t linkDownEvent;
};
static_assert(sizeof(NICInfoTableEntry) == kNICBlockBytes);

// DHCP state of a NIC.
inline constexpr uint8_t kDHCPStopped = 1;
inline constexpr uint8_t kDHCPRunning = 2;
inline constexpr uint32_t kBuiltInVLANId = 2;

// The kernel's routes as last read.
inline constexpr uint32_t kRouteEntries = 10;
inline constexpr uint32_t kRouteIfNameBytes = 16;
struct RouteEntry {
  char ifName[kRouteIfNameBytes];
  uint32_t destination;  // network order
  uint32_t gateway;
  uint32_t mask;
  uint32_t flags;
};
struct RouteTable {
  uint32_t count;
  RouteEntry routes[kRouteEntries];
};
static_assert(sizeof(RouteEntry) == 32 && sizeof(RouteTable) == 324);

// Option flag of NetProtocolInit: answer ICMP echo requests.
inline constexpr uint32_t kNetOptionICMPEcho = 0x04;

// Results of the adapter's operations (the interface, ARP, IPv4 header, VLAN and DHCP calls below).
inline constexpr uint32_t kNetOk = 0;
inline constexpr uint32_t kNetFailure = 1;
// The address checks answer the other way round: 1 is a valid address.
inline constexpr uint32_t kNetAddressInvalid = 0;
inline constexpr uint32_t kNetAddressValid = 1;

// Start-up and memory planning.
IPMI_API uint32_t QueryNetProtStackMemSize(uint32_t ignored);
IPMI_API uint32_t QuerySocketInfoMemSize(void);
IPMI_API void NetShiftMemPtr(uint32_t ignored, uintptr_t* address);
uint32_t NetProtocolInit(uint32_t options, void* nicBlocks);
uint32_t NetGetNICName(void);
uint32_t PORLUX_LANCfgInit(void);
IPMI_API uint32_t LANCfgInit(void);
uint32_t LANCfgAssign(uint8_t nic, const LANIPCfgInfo* info);
void NetUpdateNICName(uint8_t nic, const char* name);
uint32_t PORLUX_UpdateNICInfoTable(uint8_t nic, uint32_t address, uint32_t mask, uint32_t gateway);

// Addresses, MAC and IPv4 header of a NIC's interface. Host order unless said otherwise.
uint32_t NetGetIPAddress(uint8_t nic);
uint32_t NetGetNetMask(uint8_t nic);
uint32_t NetSetIPAddress(uint8_t nic, uint32_t networkOrderAddress);
uint32_t NetGetMACAddress(uint8_t nic, uint8_t mac[kLANMACBytes]);
uint32_t NetMACAddrSet(uint8_t nic, const uint8_t mac[kLANMACBytes]);
uint32_t NetGetVLANIPAddress(uint8_t nic);
uint32_t NetSetVLANIPAddress(uint8_t nic, uint32_t networkOrderAddress);
uint32_t NetSetIPV4Header(uint8_t nic, uint8_t ttl, uint8_t flags, uint8_t precedence);
uint32_t NetGetIPV4Header(void);
uint32_t NetIPConfigSet(uint8_t nic, uint32_t address, uint32_t mask, uint32_t gateway);
uint32_t NetLinkUp(void);
uint32_t NetLinkDown(void);
uint32_t ARPHardwareAddrFind(void);

// Routes.
void NetGetRouteTable(void);
int32_t NetGetGateWayAddress(uint8_t nic);
void NetClearRouteTable(uint8_t nic);
// Network order.
void NetAddRouteEntry(uint8_t nic, uint32_t destination, uint32_t mask, uint32_t gateway);
// Terminated by a null title. A newly allocated scan format (free it), or null.
char* PROC_GEN_FMT(const char* name, int more, FILE* file, ...);
int NetHexToSockAddr(const char* text, sockaddr_in* out);
// The routes as last read (for the network start's callers and tests).
const RouteTable& NetRouteTable(void);

// ARP. Host order.
uint32_t NetGetMACByIP(uint8_t nic, uint32_t address, uint8_t mac[kLANMACBytes]);
uint32_t NetARPSendARPPacket(uint8_t nic, uint32_t address);
void ArpCacheFind(uint8_t nic, uint32_t address, uint8_t mac[kLANMACBytes]);
void ArpCacheDel(uint8_t nic, uint32_t address);
void ArpCacheSet(uint8_t nic, uint32_t address, const uint8_t mac[kLANMACBytes]);
uint32_t NetARPDeclareEntry(uint8_t nic, uint32_t address, const uint8_t mac[kLANMACBytes]);
uint32_t NetGatewayMACAddrSet(uint8_t nic, const uint8_t mac[kLANMACBytes]);
uint32_t NetARPRespControl(uint8_t devId, uint32_t enable);

// VLAN.
uint32_t NetVLANEnable(uint8_t nic, uint32_t enable);
uint32_t NetVLANSetID(uint8_t nic, uint32_t vlanId);
uint32_t NetVLANSetPriority(uint8_t nic, uint8_t priority);
uint32_t VLANLinkUp(const char* ifName, uint32_t vlanId);

// DHCP and link notifications.
uint32_t PORLUX_NetDHCPStart(uint8_t devId);
uint32_t NetDHCPStart(uint8_t nic);
uint32_t NetDHCPStop(uint8_t nic);
uint32_t NetDHCPSetName(uint8_t nic, const char* name);
void NetNICLinkUpNotify(uint32_t bit, struct GPEventEntry* entry, uint32_t mode);
void NetNICLinkDownNotify(uint32_t bit, struct GPEventEntry* entry, uint32_t mode);
uint8_t NetDHCPState(uint8_t nic);
uint32_t NetVLANId(uint8_t nic);
bool NetVLANEnabled(uint8_t nic);
// The NIC's block, or null before the start or for an index not below the count.
NICInfoTableEntry* NetNICBlock(uint8_t nic);

// ICMP echo switches; 0.
uint32_t NetSetICMPEnabled(void);
uint32_t NetSetICMPDisabled(void);

// Validation and conversion: kNetAddressValid or kNetAddressInvalid.
uint32_t simple_ip_validation(const char* text);
// Four bytes, most significant first.
uint32_t NetIsIPAddrValid(const uint8_t address[4]);
uint32_t NetMaskIsValid(const uint8_t mask[4]);
void ConvertIPAddrDataToAu8MSB(uint32_t value, uint8_t out[4]);
void ConvertIPAddrDataToAu8LSB(uint32_t value, uint8_t out[4]);
void ConvertIPAddrDataToPu32(void);
