// The LAN IP configuration of every LAN device: the in-memory record the parameter handlers read and write,
// its stored form (five checksummed modules per device), the staging record for the network manager, and
// loading, defaulting and writing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ipmistack/api.h"
#include "ipmistack/os.h"
#include "network/lan_records.h"
#include "platform/network_manager.h"

// The result of the record's start, its writes and its reads below (and of LANIPConfigInit, NetworkInit and
// GetDefaultMAC, which a host calls).
inline constexpr uint32_t kLANIPCfgOk = 0;
inline constexpr uint32_t kLANIPCfgFailed = 1;

inline constexpr uint32_t kIPv4Bytes = 4;
inline constexpr uint32_t kLANMACBytes = 6;

// One static IPv6 router: LAN parameters 65-68 (or 69-72).
struct LANIPv6StaticRouter {
  uint8_t address[kIPv6AddressBytes];
  uint8_t mac[kLANMACBytes];
  uint16_t prefixLength;
  uint8_t prefixValue[kIPv6AddressBytes];
};

// Copied whole by its users, so its fields follow one another without gaps.
struct LANIPCfgInfo {
  uint8_t ipv4Address[kIPv4Bytes];  // first octet first; 0.0.0.0 when unset or invalid
  uint8_t ipv6Address[kIPv6AddressBytes];
  uint16_t ipv6PrefixLength;
  uint8_t mac[kLANMACBytes];
  uint8_t addressSource;  // 1 static, 2 DHCP, 4 other
  uint8_t ttl;
  uint8_t headerFlags;    // bits 7:5
  uint8_t typeOfService;  // bit 0 always 0
  uint8_t addressingEnables;
  uint8_t ipv6TrafficClass;
  uint8_t ipv6HopLimit;
  uint8_t dhcpv6TimingSupport;
  uint8_t subnetMask[kIPv4Bytes];
  uint8_t arpControl;          // bit 0 gratuitous ARP, bit 1 ARP replies
  uint8_t gratuitousInterval;  // 500 ms units, zero-based
  uint8_t vlanIdLow;
  uint8_t vlanIdHigh;  // bit 7: VLAN enabled
  uint8_t vlanPriority;
  uint8_t sourceDetail;  // bit 0: source 4 running on the static address
  uint8_t gatewayAddress[kIPv4Bytes];
  uint8_t gatewayMAC[kLANMACBytes];
  uint8_t backupGatewayAddress[kIPv4Bytes];
  uint8_t backupGatewayMAC[kLANMACBytes];
  LANIPv6StaticRouter routers[2];
};
static_assert(sizeof(LANIPCfgInfo) == 146, "the record is copied whole: no gaps");

inline constexpr uint8_t kAddressSourceStatic = 1;
inline constexpr uint8_t kAddressSourceDHCP = 2;
inline constexpr uint8_t kAddressSourceOther = 4;
inline constexpr uint8_t kArpGratuitous = 0x01;
inline constexpr uint8_t kArpReplies = 0x02;

// The stored form: per device 48 bytes, five modules each followed by its checksum.
inline constexpr uint8_t kLANIPCfgModules = 5;
inline constexpr uint8_t kModuleIPAddress = 0;
inline constexpr uint8_t kModuleMAC = 1;
inline constexpr uint8_t kModuleMisc = 2;
inline constexpr uint8_t kModuleGateway = 3;
inline constexpr uint8_t kModuleBackupGateway = 4;
inline constexpr uint16_t au16LANIPCfgModuleOffsetTable[kLANIPCfgModules] = {0, 5, 12, 26, 37};
inline constexpr uint8_t au8LANIPCfgModuleSizeTable[kLANIPCfgModules] = {4, 6, 13, 10, 10};
inline constexpr uint8_t kMiscModuleBytes = 13;
inline constexpr uint8_t kMaxModuleBytes = 14;

