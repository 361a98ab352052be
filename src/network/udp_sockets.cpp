// The UDP sockets of the RMCP transport: one bound to a LAN device's IPv4 address, one to its IPv6 address
// (or the any-address), sending to a recorded peer, and the text form of a peer's address.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/log.h"
#include "network/interface_map.h"
#include "network/lan_channels.h"
#include "network/lan_records.h"
#include "network/net_layer.h"
#include "platform/log_service.h"
#include "platform/platform_hal.h"

namespace {

constexpr int32_t kNoSocket = -1;
constexpr uint8_t kListenAnyAddress = 255;
constexpr uint8_t kListenOwnAddress = 0;
constexpr uint8_t kAbsIfWithBindRetries = 1;
constexpr uint32_t kBindSettleTicks = 150;
constexpr uint32_t kBindRetryTicks = 100;
constexpr int kBindRetries = 10;
constexpr size_t kScopedTextMax = 109;
constexpr const char* kPlatformVLANSuffix = ".4090";
constexpr uint32_t kSessionLogCategory = 0x1000;
constexpr size_t kNameInfoBytes = 1025;

const LANAbsIfDesc* DescriptorOf(uint8_t devId) {
  if (G_psLANAbsIfDescTable == nullptr || devId >= LANGetChannelInstNum()) return nullptr;
  return &G_psLANAbsIfDescTable[devId];
}

const NICInfo* NICInfoOf(uint8_t devId) {
  if (G_asNICInfo == nullptr || devId >= LANGetChannelInstNum()) return nullptr;
  return &G_asNICInfo[devId];
}

bool HasAbsIf(uint8_t devId, uint8_t channelId, uint16_t port) {
  const LANAbsIfDesc* desc = DescriptorOf(devId);
  if (desc != nullptr && desc->absIfId != kNoAbsIf) return true;
  LOG_TRACE(kLogSyslog, kLogError,
            "[RMCP]: mapped PORLUX AbsIf doesn't exist ! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d\n", devId, channelId,
            port);
  return false;
}

std::string IPv6Text(const uint8_t address[kIPv6AddressBytes]) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, address, text, sizeof text);
  return text;
}

bool IsAllZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The scope of the device's own address on its interface ("address%interface"), or nothing.
std::optional<uint32_t> ScopeOfOwnAddress(const NICInfo& nic, const LANAbsIfDesc& desc) {
  std::string text = IPv6Text(nic.ipv6Address) + "%" + desc.ifName;
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) {
    LOG_TRACE(kLogSyslog, kLogInfo, "VLAN ID[4090] is added to the socket address.\n");
    text += kPlatformVLANSuffix;
  }
  if (text.size() > kScopedTextMax) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    LOG_TRACE(kLogSyslog, kLogError, "Error!- getaddrinfo failed!\n");
    return std::nullopt;
  }
  sockaddr_in6 resolved{};
  std::memcpy(&resolved, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof resolved));
  freeaddrinfo(found);
  return resolved.sin6_scope_id;
}

// The IPv6 address to bind for the device's listening address, or nothing when it cannot be made.
std::optional<sockaddr_in6> IPv6BindAddress(uint8_t channelId, uint16_t port, const NICInfo& nic,
                                            const LANAbsIfDesc& desc) {
  uint8_t listenAddress = 0;
  if (LanGetLanChannelMapPORLUXDataParam(kMapKeyChannelId, channelId, kMapFieldIPv6ListenAddress, &listenAddress) !=
      0) {
    LOG_TRACE(kLogSyslog, kLogError, "%s LanGetLanChannelMapPORLUXDataParam IP listen addr fail!\n",
              "UDPCreateInstance_IPv6");
    return std::nullopt;
  }
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  if (listenAddress == kListenAnyAddress) return address;
  if (listenAddress != kListenOwnAddress) return std::nullopt;
  const std::optional<uint32_t> scope = ScopeOfOwnAddress(nic, desc);
  if (!scope) return std::nullopt;
  std::memcpy(&address.sin6_addr, nic.ipv6Address, kIPv6AddressBytes);
  address.sin6_scope_id = *scope;
  return address;
}

