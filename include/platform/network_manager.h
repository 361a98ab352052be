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
  uint8_t spare74[4];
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
  uint8_t spare146[49];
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
  uint8_t spare1340[580];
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
static_assert(offsetof(NetIfConfig, requester) == 2322);

// The global settings. An empty host name is unchanged.
struct NetGlobalConfig {
  char hostName[kNetIfNameBytes];
  uint8_t spare[131];
};
static_assert(sizeof(NetGlobalConfig) == 195);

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

// Network modes (1 is the board's only dedicated mode) and NC-SI channel choice.
IPMI_API int32_t qorv_porlux_netmgetmode(uint32_t* mode);
IPMI_API int32_t qorv_porlux_netmsetmode(uint32_t mode);
IPMI_API int32_t qorv_porlux_setNCSIChannel(uint8_t absIf, uint32_t channel);
IPMI_API int32_t qorv_porlux_setNCSIChannelByNetmode(uint32_t mode, uint32_t channel);
// How many passes the mode needs to name its interfaces, and how many interfaces it has.
IPMI_API int32_t porlux_netmode_get_netmode_descriptor(uint32_t mode, uint8_t* passes, uint8_t* ifCount);

// The interface's factory MAC (6 bytes).
IPMI_API int32_t qorv_porlux_getdefmac(uint8_t absIf, uint8_t* mac);
// 1 when the dotted text is a usable subnet mask (contiguous ones), else 0.
IPMI_API int32_t IsValidNetmask(const char* text);
