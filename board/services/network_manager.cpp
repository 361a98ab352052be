// The board's network manager: the calls the library makes. A staged record is merged field by field (only
// fields that left their "unchanged" marker, flags only under their mask), kept, applied to the kernel and
// announced. A commit that cannot be applied or kept changes nothing.
#include <arpa/inet.h>
#include <sys/syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "network_manager_internal.h"

namespace netmgr {
namespace {

std::mutex g_lock;
bool g_started = false;
Settings g_settings{};

// Every call enters here: the first one loads the settings, makes the links and starts the announcer.
std::unique_lock<std::mutex> Enter() {
  std::unique_lock guard(g_lock);
  if (!g_started) {
    g_started = true;
    g_settings = FactorySettings();
    LoadSettings(g_settings);
    for (uint8_t i = 0; i < kInterfaceCount; ++i) {
      EnsureLink(kLinkNames[i], static_cast<uint8_t>(i + 1));
      const NetIfConfig unset{};
      ApplyToLink(kLinkNames[i], unset, g_settings.interfaces[i]);
    }
    ApplyHostName(g_settings.global);
    for (uint8_t i = 0; i < kInterfaceCount; ++i) ApplyHopLimit(kLinkNames[i], g_settings.hopLimit[i]);
    StartAnnouncer();
  }
  return guard;
}

std::optional<uint8_t> Slot(uint8_t absIf) {
  if (absIf < 1 || absIf > kInterfaceCount) return std::nullopt;
  return static_cast<uint8_t>(absIf - 1);
}

template <size_t N>
bool TextStaged(const char (&text)[N]) {
  return text[0] != '\0';
}

template <size_t N>
void MergeText(char (&into)[N], const char (&staged)[N]) {
  if (TextStaged(staged)) std::memcpy(into, staged, N);
  into[N - 1] = '\0';
}

template <size_t N>
bool ValidText(int family, const char (&text)[N]) {
  if (!TextStaged(text)) return true;
  if (std::memchr(text, '\0', N) == nullptr) return false;
  uint8_t address[16];
  return inet_pton(family, text, address) == 1;
}

void MergeU8(uint8_t& into, uint8_t staged, uint8_t marker) {
  if (staged != marker) into = staged;
}

void MergeU16(uint16_t& into, uint16_t staged, uint16_t marker) {
  if (staged != marker) into = staged;
}

uint16_t MergeMasked(uint16_t current, uint16_t staged, uint16_t mask) {
  return static_cast<uint16_t>((current & ~mask) | (staged & mask));
}

bool ValidStaged(const NetIfConfig& s) {
  bool ok = ValidText(AF_INET, s.ipv4Address) && ValidText(AF_INET, s.ipv4Mask) && ValidText(AF_INET, s.ipv4Gateway);
  ok = ok && ValidText(AF_INET6, s.ipv6LinkLocal);
  for (const NetIfIPv6Entry& entry : s.ipv6Addresses) ok = ok && ValidText(AF_INET6, entry.address);
  for (const NetIfRouter& router : s.staticRouters) {
    ok = ok && ValidText(AF_INET6, router.address) && ValidText(AF_INET6, router.prefix);
  }
  const bool vlanOk = s.vlanId == kNetUnchangedVLANId || s.vlanId < 4096;
  const bool priorityOk = s.vlanPriority == kNetUnchangedPriority || s.vlanPriority < 8;
  return ok && vlanOk && priorityOk;
}

void MergeIPv4(NetIfConfig& c, const NetIfConfig& s) {
  MergeU8(c.ipv4State, s.ipv4State, kNetUnchangedU8);
  c.addrFlags = MergeMasked(c.addrFlags, s.addrFlags, s.addrFlagsMask);
  MergeText(c.ipv4Address, s.ipv4Address);
  MergeText(c.ipv4Mask, s.ipv4Mask);
  MergeText(c.ipv4Gateway, s.ipv4Gateway);
  MergeU8(c.arpReply, s.arpReply, kNetUnchangedU8);
  MergeU8(c.ipSource, s.ipSource, kNetUnchangedU8);
  MergeU8(c.ipSourceAlternate, s.ipSourceAlternate, kNetUnchangedU8);
}

void MergeIPv6(NetIfConfig& c, const NetIfConfig& s) {
  MergeU8(c.ipv6State, s.ipv6State, kNetUnchangedU8);
  c.ipv6Flags = MergeMasked(c.ipv6Flags, s.ipv6Flags, s.ipv6FlagsMask);
  MergeText(c.ipv6LinkLocal, s.ipv6LinkLocal);
  MergeU16(c.ipv6PrefixLength, s.ipv6PrefixLength, kNetUnchangedPrefix);
  for (size_t i = 0; i < kNetIPv6Entries; ++i) {
    if (!TextStaged(s.ipv6Addresses[i].address)) continue;
    c.ipv6Addresses[i] = s.ipv6Addresses[i];
  }
  MergeU8(c.routerConfig, s.routerConfig, kNetUnchangedRouterConfig);
  for (size_t i = 0; i < kNetRouters; ++i) {
    const NetIfRouter& staged = s.staticRouters[i];
    NetIfRouter& router = c.staticRouters[i];
    MergeText(router.address, staged.address);
    MergeText(router.prefix, staged.prefix);
    MergeU16(router.prefixLength, staged.prefixLength, kNetUnchangedPrefix);
    if (staged.mac[0] != kNetUnchangedMACFirstByte) std::memcpy(router.mac, staged.mac, kNetMACBytes);
  }
}

NetIfConfig Merge(const NetIfConfig& current, const NetIfConfig& s) {
  NetIfConfig c = current;
  MergeU8(c.ifState, s.ifState, kNetUnchangedU8);
  if (s.mac[0] != kNetUnchangedMACFirstByte) std::memcpy(c.mac, s.mac, kNetMACBytes);
  MergeU16(c.mtu, s.mtu, 0);
  for (size_t i = 0; i < kNetLinkSettings; ++i) MergeU8(c.linkSettings[i], s.linkSettings[i], kNetUnchangedU8);
  MergeU8(c.vlanState, s.vlanState, kNetUnchangedU8);
  MergeU16(c.vlanId, s.vlanId, kNetUnchangedVLANId);
  MergeU8(c.vlanPriority, s.vlanPriority, kNetUnchangedPriority);
  MergeIPv4(c, s);
  MergeIPv6(c, s);
  return c;
}

// The kept settings are one line per field: a host name with a line break or other control character would
// add lines of its own to them.
bool ValidHostName(const char (&name)[sizeof(NetGlobalConfig::hostName)]) {
  if (std::memchr(name, '\0', sizeof name) == nullptr) return false;
  return IsValidHostname(name) != 0;
}

}  // namespace

// The record reports the DUID in force as text, "0a:1b:...", empty while none is set.
void ReportDUID(const uint8_t (&duid)[kNetDUIDBufferBytes], char (&text)[kNetDuidTextBytes]) {
  std::memset(text, 0, sizeof text);
  const size_t length = std::min<size_t>(duid[0], kNetDUIDMaxBytes);
  size_t at = 0;
  for (size_t i = 1; i <= length; ++i) {
    at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, i == 1 ? "%02x" : ":%02x", duid[i]));
  }
}

