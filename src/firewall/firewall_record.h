// FirewallSettingPS, the firewall's stored record, and the per-channel service built from it. The record is
// byte-exact: numbers big-endian, enable masks least significant byte first, every part under its own
// checksum so that a damaged part falls back to "everything enabled" without touching the others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "firewall/firewall_tables.h"

inline constexpr uint8_t kFwChannelEntries = 16;
inline constexpr uint16_t kFwMapBytes = 92;         // configurable command i: byte i / 2, bit 0 (even i) or 4 (odd i)
inline constexpr uint16_t kFwSubFnRecordBytes = 5;  // u32 LE enable mask, checksum
inline constexpr uint16_t kFwMaskBytes = 4;

// FirewallSettingPS: its header and offset table, then the channel areas of the existing rows in ID order.
// The record is read and written as bytes; the structs fix the layout.
struct FirewallSettingPS {
  uint8_t u8ChannelCount;                        // 16
  uint8_t au8ChannelNumbers[kFwChannelEntries];  // in channel-table row order
  uint8_t u8OffsetsChecksum;                     // over au8AreaOffsets
  uint8_t au8CmdCount[2];                        // BE: 183
  uint8_t au8SubFnCount[2];                      // BE: 18
  uint8_t u8Version;
  uint8_t u8Checksum;                            // over the bytes before it
  uint8_t au8AreaOffsets[kFwChannelEntries][2];  // BE per channel ID, 0 for rows that do not exist
};
// One channel area of FirewallSettingPS.
struct FirewallSettingPSArea {
  uint8_t u8ChannelNumber;
  uint8_t au8SubFnRecordsOffset[2];  // BE: the area's offset + 97
  uint8_t u8Checksum;                // over the three bytes before it
  uint8_t au8Map[kFwMapBytes];
  uint8_t u8MapChecksum;
  uint8_t au8SubFnRecords[G_u16OEMFirewallConfigurableSubFnTableSize][kFwSubFnRecordBytes];
};

// Record header.
inline constexpr uint16_t kFwHeaderBytes = offsetof(FirewallSettingPS, au8AreaOffsets);
inline constexpr uint16_t kFwHeaderChannelCount = offsetof(FirewallSettingPS, u8ChannelCount);
inline constexpr uint16_t kFwHeaderChannelNumbers = offsetof(FirewallSettingPS, au8ChannelNumbers);
inline constexpr uint16_t kFwHeaderOffsetsChecksum = offsetof(FirewallSettingPS, u8OffsetsChecksum);
inline constexpr uint16_t kFwHeaderCmdCount = offsetof(FirewallSettingPS, au8CmdCount);
inline constexpr uint16_t kFwHeaderSubFnCount = offsetof(FirewallSettingPS, au8SubFnCount);
inline constexpr uint16_t kFwHeaderVersion = offsetof(FirewallSettingPS, u8Version);
inline constexpr uint16_t kFwHeaderChecksum = offsetof(FirewallSettingPS, u8Checksum);
inline constexpr uint16_t kFwOffsetTableBytes = sizeof(FirewallSettingPS::au8AreaOffsets);
inline constexpr uint16_t kFwAreasStart = sizeof(FirewallSettingPS);

// Channel area.
inline constexpr uint16_t kFwAreaHeaderBytes = offsetof(FirewallSettingPSArea, au8Map);
inline constexpr uint16_t kFwAreaMap = offsetof(FirewallSettingPSArea, au8Map);
inline constexpr uint16_t kFwMapWithChecksumBytes = kFwMapBytes + 1;
inline constexpr uint16_t kFwAreaSubFnRecords = offsetof(FirewallSettingPSArea, au8SubFnRecords);
inline constexpr uint16_t kFwAreaBytes = sizeof(FirewallSettingPSArea);

inline constexpr uint8_t kFwMapDefaultByte = 0x11;  // both commands of the byte enabled
inline constexpr uint32_t kFwMaskAllEnabled = 0xFFFFFFFFu;

static_assert(kFwHeaderOffsetsChecksum == 17 && kFwHeaderCmdCount == 18 && kFwHeaderSubFnCount == 20 &&
                  kFwHeaderVersion == 22 && kFwHeaderChecksum == 23 && kFwHeaderBytes == 24,
              "the stored layout of the record header");
static_assert(kFwAreaHeaderBytes == 4 && kFwAreaMap + kFwMapBytes + 1 == kFwAreaSubFnRecords);
static_assert(2 * kFwMapBytes >= G_u16OEMFirewallConfigurableCmdTableSize, "one nibble per configurable command");
static_assert(kFwAreasStart == 56 && kFwAreaSubFnRecords == 97 && kFwAreaBytes == 187,
              "the stored layout of a channel area");
static_assert(kFwAreasStart + 12 * kFwAreaBytes == 2300, "the record of the twelve-channel table");

constexpr uint16_t FwRecordBytes(uint8_t existingChannels) {
  return static_cast<uint16_t>(kFwAreasStart + kFwAreaBytes * existingChannels);
}

// The service of one channel, placed in the memory the channel hands over; bytes only, so any address serves.
struct FirewallService {
  std::array<uint8_t, kFwMapWithChecksumBytes> map;  // the stored form, checksum last
  std::array<uint8_t, 3> reserved;
  std::array<std::array<uint8_t, kFwMaskBytes>, G_u16OEMFirewallConfigurableSubFnTableSize> masks;  // LE
  std::array<uint8_t, kFwAreaHeaderBytes> areaHeader;                                               // as stored
  uint8_t areaHeaderPending;  // rebuilt and not yet written
};
inline constexpr uint32_t kFirewallServiceMemBytes = 176;
static_assert(sizeof(FirewallService) <= kFirewallServiceMemBytes);
static_assert(alignof(FirewallService) == 1);

// Module state shared by the firewall's files. The lock guards the services and the header image; it is a
// leaf, taken from every dispatcher and handler thread, and held across the stored-record writes it orders.
struct FirewallState {
  std::mutex lock;
  std::array<uint8_t, kFwAreasStart> headerImage{};  // record header and offset table
  bool headerAccepted = false;                       // read from the record and found sound
  bool headerRebuilt = false;                        // rebuilt in memory, not yet written
  uint8_t psId = 0xFF;
  std::array<FirewallService*, kFwChannelEntries> services{};
};
extern FirewallState S_sFirewall;

// Map and mask access.
bool FwMapBit(const FirewallService& service, uint16_t index);
void FwSetMapBit(FirewallService& service, uint16_t index, bool enabled);
uint32_t FwMask(const FirewallService& service, uint16_t row);
void FwSetMask(FirewallService& service, uint16_t row, uint32_t mask);

// Index of a configurable command or sub-function row, or -1.
int32_t FwConfigurableCmdIndex(uint16_t key);
int32_t FwConfigurableSubFnRow(uint16_t key);

// Writes under the lock, each tried up to 3 times; true when stored. A pending record or area header goes
// first.
bool FwWriteHeaderIfRebuilt();
bool FwWriteMap(uint8_t channelId);
bool FwWriteSubFnRecord(uint8_t channelId, uint16_t row);
