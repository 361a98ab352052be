// The network manager's settings in the state folder: one "KEY VALUE" line per field, interface fields
// prefixed "ifN.", written to a new file and renamed over the old one so that a crash leaves either.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "network_manager_internal.h"

namespace netmgr {
namespace {

using Getter = std::string (*)(const NetIfConfig&);
using Setter = bool (*)(NetIfConfig&, const std::string&);
// Turns Settings into text lines and back through one table, in which each row joins a key to the
// function that formats a field and the one that parses it. LoadSettings splits each line at its
// first space and gives it to ApplyLine, which handles the global keys and passes "ifN." keys on
// to ApplyInterfaceSetting. StoreSettings walks the same table, so both directions share their
// keys. Traffic class, hop limit and DUID lie outside NetIfConfig and are handled beside the
// table. Nothing here locks, so callers must keep loads, changes and saves apart.
struct FieldRow {
  const char* key;
  Getter get;
  Setter set;
};

// The member is a template argument, so each instance is a plain function that fits the Getter
// pointer in kFields.
template <auto Member>
std::string GetNumber(const NetIfConfig& c) {
  return std::to_string(c.*Member);
}

template <auto Member>
bool SetNumber(NetIfConfig& c, const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  using Field = std::remove_reference_t<decltype(c.*Member)>;
  // The complement of zero, cast back to the field's type, is its largest value: 255 for a
  // uint8_t, so "256" is refused. The cast is needed because ~ promotes small types to int. Empty
  // text and trailing characters such as "12x" are refused too.
  if (end == text.c_str() || *end != '\0' || value > static_cast<Field>(~Field{})) return false;
  c.*Member = static_cast<Field>(value);
  return true;
}

template <size_t N>
bool SetChars(char (&into)[N], const std::string& text) {
  // N counts the terminator, so a 16-byte field takes at most 15 characters. Longer text is
  // refused rather than cut, and the field keeps its value.
  if (text.size() >= N) return false;
  // Clears the whole field, so that nothing of a longer earlier text remains after the new one.
  std::memset(into, 0, N);
  std::memcpy(into, text.data(), text.size());
  return true;
}

template <auto Member>
std::string GetText(const NetIfConfig& c) {
  return std::string(c.*Member);
}

template <auto Member>
bool SetText(NetIfConfig& c, const std::string& text) {
  return SetChars(c.*Member, text);
}

// Only the first entry of ipv6Addresses has rows in the table; the others are not saved.
std::string GetStaticAddress(const NetIfConfig& c) { return c.ipv6Addresses[0].address; }
bool SetStaticAddress(NetIfConfig& c, const std::string& t) { return SetChars(c.ipv6Addresses[0].address, t); }
std::string GetStaticPrefix(const NetIfConfig& c) { return std::to_string(c.ipv6Addresses[0].prefixLength); }
bool SetStaticPrefix(NetIfConfig& c, const std::string& t) {
  c.ipv6Addresses[0].prefixLength = static_cast<uint16_t>(std::strtoul(t.c_str(), nullptr, 10));
  return true;
}
std::string GetStaticEnable(const NetIfConfig& c) { return std::to_string(c.ipv6Addresses[0].enable); }
bool SetStaticEnable(NetIfConfig& c, const std::string& t) {
  c.ipv6Addresses[0].enable = static_cast<uint8_t>(std::strtoul(t.c_str(), nullptr, 10));
  return true;
}

// A member pointer cannot name one array element, so the link settings take their index as the
// template argument instead.
template <size_t L>
std::string GetLink(const NetIfConfig& c) {
  return std::to_string(c.linkSettings[L]);
}
template <size_t L>
bool SetLink(NetIfConfig& c, const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value > 0xFF) return false;
  c.linkSettings[L] = static_cast<uint8_t>(value);
  return true;
}

template <size_t R>
std::string GetRouter(const NetIfConfig& c) {
  const NetIfRouter& r = c.staticRouters[R];
  // The longest line is 115 characters: two addresses of 45, a prefix length of 5 digits, a MAC of
  // 17 and three spaces.
  char line[160];
  std::snprintf(line, sizeof line, "%s %s %u %02x:%02x:%02x:%02x:%02x:%02x", r.address, r.prefix, r.prefixLength,
                r.mac[0], r.mac[1], r.mac[2], r.mac[3], r.mac[4], r.mac[5]);
  return line;
}

template <size_t R>
bool SetRouter(NetIfConfig& c, const std::string& text) {
  char address[kNetIPv6TextBytes] = {};
  char prefix[kNetIPv6TextBytes] = {};
  unsigned length = 0;
  unsigned m[kNetMACBytes] = {};
  // All nine fields must be present. The widths of 45 leave room for the terminator and must
  // follow kNetIPv6TextBytes if it changes.
  if (std::sscanf(text.c_str(), "%45s %45s %u %x:%x:%x:%x:%x:%x", address, prefix, &length, &m[0], &m[1], &m[2], &m[3],
                  &m[4], &m[5]) != 9) {
    return false;
  }
  NetIfRouter& r = c.staticRouters[R];
  // The record is written only after the whole line has parsed, so a refused line leaves the
  // router as it was.
  std::memcpy(r.address, address, sizeof address);
  std::memcpy(r.prefix, prefix, sizeof prefix);
  r.prefixLength = static_cast<uint16_t>(length);
  for (size_t i = 0; i < kNetMACBytes; ++i) r.mac[i] = static_cast<uint8_t>(m[i]);
  return true;
}

// Rows are found by key, so their order only sets the order of lines in the file. Renaming a key
// makes lines saved under the old one be ignored, and the getter and setter of a row must name the
// same field.
constexpr FieldRow kFields[] = {
    {"state", GetNumber<&NetIfConfig::ifState>, SetNumber<&NetIfConfig::ifState>},
    {"mtu", GetNumber<&NetIfConfig::mtu>, SetNumber<&NetIfConfig::mtu>},
    {"link.1", GetLink<0>, SetLink<0>},
    {"link.2", GetLink<1>, SetLink<1>},
    {"link.3", GetLink<2>, SetLink<2>},
    {"vlan.state", GetNumber<&NetIfConfig::vlanState>, SetNumber<&NetIfConfig::vlanState>},
    {"vlan.id", GetNumber<&NetIfConfig::vlanId>, SetNumber<&NetIfConfig::vlanId>},
    {"vlan.priority", GetNumber<&NetIfConfig::vlanPriority>, SetNumber<&NetIfConfig::vlanPriority>},
    {"ipv4.state", GetNumber<&NetIfConfig::ipv4State>, SetNumber<&NetIfConfig::ipv4State>},
    {"ipv4.flags", GetNumber<&NetIfConfig::addrFlags>, SetNumber<&NetIfConfig::addrFlags>},
    {"ipv4.address", GetText<&NetIfConfig::ipv4Address>, SetText<&NetIfConfig::ipv4Address>},
    {"ipv4.mask", GetText<&NetIfConfig::ipv4Mask>, SetText<&NetIfConfig::ipv4Mask>},
    {"ipv4.gateway", GetText<&NetIfConfig::ipv4Gateway>, SetText<&NetIfConfig::ipv4Gateway>},
    {"arp.reply", GetNumber<&NetIfConfig::arpReply>, SetNumber<&NetIfConfig::arpReply>},
    {"ipv6.state", GetNumber<&NetIfConfig::ipv6State>, SetNumber<&NetIfConfig::ipv6State>},
    {"ipv6.flags", GetNumber<&NetIfConfig::ipv6Flags>, SetNumber<&NetIfConfig::ipv6Flags>},
    {"ipv6.linklocal", GetText<&NetIfConfig::ipv6LinkLocal>, SetText<&NetIfConfig::ipv6LinkLocal>},
    {"ipv6.prefix", GetNumber<&NetIfConfig::ipv6PrefixLength>, SetNumber<&NetIfConfig::ipv6PrefixLength>},
    {"ipv6.static.address", GetStaticAddress, SetStaticAddress},
    {"ipv6.static.prefix", GetStaticPrefix, SetStaticPrefix},
    {"ipv6.static.enable", GetStaticEnable, SetStaticEnable},
    {"ipv6.routers", GetNumber<&NetIfConfig::routerConfig>, SetNumber<&NetIfConfig::routerConfig>},
    {"ipv6.router1", GetRouter<0>, SetRouter<0>},
    {"ipv6.router2", GetRouter<1>, SetRouter<1>},
};

constexpr const char* kUnusedIPv6 = "::";
// Auto-negotiation on, 1000 Mb/s, full duplex (see the device capabilities of the mode).
constexpr uint8_t kFactoryLinkSettings[kNetLinkSettings] = {0x02, 0x04, 0x01};

// The index is 0-based here, while the file's "ifN." counts from 1. A disabled interface gets
// all-zero IPv4 addresses but still has its IPv4 and IPv6 states on; ifState is what marks it off.
NetIfConfig FactoryInterface(uint8_t index, bool enabled) {
  NetIfConfig c{};
  c.index = index;
  c.ifState = enabled ? kNetStateOn : kNetStateOff;
  std::snprintf(c.ifName, sizeof c.ifName, "%s", kLinkNames[index]);
  std::memcpy(c.linkSettings, kFactoryLinkSettings, sizeof c.linkSettings);
  c.vlanState = kNetStateOff;
  c.ipv4State = kNetStateOn;
  std::snprintf(c.ipv4Address, sizeof c.ipv4Address, "%s", enabled ? "192.0.2.2" : "0.0.0.0");
  std::snprintf(c.ipv4Mask, sizeof c.ipv4Mask, "%s", enabled ? "255.255.255.0" : "0.0.0.0");
  std::snprintf(c.ipv4Gateway, sizeof c.ipv4Gateway, "%s", enabled ? "192.0.2.1" : "0.0.0.0");
  c.arpReply = kNetArpReplyOn;
  c.ipv6State = kNetStateOn;
  std::snprintf(c.ipv6LinkLocal, sizeof c.ipv6LinkLocal, "%s", kUnusedIPv6);
  c.ipv6PrefixLength = 64;
  for (NetIfIPv6Entry& entry : c.ipv6Addresses) {
    std::snprintf(entry.address, sizeof entry.address, "%s", kUnusedIPv6);
    entry.kind = 2;
    entry.enable = kNetStateOff;
  }
  for (NetIfRouter& router : c.staticRouters) {
    // An address must not be left empty: GetRouter separates fields by spaces, and SetRouter would
    // then find only eight of its nine.
    std::snprintf(router.address, sizeof router.address, "%s", kUnusedIPv6);
    std::snprintf(router.prefix, sizeof router.prefix, "%s", kUnusedIPv6);
  }
  // Dynamic routers have no row in kFields, so these values are not saved.
  for (NetIfRouter& router : c.dynamicRouters) {
    std::snprintf(router.address, sizeof router.address, "%s", kUnusedIPv6);
    std::snprintf(router.prefix, sizeof router.prefix, "%s", kUnusedIPv6);
    router.prefixLength = 0xFF;
  }
  return c;
}

// Per-interface settings the record does not carry.
std::string DUIDText(const uint8_t (&duid)[kNetDUIDBufferBytes]) {
  std::string text;
  const size_t length = std::min<size_t>(duid[0], kNetDUIDMaxBytes);
  char byte[3];
  // Byte 0 holds the length, and the loop includes it: a length of 3 with the bytes 00 01 0a gives
  // "0300010a".
  for (size_t i = 0; i <= length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", duid[i]);
    text += byte;
  }
  return text;
}

bool SetDUIDText(uint8_t (&duid)[kNetDUIDBufferBytes], const std::string& text) {
  uint8_t parsed[kNetDUIDBufferBytes] = {};
  const size_t count = text.size() / 2;
  if (text.size() % 2 != 0 || count == 0 || count > kNetDUIDBufferBytes) return false;
  for (size_t i = 0; i < count; ++i) {
    char* end = nullptr;
    const std::string pair = text.substr(2 * i, 2);
    parsed[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
    if (end != pair.c_str() + 2) return false;
  }
  // The length byte must agree with the text: "0300010a" is 4 bytes, and 3 + 1 = 4. Nothing has
  // been copied to the caller's buffer before this check.
  if (parsed[0] > kNetDUIDMaxBytes || parsed[0] + 1u != count) return false;
  // Copies the whole buffer, so the zeros after the new DUID wipe the tail of a longer old one.
  std::memcpy(duid, parsed, sizeof parsed);
  return true;
}

bool SetByte(uint8_t& into, const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value > 0xFF) return false;
  into = static_cast<uint8_t>(value);
  return true;
}

bool ApplyInterfaceSetting(Settings& settings, size_t slot, const std::string& field, const std::string& value) {
  if (field == "ipv6.trafficclass") return SetByte(settings.trafficClass[slot], value);
  if (field == "ipv6.hoplimit") {
    // Parsed into a local first, because SetByte would already have overwritten the setting by the
    // time 0 is refused.
    uint8_t hopLimit = 0;
    if (!SetByte(hopLimit, value) || hopLimit == 0) return false;
    settings.hopLimit[slot] = hopLimit;
    return true;
  }
  if (field == "ipv6.duid") return SetDUIDText(settings.duid[slot], value);
  for (const FieldRow& row : kFields) {
    if (field == row.key) return row.set(settings.interfaces[slot], value);
  }
  return false;
}

bool ApplyLine(Settings& settings, const std::string& key, const std::string& value) {
  if (key == "hostname") return SetChars(settings.global.hostName, value);
  if (key == "mode") return (settings.mode = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10))), true;
  if (key == "ncsi") {
    settings.ncsiChannel = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    return true;
  }
  unsigned number = 0;
  int used = 0;
  // sscanf returns 1 even when the dot is missing, so %n tells the cases apart. "if2.mtu" gives
  // number 2 and used 4, leaving "mtu"; "if2mtu" leaves used at 0 and is refused.
  if (std::sscanf(key.c_str(), "if%u.%n", &number, &used) != 1 || used == 0) return false;
  // Must come before the subtraction below, where 0 would wrap round to a huge slot.
  if (number < 1 || number > kInterfaceCount) return false;
  return ApplyInterfaceSetting(settings, number - 1, key.substr(static_cast<size_t>(used)), value);
}

}  // namespace

