// The LAN interface map: built-in rows for the first two LAN devices, overlaid at start by the ini file's
// section of each device. Changes at run time stay in memory; the file's values return at the next start.
#include "network/interface_map.h"

#include <iniparser.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/platform_family.h"
#include "network/lan_channels.h"

// clang-format off
LANAbsIfMapEntry S_asLANAbsIfMap[kLANAbsIfMapRows] = {
    {kListenModeBoth, 1, 0, 1, 623},
    {kListenModeIPv4, 0, 255, 2, 623},
};
// clang-format on

const char szLanMapPORLUXIniFilePath[52] = "/etc/sysconfig/network_config/ipmi_porluxif_map.ini";

namespace {

constexpr const char* kLoadFunction = "PORLUXAbsIf_load_netconfig";
constexpr int kMissingKey = -1;
constexpr uint8_t kAlwaysStrictRows = 2;
constexpr size_t kKeyBytes = 256;

// One key of a device's section: its full text, how its value is judged, where it goes (printing the value
// for the keys that show it), and what a refusal says.
enum class Refusal { kEmpty, kInvalid };
using KeyText = char[kKeyBytes];
struct MapKey {
  void (*keyText)(KeyText& key, int devId);
  bool (*valid)(int value);
  void (*store)(LANAbsIfMapEntry& row, int value);
  Refusal refusal;
};

// clang-format off
constexpr MapKey kMapKeys[] = {
    {[](KeyText& key, int devId) { std::snprintf(key, sizeof key, "lan channel-%d:listen_mode", devId); },
     [](int v) { return v == kListenModeIPv4 || v == kListenModeIPv6 || v == kListenModeBoth; },
     [](LANAbsIfMapEntry& row, int v) { row.listenMode = static_cast<uint8_t>(v); },
     Refusal::kEmpty},
    {[](KeyText& key, int devId) { std::snprintf(key, sizeof key, "lan channel-%d:IPv6_traffic", devId); },
     [](int v) { return v == 0 || v == 1; },
     [](LANAbsIfMapEntry& row, int v) { row.ipv6Traffic = static_cast<uint8_t>(v); },
     Refusal::kInvalid},
    {[](KeyText& key, int devId) { std::snprintf(key, sizeof key, "lan channel-%d:IPv6_listening_address", devId); },
     [](int v) { return v == 0 || v == 255; },
     [](LANAbsIfMapEntry& row, int v) { row.ipv6ListenAddress = static_cast<uint8_t>(v); },
     Refusal::kInvalid},
    {[](KeyText& key, int devId) { std::snprintf(key, sizeof key, "lan channel-%d:lan_mapped_porluxif", devId); },
     [](int v) { return v >= 1 && v <= 4; },
     [](LANAbsIfMapEntry& row, int v) {
       row.mappedAbsIf = static_cast<uint8_t>(v);
       std::printf("[LAN IF MAPPING]: PORLUXAbsIf_load_netconfig, AbsIfNum = %d\n", v);
     },
     Refusal::kEmpty},
    {[](KeyText& key, int devId) { std::snprintf(key, sizeof key, "lan channel-%d:lan_rmcp_prim_port", devId); },
     [](int v) { return v >= 0 && v <= 65535; },
     [](LANAbsIfMapEntry& row, int v) {
       row.rmcpPrimaryPort = static_cast<uint16_t>(v);
       std::printf("[LAN IF MAPPING]: PORLUXAbsIf_load_netconfig, PortNum = %d\n", v);
     },
     Refusal::kInvalid},
};
// clang-format on

bool IsStrictRow(uint32_t devId) {
  if (devId < kAlwaysStrictRows) return true;
  return PlatformFamilyIs(PlatformFamily::kKelvane);
}

void LoadRow(const dictionary* ini, uint32_t devId) {
  const bool strict = IsStrictRow(devId);
  LANAbsIfMapEntry& row = S_asLANAbsIfMap[devId];
  for (const MapKey& key : kMapKeys) {
    KeyText name = {};
    key.keyText(name, static_cast<int>(devId));
    const int value = iniparser_getint(ini, name, kMissingKey);
    if (key.valid(value)) {
      key.store(row, value);
    } else if (strict && key.refusal == Refusal::kEmpty) {
      LOG_TRACE(kLogSyslog, kLogError, "%s - Error: empty for key \"%s\", use default setting\n", kLoadFunction, name);
    } else if (strict) {
      LOG_TRACE(kLogSyslog, kLogError, "%s - Error: invalid data for key \"%s\", use default setting\n", kLoadFunction,
                name);
    }
  }
}

// The RMCP transport changes a row's port and IPv6 traffic switch while other threads read them.
uint16_t PortOf(LANAbsIfMapEntry& row) {
  return std::atomic_ref<uint16_t>(row.rmcpPrimaryPort).load(std::memory_order_relaxed);
}
uint8_t IPv6TrafficOf(LANAbsIfMapEntry& row) {
  return std::atomic_ref<uint8_t>(row.ipv6Traffic).load(std::memory_order_relaxed);
}

// The row of a channel, or null when the channel ID is out of range or names no LAN channel.
LANAbsIfMapEntry* RowOfChannel(uint8_t channelId) {
  if (channelId >= kLANAbsIfMapRows) return nullptr;
  const uint8_t devId = ChannelIDToDevID(channelId);
  if (devId >= kLANAbsIfMapRows) return nullptr;
  return &S_asLANAbsIfMap[devId];
}

}  // namespace

