// The network manager: owns the board's interfaces and their IPv4/IPv6 settings. Callers stage changes in an
// emptied record (every field holds its "unchanged" marker) and commit it; the manager merges what was staged,
// keeps it and applies it, then announces the commit with the framework event "event_netchange_active".
// Interfaces are numbered from 1. Results: 0 success, anything else a failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/api.h"

inline constexpr int32_t kNetMgrOk = 0;
inline constexpr int32_t kNetMgrUnknownInterface = 1;
inline constexpr int32_t kNetMgrBadArgument = 2;
inline constexpr int32_t kNetMgrApplyFailed = 3;

inline constexpr const char* kNetChangeEventName = "event_netchange_active";

inline constexpr size_t kNetIfNameBytes = 64;
inline constexpr size_t kNetIPv4TextBytes = 16;
inline constexpr size_t kNetIPv6TextBytes = 46;
inline constexpr size_t kNetMACBytes = 6;
inline constexpr size_t kNetIPv6Entries = 20;  // 0 static, 1 DHCPv6, 2-19 SLAAC
inline constexpr size_t kNetRouters = 2;
inline constexpr size_t kNetRequesterBytes = 64;
inline constexpr size_t kNetLinkSettings = 3;
inline constexpr size_t kNetDuidTextBytes = 392;  // 130 bytes as "xx:" text

// States of the interface, its VLAN, IPv4 and IPv6: 1 off, 2 on.
inline constexpr uint8_t kNetStateOff = 1;
inline constexpr uint8_t kNetStateOn = 2;
// ARP reply setting.
inline constexpr uint8_t kNetArpReplyOff = 1;
inline constexpr uint8_t kNetArpReplyOn = 2;

// Address flags (and their mask).
inline constexpr uint16_t kNetAddrFlagDHCP = 0x80;
inline constexpr uint16_t kNetAddrFlagOtherProtocol = 0x40;
inline constexpr uint16_t kNetAddrFlagOtherOnStatic = 0x20;
// IPv6 flags (and their mask).
inline constexpr uint16_t kNetIPv6FlagStatic = 0x20;
// Router address configuration.
inline constexpr uint8_t kNetRouterStatic = 0x08;
inline constexpr uint8_t kNetRouterDynamic = 0x04;

// What an emptied record holds: the "unchanged" markers. None of them is a value a field really takes.
inline constexpr uint8_t kNetUnchangedMACFirstByte = 0x01;  // a group address, never an interface's own
inline constexpr uint8_t kNetUnchangedU8 = 0;               // states, ARP reply: real values are 1 and 2
inline constexpr uint8_t kNetUnchangedPriority = 0xFF;      // VLAN priorities are 0-7
inline constexpr uint16_t kNetUnchangedVLANId = 0xFFFF;     // VLAN IDs are 0-4095
inline constexpr uint16_t kNetUnchangedPrefix = 0xFFFF;     // prefix lengths are 0-128
inline constexpr uint8_t kNetUnchangedRouterConfig = 0xFF;  // only bits 2 and 3 are used
// Texts: the empty text is unchanged. A reported IPv6 text that holds no address reads "::".

struct NetIfIPv6Entry {
  char address[kNetIPv6TextBytes];
  uint16_t prefixLength;
  uint16_t reserved;  // written 0
  uint8_t kind;       // written 2
  uint8_t enable;     // 2 on, 1 off
  uint8_t status;
  uint8_t spare;
};
static_assert(sizeof(NetIfIPv6Entry) == 54);

struct NetIfRouter {
  char address[kNetIPv6TextBytes];
  uint8_t mac[kNetMACBytes];
  uint16_t prefixLength;  // dynamic entries: FFh in the low byte = no router
  char prefix[kNetIPv6TextBytes];
};
static_assert(sizeof(NetIfRouter) == 100);

