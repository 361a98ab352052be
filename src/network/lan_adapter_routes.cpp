// The kernel's IPv4 routes as the LAN configuration adapter sees them: reading "/proc/net/route" (at most ten
// routes), the default gateway, and adding or clearing routes of a NIC's interface.
#include <arpa/inet.h>
#include <net/route.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "network/lan_adapter.h"
#include "network/net_layer.h"

namespace {

constexpr const char* kRouteFile = "/proc/net/route";
constexpr size_t kHeaderLimit = 510;
constexpr size_t kLineBytes = 1024;
constexpr int kHexAddressChars = 8;

std::mutex S_RouteLock;
RouteTable S_sRouteTable{};
RouteTable* const S_psRouteTable = &S_sRouteTable;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t AddressOf(const char* hex) {
  sockaddr_in address{};
  if (NetHexToSockAddr(hex, &address) < 0) return 0;
  return address.sin_addr.s_addr;
}

// A hexadecimal field of the route file; 0 when it is not one.
unsigned HexField(const char* text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  return end != text && *end == '\0' ? static_cast<unsigned>(value) : 0;
}

// With S_RouteLock held.
void ReadRoutes() {
  S_psRouteTable->count = 0;
  FILE* file = std::fopen(kRouteFile, "r");
  if (file == nullptr) {
    LAN_DEBUG_MSG(kLanDebugError, "Open /proc/net/route error!\n");
    return;
  }
  char* format = PROC_GEN_FMT(kRouteFile, 0, file, "Iface", "%16s", "Destination", "%128s", "Gateway", "%128s", "Flags",
                              "%X", "RefCnt", "%d", "Use", "%d", "Metric", "%d", "Mask", "%128s", "MTU", "%d", "Window",
                              "%d", "IRTT", "%d", nullptr);
  char line[kLineBytes];
  while (S_psRouteTable->count < kRouteEntries && std::fgets(line, sizeof line, file) != nullptr) {
    char name[17] = {};
    char destination[129] = {};
    char gateway[129] = {};
    char mask[129] = {};
    char flagsText[16] = {};
    // Only the name, addresses, mask and flags are kept; the counters between them are read past as text.
    const int fields =
        std::sscanf(line, "%16s %128s %128s %15s %*s %*s %*s %128s", name, destination, gateway, flagsText, mask);
    if (fields < 5) continue;
    const unsigned flags = HexField(flagsText);
    RouteEntry& entry = S_psRouteTable->routes[S_psRouteTable->count++];
    entry = RouteEntry{};
    std::memcpy(entry.ifName, name, strnlen(name, 14));
    entry.destination = AddressOf(destination);
    entry.gateway = AddressOf(gateway);
    entry.mask = AddressOf(mask);
    entry.flags = flags;
  }
  std::free(format);
  std::fclose(file);
}

rtentry RouteRequest(char* device, uint32_t destination, uint32_t gateway, uint32_t mask, uint32_t flags) {
  rtentry route{};
  const auto put = [](sockaddr& into, uint32_t networkOrder) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = networkOrder;
    std::memcpy(&into, &address, sizeof address);
  };
  put(route.rt_dst, destination);
  put(route.rt_gateway, gateway);
  put(route.rt_genmask, mask);
  route.rt_flags = static_cast<unsigned short>(flags);
  route.rt_dev = device;
  return route;
}

}  // namespace

char* PROC_GEN_FMT(const char* /*name*/, int /*more*/, FILE* file, ...) {
  char header[kHeaderLimit + 2];
  if (file == nullptr || std::fgets(header, sizeof header, file) == nullptr) return nullptr;
  std::string format;
  for (char *save = nullptr, *title = strtok_r(header, " \t\n", &save); title != nullptr;
       title = strtok_r(nullptr, " \t\n", &save)) {
    const char* chosen = "%*s";
    va_list pairs;
    va_start(pairs, file);
    for (const char* expected = va_arg(pairs, const char*); expected != nullptr;
         expected = va_arg(pairs, const char*)) {
      const char* scan = va_arg(pairs, const char*);
      if (std::strcmp(expected, title) == 0) {
        chosen = scan;
        break;
      }
    }
    va_end(pairs);
    if (!format.empty()) format += ' ';
    format += chosen;
    if (format.size() > kHeaderLimit) return nullptr;
  }
  char* result = static_cast<char*>(std::malloc(format.size() + 1));
  if (result != nullptr) std::memcpy(result, format.c_str(), format.size() + 1);
  return result;
}

int NetHexToSockAddr(const char* text, sockaddr_in* out) {
  if (text == nullptr || out == nullptr) return -1;
  uint32_t value = 0;
  for (int i = 0; i < kHexAddressChars; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return -1;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  // The file prints the address as a number in the kernel's (little-endian) memory order.
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_addr.s_addr = htonl(SwichEndianU32(value));
  return kHexAddressChars;
}

void NetGetRouteTable(void) {
  const std::lock_guard guard(S_RouteLock);
  ReadRoutes();
}

const RouteTable& NetRouteTable(void) { return *S_psRouteTable; }

int32_t NetGetGateWayAddress(uint8_t /*nic*/) {
  FILE* file = std::fopen(kRouteFile, "r");
  if (file == nullptr) {
    LAN_DEBUG_MSG(kLanDebugError, "Open /proc/net/route error!");
    return 0;
  }
  char line[kLineBytes];
  uint32_t found = 0;
  if (std::fgets(line, sizeof line, file) != nullptr) {
    while (found == 0 && std::fgets(line, sizeof line, file) != nullptr) {
      char name[17] = {};
      char destination[129] = {};
      char gateway[129] = {};
      char flagsText[16] = {};
      if (std::sscanf(line, "%16s %128s %128s %15s", name, destination, gateway, flagsText) != 4) continue;
      if ((HexField(flagsText) & RTF_GATEWAY) != 0) found = ntohl(AddressOf(gateway));
    }
  }
  std::fclose(file);
  return static_cast<int32_t>(found);
}

void NetClearRouteTable(uint8_t nic) {
  if (nic >= kNICNameCount) return;
  const std::lock_guard guard(S_RouteLock);
  for (uint32_t i = 0; i < S_psRouteTable->count; ++i) {
    const RouteEntry& entry = S_psRouteTable->routes[i];
    rtentry route = RouteRequest(G_apu8IFName[nic], entry.destination, entry.gateway, entry.mask, entry.flags);
    if (ioctl(G_Socket, SIOCDELRT, &route) != 0) {
      LAN_DEBUG_MSG(kLanDebugError, "Error at NetClearRouteTable() - %s\n", std::strerror(errno));
    }
  }
  *S_psRouteTable = RouteTable{};
  ReadRoutes();
}

void NetAddRouteEntry(uint8_t nic, uint32_t destination, uint32_t mask, uint32_t gateway) {
  if (nic >= kNICNameCount) return;
  const uint32_t flags = gateway != 0 ? (RTF_UP | RTF_GATEWAY) : RTF_UP;
  const uint32_t network = destination != 0 ? (destination & mask) : 0;
  const std::lock_guard guard(S_RouteLock);
  rtentry route = RouteRequest(G_apu8IFName[nic], network, gateway, mask, flags);
  if (ioctl(G_Socket, SIOCADDRT, &route) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetAddRouteEntry() - %s\n", std::strerror(errno));
  }
  *S_psRouteTable = RouteTable{};
  ReadRoutes();
}