uint32_t PORLUXAbsIf_load_netconfig(void) {
  dictionary* ini = iniparser_load(szLanMapPORLUXIniFilePath);
  if (ini == nullptr) {
    LOG_TRACE(kLogSyslog, kLogError, "%s - failed to parse ini file\"%s\"\n", kLoadFunction, szLanMapPORLUXIniFilePath);
    return 0;
  }
  const uint32_t devices = LANGetChannelInstNum();
  for (uint32_t devId = 0; devId < devices && devId < kLANAbsIfMapRows; ++devId) LoadRow(ini, devId);
  iniparser_freedict(ini);
  return 0;
}

uint32_t PORLUXAbsIf_save_netconfig(void) { return 0; }

uint32_t LanGetPORLUXAbsIfMap(uint8_t devId, uint8_t* absIf) {
  if (devId >= kLANAbsIfMapRows) return kMapRefused;
  *absIf = S_asLANAbsIfMap[devId].mappedAbsIf;
  return kMapOk;
}

uint32_t LanGetPORLUXAbsIfMapDevID(uint8_t absIf, uint8_t* devId) {
  const uint32_t devices = LANGetChannelInstNum();
  for (uint8_t candidate = 0; candidate < devices && candidate < kLANAbsIfMapRows; ++candidate) {
    if (S_asLANAbsIfMap[candidate].mappedAbsIf != absIf) continue;
    *devId = candidate;
    return kMapOk;
  }
  return kMapRefused;
}

uint32_t LanGetPORLUXAbsIfMapPortNum(uint8_t channelId, uint16_t* port) {
  LANAbsIfMapEntry* row = RowOfChannel(channelId);
  if (row == nullptr) return kMapRefused;
  *port = PortOf(*row);
  return kMapOk;
}

uint32_t LanGetLanChannelMapPORLUXDataParam(uint8_t keyType, uint8_t key, uint8_t field, void* out) {
  LANAbsIfMapEntry* row = nullptr;
  if (keyType == kMapKeyDevId && key < kLANAbsIfMapRows) row = &S_asLANAbsIfMap[key];
  if (keyType == kMapKeyChannelId) row = RowOfChannel(key);
  if (row == nullptr || field > kMapFieldPort) return kMapRefused;
  const uint8_t bytes[] = {row->listenMode, IPv6TrafficOf(*row), row->ipv6ListenAddress, row->mappedAbsIf};
  if (field == kMapFieldPort) {
    const uint16_t port = PortOf(*row);
    std::memcpy(out, &port, sizeof port);
  } else {
    std::memcpy(out, &bytes[field], 1);
  }
  return kMapOk;
}

uint32_t LanSetPORLUXAbsIfMapIPv6Traffic(uint8_t channelId, uint32_t value) {
  LANAbsIfMapEntry* row = RowOfChannel(channelId);
  if (row == nullptr) return kMapRefused;
  std::atomic_ref<uint8_t>(row->ipv6Traffic).store(static_cast<uint8_t>(value), std::memory_order_relaxed);
  PORLUXAbsIf_save_netconfig();
  return kMapOk;
}

uint32_t LanSetPORLUXAbsIfMapPortNum(uint8_t channelId, uint16_t port) {
  LANAbsIfMapEntry* row = RowOfChannel(channelId);
  if (row == nullptr) return kMapRefused;
  std::atomic_ref<uint16_t>(row->rmcpPrimaryPort).store(port, std::memory_order_relaxed);
  PORLUXAbsIf_save_netconfig();
  return kMapOk;
}