Settings FactorySettings() {
  Settings settings{};
  for (uint8_t i = 0; i < kInterfaceCount; ++i) {
    // Only the first interface starts enabled.
    settings.interfaces[i] = FactoryInterface(i, i == 0);
    settings.hopLimit[i] = 64;
  }
  settings.mode = 1;
  return settings;
}

// Overwrites only what the file names, so the caller must fill settings beforehand, for instance
// from FactorySettings. A missing file changes nothing, and if a key occurs twice the last
// accepted line wins.
void LoadSettings(Settings& settings) {
  FILE* file = std::fopen(kStorePath, "r");
  if (file == nullptr) return;
  // Holds 255 characters. A longer line would arrive in pieces and be parsed as several, so a new
  // field's line must stay below that.
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Splits at the first space only, since router values contain spaces themselves. An empty
    // value still has its space, because only line ends are trimmed, and so loads as empty text.
    const size_t space = text.find(' ');
    if (space == std::string::npos) continue;
    // The result is dropped on purpose of tolerance: an unknown key or refused value leaves its
    // setting alone and the remaining lines are still read.
    ApplyLine(settings, text.substr(0, space), text.substr(space + 1));
  }
  std::fclose(file);
}

bool StoreSettings(const Settings& settings) {
  const std::string temporary = std::string(kStorePath) + ".new";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return false;
  bool ok = std::fprintf(file, "hostname %s\nmode %u\nncsi %u\n", settings.global.hostName, settings.mode,
                         settings.ncsiChannel) > 0;
  for (uint8_t i = 0; i < kInterfaceCount; ++i) {
    for (const FieldRow& row : kFields) {
      // The string from row.get lives until the end of this full expression, so its c_str stays
      // valid during the call.
      ok = ok && std::fprintf(file, "if%u.%s %s\n", i + 1u, row.key, row.get(settings.interfaces[i]).c_str()) > 0;
    }
    ok = ok && std::fprintf(file, "if%u.ipv6.trafficclass %u\nif%u.ipv6.hoplimit %u\n", i + 1u,
                            settings.trafficClass[i], i + 1u, settings.hopLimit[i]) > 0;
    // A length byte of 0 means there is no DUID, and no line is written for it.
    if (settings.duid[i][0] != 0) {
      ok = ok && std::fprintf(file, "if%u.ipv6.duid %s\n", i + 1u, DUIDText(settings.duid[i]).c_str()) > 0;
    }
  }
  // Closes the file whatever happened before, and counts a failed flush as a failed save, so that
  // an incomplete file is never renamed into place.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    std::remove(temporary.c_str());
    return false;
  }
  return std::rename(temporary.c_str(), kStorePath) == 0;
}

}  // namespace netmgr
