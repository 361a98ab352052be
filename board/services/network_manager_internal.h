// The board's network manager inside: the interfaces it owns, how their settings are kept in the state folder,
// applied to the kernel, and how commits are announced.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/network_manager.h"

namespace netmgr {

inline constexpr uint8_t kInterfaceCount = 2;
// The Linux links behind interfaces 1 and 2.
inline constexpr const char* kLinkNames[kInterfaceCount] = {"eth0", "eth1"};
inline constexpr uint8_t kNCSIChannels = 4;
inline constexpr const char* kStorePath = "/flash/data0/network-manager";

struct Settings {
  NetIfConfig interfaces[kInterfaceCount];
  uint8_t trafficClass[kInterfaceCount];
  uint8_t hopLimit[kInterfaceCount];
  uint8_t duid[kInterfaceCount][kNetDUIDBufferBytes];  // byte 0 the length, 0 = none
  NetGlobalConfig global;
  uint32_t mode;
  uint32_t ncsiChannel;
};

// The settings of a board that never stored any.
Settings FactorySettings();
// Reads the stored settings over `settings`; unknown or malformed lines are passed over.
void LoadSettings(Settings& settings);
bool StoreSettings(const Settings& settings);

// Brings the kernel's link in line with the record; false when a call the record needs failed.
bool ApplyToLink(const char* link, const NetIfConfig& before, const NetIfConfig& after);
// Fills what the kernel knows of the link (MAC, MTU, link-local address); the record is left as is when the
// link does not exist.
void ReadFromLink(const char* link, NetIfConfig& config);
// Makes the board's own link with its fixed MAC when it is missing (a veth pair, the far end named LINK-peer);
// number counts from 1.
void EnsureLink(const char* link, uint8_t number);
void ApplyHostName(const NetGlobalConfig& global);
// The link's default IPv6 hop limit; false when the kernel refused it.
bool ApplyHopLimit(const char* link, uint8_t hopLimit);

// The kept DUID (byte 0 its length) as the record reports it: hexadecimal bytes separated by ":".
void ReportDUID(const uint8_t (&duid)[kNetDUIDBufferBytes], char (&text)[kNetDuidTextBytes]);

// Starts the announcer: one "event_netchange_active" once the firmware is up, one after every commit.
void StartAnnouncer();
// Called by the board's start once every task runs; the first announcement waits for it, however late the
// announcer itself starts.
void FirmwareUp();
void AnnounceCommit();
// The NC-SI channel last chosen.
uint32_t CurrentNCSIChannel();

}  // namespace netmgr
