// The LAN alert destinations of every LAN channel: community string, destination types and addresses (LAN
// parameters 16-19), kept in RAM and in configuration keys, moved once from the older persistent record, and
// the four IPv6 destinations written and read in text blocks (destination sets 5-8 of LAN instance 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/data_access.h"

inline constexpr uint8_t kLANAlertMaxInstances = 16;
inline constexpr uint8_t kLANAlertSets = 9;  // set 0 lives in RAM only
inline constexpr uint8_t kLANAlertLastSet = 8;
inline constexpr size_t kCommunityBytes = 18;
inline constexpr size_t kDestTypeBytes = 3;
inline constexpr size_t kDestAddrBytes = 17;
inline constexpr uint8_t kLANAlertDestinationCount = 4;
inline constexpr uint8_t kIPv6AlertDestinations = 4;

// Bytes of a destination type.
inline constexpr size_t kDestTypeFlags = 0;  // bit 7 acknowledge, bits 2:0 type (0 = PET trap)
inline constexpr size_t kDestTypeTimeout = 1;
inline constexpr size_t kDestTypeRetries = 2;
inline constexpr uint8_t kDestTypeAcknowledge = 0x80;

// Bytes of a destination address: the format, then by format.
inline constexpr size_t kDestAddrFormat = 0;
inline constexpr uint8_t kDestFormatIPv4 = 0x00;
inline constexpr uint8_t kDestFormatIPv6 = 0x10;
inline constexpr size_t kDestAddrGateway = 1;  // IPv4: 0 default, 1 backup
inline constexpr size_t kDestAddrIPv4 = 2;
inline constexpr size_t kDestAddrMAC = 6;
inline constexpr size_t kDestAddrIPv6 = 1;

// The older persistent record, per LAN instance.
inline constexpr uint16_t kLANPEFRecordBytes = 298;

// The persistent-storage row and the memory share taken into PEF's memory-size row.
uint8_t RegisterLANPEFConfigPSID();
uint32_t PEFLANCfgReqMemSize();

// Class 300h handler: 301h set, 302h get of parameters 16-19; 7 for anything else.
uint32_t PEFLANCfgChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);
extern ChannelDataAccessNode G_sPEFLANCfgChannelDataAccessHandler;

// Results of the start and of the format conversion.
inline constexpr uint32_t kLANAlertOk = 0;
inline constexpr uint32_t kLANAlertFailed = 1;

// kLANAlertFailed when the keys cannot be migrated or read.
uint32_t InitLANPEFConfig();
// Fills the keys from the older record (or its defaults) and loads RAM from them again; kLANAlertFailed on an
// allocation, key-write or key-read failure.
uint32_t PEFLANCfgFormatConverter();
// The older record's defaults for every instance into buffer (kLANPEFRecordBytes per instance).
void PEFLANCfgResetToDefault(uint8_t* buffer, size_t bytes);
// Whether some instance's keys can be read.
inline constexpr uint8_t kLANAlertNoKeys = 0;
inline constexpr uint8_t kLANAlertKeysFound = 1;
uint8_t IsNewLANPEFConfig();

// Store one set; for sets 1-8 the key first. 0, or FFh.
uint8_t OnLANSetLANConfigDestTypeImp(uint8_t instance, uint8_t set, const uint8_t type[kDestTypeBytes]);
uint8_t OnLANSetLANConfigDestAddrImp(uint8_t instance, uint8_t set, const uint8_t address[kDestAddrBytes]);
// Copies of one slot from RAM; false for an instance or set out of range.
bool LANAlertGetCommunity(uint8_t instance, uint8_t out[kCommunityBytes]);
bool LANAlertGetDestType(uint8_t instance, uint8_t set, uint8_t out[kDestTypeBytes]);
bool LANAlertGetDestAddr(uint8_t instance, uint8_t set, uint8_t out[kDestAddrBytes]);
// Sets the community's RAM slot (C9h for an instance out of range), then its key (FFh when that fails).
uint8_t OnLANSetLANConfigCommunityString(uint8_t instance, const uint8_t community[kCommunityBytes]);

// IPv6 destinations 1-4 in text blocks; completion codes.
uint8_t OnSetIPV6TrapData(uint8_t destination, uint8_t block, uint8_t length, const uint8_t* data);
uint8_t OnGetIPV6TrapData(uint8_t destination, uint8_t block, uint8_t* length, uint8_t* data);
uint8_t OnGetIPV6MaxDest(uint8_t* count);