struct LANIPCfgPSRecord {
  uint8_t ipAddress[4];
  uint8_t ipAddressChecksum;
  uint8_t mac[6];
  uint8_t macChecksum;
  uint8_t misc[13];
  uint8_t miscChecksum;
  uint8_t gateway[10];
  uint8_t gatewayChecksum;
  uint8_t backupGateway[10];
  uint8_t backupGatewayChecksum;
};
inline constexpr uint16_t kLANIPCfgPSRecordBytes = 48;
static_assert(sizeof(LANIPCfgPSRecord) == kLANIPCfgPSRecordBytes, "stored format: 48 bytes per device");
static_assert(sizeof(LANIPCfgPSRecord) * 5 == 240, "five LAN devices take 240 stored bytes");
static_assert(offsetof(LANIPCfgPSRecord, mac) == 5 && offsetof(LANIPCfgPSRecord, misc) == 12);
static_assert(offsetof(LANIPCfgPSRecord, gateway) == 26 && offsetof(LANIPCfgPSRecord, backupGateway) == 37);

// What a device has staged for the network manager.
struct NetworkConfigRecord {
  uint8_t requestedMode;          // 0 = none
  uint32_t requestedNCSIChannel;  // kNoNCSIChannel = none
  NetGlobalConfig global;
  NetIfConfig ifConfig;
};
inline constexpr uint32_t kNoNCSIChannel = 0xFFFFFFFFu;

// Indexed by LAN device index.
extern LANIPCfgInfo* G_asLANIPCfgInfo;
extern NetworkConfigRecord* G_network_config;
extern uint16_t* G_pu16CurrentMTU;
extern uint8_t G_u8LANAbsIfNum;
extern LxSemaphore G_txLANIPCfgSemaphore;
extern "C" {
extern uint8_t G_u8PSLANIPCfgID;
}

// Rows of the host's tables.
IPMI_API uint8_t RegisterLANIPCfgPSID(void);
IPMI_API uint32_t CalcLANIPConfigMemSize(uint8_t memoryId);

// The records: allocation, staging buffers, descriptor and MTU tables, loading every device and the
// delay-apply slots; kLANIPCfgFailed on any failure. LANIPConfigInit runs it first.
uint32_t LANIPCfgCreateRecords(void);

// Every device back to its defaults (the MAC stays), stored whole, its ARP settings applied; the result of
// giving back the handlers' semaphore. For the reset-to-default command.
uint32_t ResetLANIPCfgToDefault(void);

void LANIPCfgInitData(uint8_t devId);
void GenerateDefaultLANIPCfg(uint8_t devId, uint8_t module);
void LANIPCfgParsePSData(uint8_t devId, uint8_t module, std::span<const uint8_t> bytes);
void LANIPCfgPackMiscData(uint8_t devId, uint8_t out[kMiscModuleBytes]);
void LANIPCfgExtractMiscData(uint8_t devId, const uint8_t in[kMiscModuleBytes]);
// The module's data bytes (without checksum) from the device's record; returns the module's size.
uint8_t LANIPCfgPackModule(uint8_t devId, uint8_t module, uint8_t out[kMaxModuleBytes]);

// kLANIPCfgFailed when the write failed (after 3 tries) or the arguments are out of range.
uint32_t LANIPCfgUpdatePS(uint16_t offset, uint8_t size, const uint8_t* data);
uint32_t LANIPCfgUpdateAllPS(uint8_t devId);

inline constexpr uint8_t kLANItemWhole = 0;
inline constexpr uint8_t kLANItemIPv4Address = 3;
inline constexpr uint8_t kLANItemAddressSource = 4;
inline constexpr uint8_t kLANItemMAC = 5;
inline constexpr uint8_t kLANItemArpControl = 10;
inline constexpr uint8_t kLANItemGratuitousInterval = 11;
inline constexpr uint8_t kLANItemGateway = 12;
inline constexpr uint8_t kLANItemIPv6Address = 13;
inline constexpr uint8_t kLANItemIPv6PrefixLength = 14;
// kLANIPCfgOk with the item's bytes; kLANIPCfgFailed for an item not served or a device that does not exist.
uint32_t LANIPCfgGetData(uint8_t devId, uint8_t item, void* out);

void UpdateNicInfo(uint8_t devId);
void UpdateNicInfo_IPv6(uint8_t devId);
uint32_t LANChannelUpdateAbsIfs(void);
void DHCPGetIPConfigInfo(uint8_t devId, uint32_t out[3]);
void DHCPStateChangeSetIP(uint8_t devId, const uint32_t values[3]);
uint32_t SwichEndianU32(uint32_t value);
