// The map of LAN devices to the network manager's interfaces: per device its RMCP listen mode, IPv6 traffic
// switch, IPv6 listening address, abstract interface and RMCP primary port; loaded from an ini file at start.
#pragma once

#include <cstdint>

#include "ipmistack/network.h"

inline constexpr uint8_t kLANAbsIfMapRows = 16;

inline constexpr uint8_t kListenModeNone = 0;
inline constexpr uint8_t kListenModeIPv4 = 1;
inline constexpr uint8_t kListenModeIPv6 = 2;
inline constexpr uint8_t kListenModeBoth = 4;

struct LANAbsIfMapEntry {
  uint8_t listenMode;
  uint8_t ipv6Traffic;        // 1: an IPv6 RMCP socket where the listen mode allows IPv6
  uint8_t ipv6ListenAddress;  // 0 the interface's own address, 255 the any-address
  uint8_t mappedAbsIf;        // the network manager's interface number, 1-4
  uint16_t rmcpPrimaryPort;   // host order
};

// Indexed by LAN device index; rows at or above the device count keep their built-in values.
extern LANAbsIfMapEntry S_asLANAbsIfMap[kLANAbsIfMapRows];
extern const char szLanMapPORLUXIniFilePath[52];

// Results of the map's getters and setters.
inline constexpr uint32_t kMapOk = 0;
inline constexpr uint32_t kMapRefused = 1;

// Key types and fields of LanGetLanChannelMapPORLUXDataParam.
inline constexpr uint8_t kMapKeyDevId = 0;
inline constexpr uint8_t kMapKeyChannelId = 1;
inline constexpr uint8_t kMapFieldListenMode = 0;
inline constexpr uint8_t kMapFieldIPv6Traffic = 1;
inline constexpr uint8_t kMapFieldIPv6ListenAddress = 2;
inline constexpr uint8_t kMapFieldAbsIf = 3;
inline constexpr uint8_t kMapFieldPort = 4;  // written as a u16

uint32_t LanGetPORLUXAbsIfMap(uint8_t devId, uint8_t* absIf);
// The other way: the LAN device served on an abstract interface; kMapRefused when none of the LAN devices is.
uint32_t LanGetPORLUXAbsIfMapDevID(uint8_t absIf, uint8_t* devId);
uint32_t LanGetPORLUXAbsIfMapPortNum(uint8_t channelId, uint16_t* port);
uint32_t LanGetLanChannelMapPORLUXDataParam(uint8_t keyType, uint8_t key, uint8_t field, void* out);
uint32_t LanSetPORLUXAbsIfMapIPv6Traffic(uint8_t channelId, uint32_t value);
uint32_t LanSetPORLUXAbsIfMapPortNum(uint8_t channelId, uint16_t port);
