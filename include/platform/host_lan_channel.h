// The host's LAN channel driver: sends on the LAN channels, sets up each one's session service, keeps one
// instance per LAN channel and the channel's persistent record, registered with the library's storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// The send operation of the LAN rows of the channel table (the channel-framework shape): a row with it is a
// LAN channel. Sends a response within its session.
IPMI_API uint32_t LANChannelSendMsg(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg);

// A row of the library's memory-size table: keeps its memory ID and returns the bytes the driver needs.
IPMI_API uint32_t CalcLANChannelMemSize(uint8_t memoryId);

// Bytes of the LAN channel record per LAN instance.
inline constexpr uint16_t kLANChannelPSRecordBytes = 72;

// Registers the LAN channel record (kLANChannelPSRecordBytes per LAN instance) and keeps its PS ID in
// G_u8PSLANCfgID; returns the ID, FFh when refused.
IPMI_API uint8_t RegisterLANConfigPSID(void);

// The host's start row of the LAN channels: for every LAN row of the channel table (at most
// kMaxLANServices of them) it sets up the session service from the stored record and registers the
// channel's firewall service. Always 0: a channel whose service cannot be made stays without LAN.
IPMI_API uint8_t HostLANChannelInit(void);
// Sets every started LAN channel's stored record and live settings back to the defaults; 0, or 1 when a
// record could not be stored.
IPMI_API uint32_t LANChannelResetToDefault(void);
inline constexpr uint8_t kMaxLANServices = 4;

// One LAN channel's instance. The library reads the first five bytes; the rest is the driver's own.
inline constexpr uint32_t kLANCipherPrivBytes = 20;
struct LANChannelInstance {
  uint8_t channelId;
  uint8_t instanceIndex;                    // slot in the LAN channel record
  uint8_t nvAccess;                         // non-volatile channel access byte
  uint8_t nvPrivilege;                      // non-volatile privilege limit
  uint8_t krLocked;                         // 1 = Kr locked
  uint8_t cipherPriv[kLANCipherPrivBytes];  // the channel's cipher-suite privileges, registered with the library
};
static_assert(offsetof(LANChannelInstance, krLocked) == 4, "the library reads bytes 1-4 of an instance");

// The stored record of one LAN instance: checksummed modules, each checksum right after its data.
struct LANChannelPSRecord {
  uint8_t authTypeEnables[5];  // callback, user, operator, administrator, OEM
  uint8_t authTypeEnablesChecksum;
  uint8_t cipherPriv[11];  // byte 0 reserved; then 20 privileges, two per byte, the lower entry in the low nibble
  uint8_t cipherPrivChecksum;
  uint8_t access;  // non-volatile channel access byte
  uint8_t privilegeLimit;
  uint8_t accessChecksum;
  uint8_t kr[20];
  uint8_t krLocked;
  uint8_t krChecksum;
  uint8_t kg[20];
  uint8_t kgFlag;
  uint8_t kgChecksum;
  uint8_t unused[7];
};
static_assert(sizeof(LANChannelPSRecord) == kLANChannelPSRecordBytes, "stored format: 72 bytes per instance");
inline constexpr uint16_t kLANPSAuthTypeOffset = offsetof(LANChannelPSRecord, authTypeEnables);
inline constexpr uint16_t kLANPSCipherPrivOffset = offsetof(LANChannelPSRecord, cipherPriv);
inline constexpr uint16_t kLANPSAccessOffset = offsetof(LANChannelPSRecord, access);
inline constexpr uint16_t kLANPSKrOffset = offsetof(LANChannelPSRecord, kr);
inline constexpr uint16_t kLANPSKgOffset = offsetof(LANChannelPSRecord, kg);
static_assert(kLANPSCipherPrivOffset == 6 && kLANPSAccessOffset == 18 && kLANPSKrOffset == 21 && kLANPSKgOffset == 43,
              "module offsets of the stored format");

extern "C" {
extern uint8_t G_u8PSLANCfgID;
// Indexed by channel ID; null for a channel without a LAN instance.
extern LANChannelInstance* G_aLANInstances[16];
}