// The per-interface record, in memory only (its layout is the manager's and its callers' alike).
struct NetIfConfig {
  uint8_t index;
  uint8_t ifState;
  uint8_t spare2;
  char ifName[kNetIfNameBytes];
  uint8_t spare67;
  uint8_t mac[kNetMACBytes];
  uint8_t linkSettings[kNetLinkSettings];  // one-hot each; 0 = unchanged
  uint8_t spare77;
  uint16_t mtu;  // 0 = not reported / unchanged
  uint8_t spare80[6];
  uint8_t vlanState;
  uint8_t spare87;
  uint16_t vlanId;
  uint8_t vlanPriority;
  uint8_t spare91;
  uint8_t ipv4State;
  uint8_t spare93;
  uint16_t addrFlags;
  uint16_t addrFlagsMask;
  char ipv4Address[kNetIPv4TextBytes];
  char ipv4Mask[kNetIPv4TextBytes];
  char ipv4Gateway[kNetIPv4TextBytes];
  uint8_t ipSource;           // 0 unchanged; what other values select is the manager's own
  uint8_t ipSourceAlternate;  // 0 unchanged
  uint8_t spare148[47];
  uint8_t arpReply;
  uint8_t spare196[4];
  uint8_t ipv6State;
  uint8_t spare201;
  uint16_t ipv6Flags;
  uint16_t ipv6FlagsMask;
  char ipv6LinkLocal[kNetIPv6TextBytes];
  uint16_t ipv6PrefixLength;
  uint8_t spare254[6];
  NetIfIPv6Entry ipv6Addresses[kNetIPv6Entries];
  char dhcpv6Duid[kNetDuidTextBytes];  // hexadecimal bytes separated by ":"; reported only
  uint8_t spare1732[188];
  uint8_t routerConfig;
  uint8_t spare1921;
  NetIfRouter staticRouters[kNetRouters];
  NetIfRouter dynamicRouters[kNetRouters];
  char requester[kNetRequesterBytes];
  uint8_t spare2386[2];
};
static_assert(sizeof(NetIfConfig) == 2388);
static_assert(offsetof(NetIfConfig, mac) == 68 && offsetof(NetIfConfig, mtu) == 78);
static_assert(offsetof(NetIfConfig, vlanState) == 86 && offsetof(NetIfConfig, addrFlags) == 94);
static_assert(offsetof(NetIfConfig, ipv4Address) == 98 && offsetof(NetIfConfig, arpReply) == 195);
static_assert(offsetof(NetIfConfig, ipv6State) == 200 && offsetof(NetIfConfig, ipv6Addresses) == 260);
static_assert(offsetof(NetIfConfig, routerConfig) == 1920 && offsetof(NetIfConfig, dynamicRouters) == 2122);
static_assert(offsetof(NetIfConfig, requester) == 2322 && offsetof(NetIfConfig, linkSettings) == 74);
static_assert(offsetof(NetIfConfig, ipv6LinkLocal) == 206 && offsetof(NetIfConfig, ipv6PrefixLength) == 252);

// The global settings. An empty host name is unchanged.
struct NetGlobalConfig {
  char hostName[kNetIfNameBytes];
  uint8_t spare64[67];
  char requester[kNetRequesterBytes];
};
static_assert(sizeof(NetGlobalConfig) == 195 && offsetof(NetGlobalConfig, requester) == 131);

// Empty a record: *size must be the record's size.
IPMI_API int32_t qorv_porlux_ifconfdatainit(NetIfConfig* config, uint32_t* size);
IPMI_API int32_t qorv_porlux_glbconfdatainit(NetGlobalConfig* config, uint32_t* size);
// The interface's current settings; kNetMgrUnknownInterface for a number the manager does not have.
IPMI_API int32_t qorv_porlux_ifconfget(uint8_t absIf, NetIfConfig* config);
// Merges the staged fields (and the masked flags) into the interface's settings, keeps and applies them.
IPMI_API int32_t qorv_porlux_ifconfset(uint8_t absIf, const NetIfConfig* staged);
IPMI_API int32_t qorv_porlux_glbconfset(const NetGlobalConfig* staged);
IPMI_API int32_t qorv_porlux_ifconfv6_traffic_class_get(uint8_t absIf, uint8_t* trafficClass);
IPMI_API int32_t qorv_porlux_ifconfv6_hop_limit_get(uint8_t absIf, uint8_t* hopLimit);
// Kept and applied at once, without a commit announcement. A hop limit of 0 is refused.
IPMI_API int32_t qorv_porlux_ifconfv6_traffic_class_set(uint8_t absIf, uint8_t trafficClass);
IPMI_API int32_t qorv_porlux_ifconfv6_hop_limit_set(uint8_t absIf, uint8_t hopLimit);