namespace {

void Empty(NetIfConfig& config) {
  config = NetIfConfig{};
  config.mac[0] = kNetUnchangedMACFirstByte;
  config.vlanId = kNetUnchangedVLANId;
  config.vlanPriority = kNetUnchangedPriority;
  config.ipv6PrefixLength = kNetUnchangedPrefix;
  config.routerConfig = kNetUnchangedRouterConfig;
  for (NetIfRouter& router : config.staticRouters) {
    router.mac[0] = kNetUnchangedMACFirstByte;
    router.prefixLength = kNetUnchangedPrefix;
  }
}

}  // namespace
}  // namespace netmgr

using netmgr::g_settings;

int32_t qorv_porlux_ifconfdatainit(NetIfConfig* config, uint32_t* size) {
  if (config == nullptr || size == nullptr || *size != sizeof(NetIfConfig)) return kNetMgrBadArgument;
  netmgr::Empty(*config);
  return kNetMgrOk;
}

int32_t qorv_porlux_glbconfdatainit(NetGlobalConfig* config, uint32_t* size) {
  if (config == nullptr || size == nullptr || *size != sizeof(NetGlobalConfig)) return kNetMgrBadArgument;
  *config = NetGlobalConfig{};
  return kNetMgrOk;
}

int32_t qorv_porlux_ifconfget(uint8_t absIf, NetIfConfig* config) {
  if (config == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  *config = g_settings.interfaces[*slot];
  netmgr::ReadFromLink(netmgr::kLinkNames[*slot], *config);
  netmgr::ReportDUID(g_settings.duid[*slot], config->dhcpv6Duid);
  return kNetMgrOk;
}

int32_t qorv_porlux_ifconfset(uint8_t absIf, const NetIfConfig* staged) {
  if (staged == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  if (!netmgr::ValidStaged(*staged)) return kNetMgrBadArgument;
  NetIfConfig& current = g_settings.interfaces[*slot];
  const NetIfConfig merged = netmgr::Merge(current, *staged);
  if (!netmgr::ApplyToLink(netmgr::kLinkNames[*slot], current, merged)) {
    netmgr::ApplyToLink(netmgr::kLinkNames[*slot], merged, current);  // what was half applied goes back
    return kNetMgrApplyFailed;
  }
  const NetIfConfig before = current;
  current = merged;
  if (!netmgr::StoreSettings(g_settings)) {
    current = before;
    netmgr::ApplyToLink(netmgr::kLinkNames[*slot], merged, before);
    return kNetMgrApplyFailed;
  }
  syslog(LOG_INFO, "network manager: interface %u committed (requested by \"%.63s\")", absIf, staged->requester);
  netmgr::AnnounceCommit();
  return kNetMgrOk;
}

int32_t qorv_porlux_glbconfset(const NetGlobalConfig* staged) {
  if (staged == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const NetGlobalConfig before = g_settings.global;
  if (staged->hostName[0] != '\0') {
    if (!netmgr::ValidHostName(staged->hostName)) return kNetMgrBadArgument;
    std::memcpy(g_settings.global.hostName, staged->hostName, sizeof staged->hostName);
  }
  if (!netmgr::StoreSettings(g_settings)) {
    g_settings.global = before;
    return kNetMgrApplyFailed;
  }
  netmgr::ApplyHostName(g_settings.global);
  netmgr::AnnounceCommit();
  return kNetMgrOk;
}

uint32_t netmgr::CurrentNCSIChannel() {
  const auto guard = netmgr::Enter();
  return g_settings.ncsiChannel;
}

int32_t qorv_porlux_glbconfget(NetGlobalConfig* config) {
  if (config == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  *config = g_settings.global;
  return kNetMgrOk;
}

int32_t qorv_porlux_ifconfv6_traffic_class_get(uint8_t absIf, uint8_t* trafficClass) {
  if (trafficClass == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  *trafficClass = g_settings.trafficClass[*slot];
  return kNetMgrOk;
}

int32_t qorv_porlux_ifconfv6_hop_limit_get(uint8_t absIf, uint8_t* hopLimit) {
  if (hopLimit == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  *hopLimit = g_settings.hopLimit[*slot];
  return kNetMgrOk;
}

// Traffic class and hop limit are settings of their own: kept, applied, and not announced, since the record
// does not carry them.
int32_t qorv_porlux_ifconfv6_traffic_class_set(uint8_t absIf, uint8_t trafficClass) {
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  const uint8_t before = g_settings.trafficClass[*slot];
  g_settings.trafficClass[*slot] = trafficClass;
  if (netmgr::StoreSettings(g_settings)) return kNetMgrOk;
  g_settings.trafficClass[*slot] = before;
  return kNetMgrApplyFailed;
}

int32_t qorv_porlux_ifconfv6_hop_limit_set(uint8_t absIf, uint8_t hopLimit) {
  if (hopLimit == 0) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  const char* link = netmgr::kLinkNames[*slot];
  const uint8_t before = g_settings.hopLimit[*slot];
  if (!netmgr::ApplyHopLimit(link, hopLimit)) return kNetMgrApplyFailed;
  g_settings.hopLimit[*slot] = hopLimit;
  if (netmgr::StoreSettings(g_settings)) return kNetMgrOk;
  g_settings.hopLimit[*slot] = before;
  netmgr::ApplyHopLimit(link, before);
  return kNetMgrApplyFailed;
}

int32_t qorv_porlux_ifconfv6_duid_set(uint8_t absIf, uint8_t index, const uint8_t* duid) {
  if (duid == nullptr || index != 0 || duid[0] == 0 || duid[0] > kNetDUIDMaxBytes) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  uint8_t before[kNetDUIDBufferBytes];
  std::memcpy(before, g_settings.duid[*slot], sizeof before);
  std::memset(g_settings.duid[*slot], 0, kNetDUIDBufferBytes);
  std::memcpy(g_settings.duid[*slot], duid, duid[0] + 1u);
  if (netmgr::StoreSettings(g_settings)) return kNetMgrOk;
  std::memcpy(g_settings.duid[*slot], before, sizeof before);
  return kNetMgrApplyFailed;
}

int32_t qorv_porlux_ifconfv6_duid_get(uint8_t absIf, uint8_t index, uint8_t* duid) {
  if (duid == nullptr || index != 0) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  std::memcpy(duid, g_settings.duid[*slot], kNetDUIDBufferBytes);
  return kNetMgrOk;
}

// 802.1Q reserves IDs 0 and 4095.
int32_t IsValidVLanId(uint16_t vlanId) {
  constexpr uint16_t kLastUsableVLANId = 4094;
  return vlanId >= 1 && vlanId <= kLastUsableVLANId ? 1 : 0;
}

namespace {
// The board is wired to one dedicated port per interface: mode 1 is its only network mode.
constexpr uint32_t kDedicatedMode = 1;
}  // namespace

int32_t qorv_porlux_netmgetmode(uint32_t* mode) {
  if (mode == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  *mode = g_settings.mode;
  return kNetMgrOk;
}

int32_t qorv_porlux_netmsetmode(uint32_t mode) {
  if (mode != kDedicatedMode) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  g_settings.mode = mode;
  return netmgr::StoreSettings(g_settings) ? kNetMgrOk : kNetMgrApplyFailed;
}

int32_t qorv_porlux_setNCSIChannel(uint8_t absIf, uint32_t channel) {
  if (channel >= netmgr::kNCSIChannels) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  if (!netmgr::Slot(absIf)) return kNetMgrUnknownInterface;
  g_settings.ncsiChannel = channel;
  return netmgr::StoreSettings(g_settings) ? kNetMgrOk : kNetMgrApplyFailed;
}

int32_t qorv_porlux_setNCSIChannelByNetmode(uint32_t mode, uint32_t channel) {
  if (mode != kDedicatedMode || channel >= netmgr::kNCSIChannels) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  g_settings.ncsiChannel = channel;
  return netmgr::StoreSettings(g_settings) ? kNetMgrOk : kNetMgrApplyFailed;
}

int32_t porlux_netmode_get_netmode_descriptor(uint32_t mode, uint8_t* passes, uint8_t* ifCount) {
  if (passes == nullptr || ifCount == nullptr || mode != kDedicatedMode) return kNetMgrBadArgument;
  *passes = 1;
  *ifCount = netmgr::kInterfaceCount;
  return kNetMgrOk;
}

int32_t qorv_porlux_getdefmac(uint8_t absIf, uint8_t* mac) {
  if (mac == nullptr) return kNetMgrBadArgument;
  const auto guard = netmgr::Enter();
  const std::optional<uint8_t> slot = netmgr::Slot(absIf);
  if (!slot) return kNetMgrUnknownInterface;
  NetIfConfig link{};
  netmgr::ReadFromLink(netmgr::kLinkNames[*slot], link);
  std::memcpy(mac, link.mac, kNetMACBytes);
  return kNetMgrOk;
}

int32_t IsValidNetmask(const char* text) {
  in_addr mask{};
  if (text == nullptr || inet_pton(AF_INET, text, &mask) != 1) return 0;
  const uint32_t value = ntohl(mask.s_addr);
  // Ones from the top, then zeros only: the complement plus one is a power of two (or zero for all ones).
  const uint32_t inverted = ~value;
  return value != 0 && (inverted & (inverted + 1)) == 0 ? 1 : 0;
}