bool SetIPv6Only(int32_t socket, uint8_t devId, uint8_t channelId) {
  uint8_t listenMode = 0;
  if (LanGetLanChannelMapPORLUXDataParam(kMapKeyChannelId, channelId, kMapFieldListenMode, &listenMode) != kMapOk) {
    LOG_TRACE(kLogSyslog, kLogError, "%s LanGetLanChannelMapPORLUXDataParam listen mode fail!\n",
              "UDPCreateInstance_IPv6");
    return false;
  }
  if (listenMode != kListenModeIPv6) return true;
  const int on = 1;
  if (setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
    LOG_TRACE(kLogSyslog, kLogWarning, "Warning - Lan channel %d socket set IPv6 only failed!\n", devId);
  }
  return true;
}

// Binds; an interface other than the first gets one attempt, the first one retries while its link comes up.
bool BindIPv6(int32_t socket, const sockaddr_in6& address, uint8_t devId, uint8_t channelId, uint16_t port,
              const LANAbsIfDesc& desc) {
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  const std::string text = IPv6Text(address.sin6_addr.s6_addr);
  for (int tries = 0;; ++tries) {
    if (Bind(socket, &generic, sizeof address) == 0) {
      LOG_TRACE(kLogSyslog, kLogInfo,
                "[RMCP]: IPv6 address is binding OK! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d IPAddr=[%s], "
                "try_count = %d\n",
                devId, channelId, port, text.c_str(), tries);
      return true;
    }
    const int error = errno;
    if (desc.absIfId != kAbsIfWithBindRetries) {
      LOG_TRACE(kLogSyslog, kLogError, "[RMCP]: Socket binding failed ! link is not ready, devid = %d\n", desc.absIfId);
      return false;
    }
    if (tries == kBindRetries) {
      LOG_TRACE(kLogSyslog, kLogError,
                "[RMCP]: Socket binding failed ! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d, IPAddr=[%s], errno = %d, "
                "errno_str = %s\n",
                devId, channelId, port, text.c_str(), error, std::strerror(error));
      LOG_TRACE(kLogSyslog, kLogError, "[RMCP] : sin6_scope_id = %d, intf = %s, try_count= %d\n",
                static_cast<int>(address.sin6_scope_id), desc.ifName, tries);
      return false;
    }
    _lx_ThreadSleep(kBindRetryTicks);
  }
}

// The system's socket address of a peer; nothing for a family the sockets do not speak.
std::optional<sockaddr_storage> SocketAddressOf(const UDPPeerAddress& peer) {
  sockaddr_storage storage{};
  if (peer.family == kPeerFamilyIPv4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(peer.port);
    v4->sin_addr.s_addr = htonl(UDPPeerIPv4(peer));
    return storage;
  }
  if (peer.family == kPeerFamilyIPv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(peer.port);
    std::memcpy(&v6->sin6_addr, peer.address, sizeof peer.address);
    v6->sin6_scope_id = htonl(peer.scopeId);
    return storage;
  }
  return std::nullopt;
}

bool IsLinkLocal(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }
bool IsIPv4Mapped(const uint8_t* a) { return IsAllZero(a, 10) && a[10] == 0xFF && a[11] == 0xFF; }

}  // namespace

int32_t UDPCreateInstance(uint8_t devId, uint8_t channelId, uint16_t port, uint32_t* boundAddress) {
  if (!HasAbsIf(devId, channelId, port)) return kNoSocket;
  const NICInfo* nic = NICInfoOf(devId);
  const uint32_t address = nic == nullptr ? 0 : nic->currentIPv4.load();
  if (address == 0) {
    LOG_TRACE(kLogSyslog, kLogError,
              "[RMCP]: IPv4 address is not ready ! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d IPAddr=[0x%x]\n", devId,
              channelId, port, address);
    return kNoSocket;
  }
  const int32_t socket = Socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    LOG_TRACE(kLogSyslog, kLogError,
              "[RMCP]: Create socket failed ! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d IPAddr=[0x%x]\n", devId,
              channelId, port, address);
    return kNoSocket;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(address);
  const auto* generic = reinterpret_cast<const sockaddr*>(&local);
  if (Bind(socket, &generic, sizeof local) != 0) {
    const int error = errno;
    LOG_TRACE(kLogSyslog, kLogError,
              "[RMCP]: Socket binding failed ! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d, IPAddr=[0x%x], errno = %d, "
              "errno_str = %s\n",
              devId, channelId, port, address, error, std::strerror(error));
    Close(socket);
    return kNoSocket;
  }
  LOG_TRACE(kLogSyslog, kLogInfo,
            "[RMCP]: IPv4 address is binding OK! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d IPAddr=[0x%x]\n", devId,
            channelId, port, address);
  if (boundAddress != nullptr) *boundAddress = address;
  return socket;
}