// The interface's DHCPv6 DUID: byte 0 its length (1-130, 0 = none), then the DUID. Only index 0 exists.
inline constexpr size_t kNetDUIDBufferBytes = 132;
inline constexpr uint8_t kNetDUIDMaxBytes = 130;
IPMI_API int32_t qorv_porlux_ifconfv6_duid_set(uint8_t absIf, uint8_t index, const uint8_t* duid);
IPMI_API int32_t qorv_porlux_ifconfv6_duid_get(uint8_t absIf, uint8_t index, uint8_t* duid);

// 1 when an enabled VLAN may have this ID, else 0.
IPMI_API int32_t IsValidVLanId(uint16_t vlanId);

// Network modes (1 is the board's only dedicated mode) and NC-SI channel choice.
IPMI_API int32_t qorv_porlux_netmgetmode(uint32_t* mode);
IPMI_API int32_t qorv_porlux_netmsetmode(uint32_t mode);
IPMI_API int32_t qorv_porlux_setNCSIChannel(uint8_t absIf, uint32_t channel);
IPMI_API int32_t qorv_porlux_setNCSIChannelByNetmode(uint32_t mode, uint32_t channel);
// How many passes the mode needs to name its interfaces, and how many interfaces it has.
IPMI_API int32_t porlux_netmode_get_netmode_descriptor(uint32_t mode, uint8_t* passes, uint8_t* ifCount);

// ---- Network modes, their devices and NC-SI packages --------------------------------------------------

// One device of a network mode. The capability masks say which one-hot values each link setting may take.
struct NetModeDevDesc {
  uint8_t absIfId;
  uint8_t spare1[64];
  uint8_t ncsiChannel;  // the mode's NC-SI channel (mode 3: package in bits 7:5, channel in bits 2:0)
  uint8_t linkCapabilities[kNetLinkSettings];
  uint8_t spare69[16];
};
static_assert(sizeof(NetModeDevDesc) == 85 && offsetof(NetModeDevDesc, linkCapabilities) == 66);
inline constexpr size_t kNetModeDevDescs = 4;
inline constexpr size_t kNetModeIfDescBytes = 272;

// A mode's whole configuration as its callers keep it.
struct NetModeConfig {
  uint8_t mode;
  uint8_t devCount;
  uint8_t ifCount;
  NetModeDevDesc devices[kNetModeDevDescs];
  uint8_t interfaces[kNetModeIfDescBytes];  // the manager's own layout
};
static_assert(sizeof(NetModeConfig) == 615 && offsetof(NetModeConfig, interfaces) == 343);

// Link state 2 = up; speedCode 1, 2 or 4; flag 1 = full duplex.
struct NetLinkStatus {
  uint8_t linkState;
  uint8_t spare[2];
  uint8_t speedCode;
  uint8_t flag;
};
static_assert(sizeof(NetLinkStatus) == 5);

// One NC-SI package of the failover list.
struct NetModePriorityEntry {
  uint8_t mode;
  uint8_t priority;
  uint8_t package;
  uint8_t spare[17];
};
static_assert(sizeof(NetModePriorityEntry) == 20);
inline constexpr uint32_t kNetModePriorityListBytes = 640;

// The interface type of the board's management interface.
inline constexpr uint8_t kNetIfTypeManagement = 15;

IPMI_API int32_t qorv_porlux_glbconfget(NetGlobalConfig* config);
// Non-zero when the text is an acceptable host name.
IPMI_API int IsValidHostname(const char* name);
// Non-zero when the board has the network mode.
IPMI_API int IsValidNetMode(uint32_t mode);
// The mode's interface descriptors (size 272) and device descriptors (size 340), with their counts.
IPMI_API int32_t qorv_porlux_netmgetif(uint32_t mode, uint8_t* descriptors, uint32_t size, uint8_t* count);
IPMI_API int32_t qorv_porlux_netmgetdev(uint32_t mode, NetModeDevDesc* descriptors, uint32_t size, uint8_t* count);
// The mode's device `index` (from 1).
IPMI_API int32_t qorv_porlux_netmdevgetdes(uint32_t mode, uint32_t index, NetModeDevDesc* descriptor);
IPMI_API int32_t qorv_porlux_netmgetmodemask(uint32_t* mask);  // bit m - 1 for mode m
IPMI_API int32_t qorv_porlux_working_interface(uint8_t* absIf);
IPMI_API int32_t qorv_porlux_getifidbytype(uint8_t type, uint8_t* absIf);
IPMI_API int32_t qorv_porlux_getlinkstatus(uint8_t absIf, NetLinkStatus* status);
IPMI_API int32_t qorv_porlux_getMAXNCSIChannelByMode(uint32_t mode, uint32_t* count);
// Network mode types 1-4 (1 dedicated, 2 shared, 3 shared option 1, 4 shared option 2).
IPMI_API int32_t qorv_porlux_setNetModeType(uint32_t type);
// Configuration IDs: modes with the same ID share their settings.
IPMI_API int32_t qorv_porlux_setConfigIDByMode(uint32_t mode, uint32_t kind, uint32_t id);
IPMI_API int32_t qorv_porlux_getConfigID(uint32_t mode, uint32_t kind, uint32_t* id);
// size: the list's size in bytes (640: 32 entries).
IPMI_API int32_t qorv_porlux_getAllNetModePriorityData(NetModePriorityEntry* list, uint32_t* count, uint32_t size);
IPMI_API int32_t qorv_porlux_getNCSIMode(uint32_t mode, uint32_t* ncsiMode);
IPMI_API int32_t qorv_porlux_setMCADPriorityByMode(uint32_t mode, uint32_t priority);

// ---- Port forwarding --------------------------------------------------------------------------------------

struct NetPfwServiceEntry {
  uint8_t state;  // 1 off, 2 on
  uint8_t spare1[64];
  uint8_t kind;
  uint8_t absIfId;
  uint8_t spare67;
  uint16_t externalPort;
  char address[kNetIPv6TextBytes];
  uint16_t internalPort;
  uint8_t spare118[52];
};
static_assert(sizeof(NetPfwServiceEntry) == 170 && offsetof(NetPfwServiceEntry, externalPort) == 68);
static_assert(offsetof(NetPfwServiceEntry, address) == 70 && offsetof(NetPfwServiceEntry, internalPort) == 116);
inline constexpr uint32_t kNetPfwEntries = 16;

IPMI_API int32_t qorv_porlux_pfw_get_service_entry(uint32_t entry, NetPfwServiceEntry* out);
IPMI_API int32_t qorv_porlux_pfw_set_service_entry(uint32_t entry, const NetPfwServiceEntry* in);
// 0 when the port may serve the entry: the service and kind it is for, the state the entry will take.
IPMI_API int32_t qorv_porlux_pfw_ValidityCheckPort(uint16_t port, uint32_t service, uint32_t kind, uint32_t state);
// The interface's factory MAC (6 bytes).
IPMI_API int32_t qorv_porlux_getdefmac(uint8_t absIf, uint8_t* mac);
// 1 when the dotted text is a usable subnet mask (contiguous ones), else 0.
IPMI_API int32_t IsValidNetmask(const char* text);

// Configuration-framework functions of the interface record and of the platform's interface list, with the
// bytes of their records that callers use; a call waits at most kFrameworkCallTimeoutMs.
inline constexpr const char* kNetGetCurrentIfConfig = "netGetCurrentIfConfig";  // no input; out the record
inline constexpr const char* kNetSetNetConfig = "netSetNetConfig";              // in the record; no output
inline constexpr const char* kGetPlatformIFInfo = "GetPlatformIFInfo";          // no input; out the list
inline constexpr uint32_t kNetIfConfigRecordBytes = 944;
inline constexpr size_t kNetIfTeamingModeOffset = 129;
inline constexpr uint32_t kPlatformIFInfoBytes = 7;  // byte 0 the count, then a flag byte per interface
inline constexpr uint8_t kPlatformIFSharedLOMBit = 0x08;
inline constexpr uint32_t kFrameworkCallTimeoutMs = 30000;