int32_t UDPCreateInstance_IPv6(uint8_t devId, uint8_t channelId, uint16_t port, uint8_t* boundAddress, uint32_t size) {
  if (!HasAbsIf(devId, channelId, port)) return kNoSocket;
  const LANAbsIfDesc& desc = *DescriptorOf(devId);
  const NICInfo* nic = NICInfoOf(devId);
  if (nic == nullptr || IsAllZero(nic->ipv6Address, kIPv6AddressBytes)) {
    LOG_TRACE(kLogSyslog, kLogError,
              "[RMCP]: IPv6 address is not ready ! u8DevID=%d, u8ChannelID=%d, u16PortNum=%d IPAddr=[0x0]\n", devId,
              channelId, port);
    return kNoSocket;
  }
  const int32_t socket = Socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return kNoSocket;
  if (!SetIPv6Only(socket, devId, channelId)) {
    Close(socket);
    return kNoSocket;
  }
  const std::optional<sockaddr_in6> address = IPv6BindAddress(channelId, port, *nic, desc);
  if (!address) {
    Close(socket);
    return kNoSocket;
  }
  _lx_ThreadSleep(kBindSettleTicks);
  if (!BindIPv6(socket, *address, devId, channelId, port, desc)) {
    Close(socket);
    return kNoSocket;
  }
  // The transport compares this with the device's address to see whether a rebind is due: the address bytes.
  if (boundAddress != nullptr) {
    std::memcpy(boundAddress, address->sin6_addr.s6_addr, std::min<uint32_t>(size, kIPv6AddressBytes));
  }
  return socket;
}

uint32_t UDPSendData(int32_t socket, const UDPPeerAddress* peer, uint32_t length, const uint8_t* data) {
  if (peer == nullptr) return kUDPFailed;
  const std::optional<sockaddr_storage> destination = SocketAddressOf(*peer);
  if (!destination) return kUDPFailed;
  const auto* generic = reinterpret_cast<const sockaddr*>(&*destination);
  const ssize_t sent = Sendto(socket, data, length, 0, &generic);
  return sent == static_cast<ssize_t>(length) ? kUDPOk : kUDPFailed;
}

uint32_t SessionIPtoString(const UDPPeerAddress* peer, char* buffer, uint32_t size) {
  if (peer == nullptr || buffer == nullptr || size == 0) return kUDPFailed;
  rz_log(kSessionLogCategory, "SessionIPtoString, IP family %d, IP address %x\n", peer->family, UDPPeerIPv4(*peer));
  std::memset(buffer, 0, size);
  const std::optional<sockaddr_storage> address = SocketAddressOf(*peer);
  if (!address) return kUDPFailed;
  const socklen_t length = peer->family == kPeerFamilyIPv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  char text[kNameInfoBytes] = {};
  const int result =
      getnameinfo(reinterpret_cast<const sockaddr*>(&*address), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  if (result != 0) {
    rz_log(kSessionLogCategory, "SessionIPtoString, getnameinfo failed %d\n", result);
    return kUDPFailed;
  }
  rz_log(kSessionLogCategory, "SessionIPtoString, getnameinfo %s\n", text);
  std::string shown = text;
  if (peer->family == kPeerFamilyIPv6 && IsLinkLocal(peer->address)) {
    shown = shown.substr(0, std::min<size_t>(shown.size(), size - 1));
    const size_t percent = shown.rfind('%');
    if (percent != std::string::npos) shown.resize(percent);
  } else if (peer->family == kPeerFamilyIPv6 && IsIPv4Mapped(peer->address)) {
    const size_t colon = shown.rfind(':');
    if (colon != std::string::npos) shown = shown.substr(colon + 1);
  }
  std::strncpy(buffer, shown.c_str(), size - 1);
  return kUDPOk;
}
