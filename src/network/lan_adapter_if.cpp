// Interface operations of the LAN configuration adapter on the control socket: IPv4 address and mask, MAC,
// the IPv4 header options of the socket, a static address with its routes, and the 802.1Q VLAN interface of
// a NIC.
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "core/log.h"
#include "ipmistack/network.h"
#include "network/lan_adapter.h"
#include "network/net_layer.h"
#include "network/vlan.h"

namespace {

constexpr uint8_t kMaxNICs = kNICNameCount;

std::mutex S_VLANLock;
uint32_t S_au32VLANID[kMaxNICs] = {kBuiltInVLANId, kBuiltInVLANId, kBuiltInVLANId, kBuiltInVLANId, kBuiltInVLANId};
uint8_t S_au8VLANEnabled[kMaxNICs] = {};

ifreq Request(const char* ifName) {
  ifreq request{};
  std::strncpy(request.ifr_name, ifName, IFNAMSIZ - 1);
  return request;
}

void PutIPv4(sockaddr* into, uint32_t networkOrder) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = networkOrder;
  std::memcpy(into, &address, sizeof address);
}

uint32_t GetIPv4(const sockaddr* from) {
  sockaddr_in address{};
  std::memcpy(&address, from, sizeof address);
  return ntohl(address.sin_addr.s_addr);
}

// The address in host order; false when the ioctl fails, with errno saying why.
bool ReadAddress(const char* ifName, unsigned long command, uint32_t& hostOrder) {
  ifreq request = Request(ifName);
  if (ioctl(G_Socket, command, &request) != 0) return false;
  hostOrder = GetIPv4(command == SIOCGIFNETMASK ? &request.ifr_netmask : &request.ifr_addr);
  return true;
}

// False when the ioctl fails, with errno saying why.
bool WriteAddress(const char* ifName, unsigned long command, uint32_t networkOrder) {
  ifreq request = Request(ifName);
  PutIPv4(command == SIOCSIFNETMASK ? &request.ifr_netmask : &request.ifr_addr, networkOrder);
  return ioctl(G_Socket, command, &request) == 0;
}

std::string VLANName(uint8_t nic) {
  return VLANInterfaceName(G_apu8IFName[nic], static_cast<uint16_t>(S_au32VLANID[nic]));
}

// With S_VLANLock held. Host order, 0 on failure.
uint32_t GetVLANAddress(uint8_t nic) {
  const std::string name = VLANName(nic);  // outlives the log, so errno is still the ioctl's
  uint32_t address = 0;
  if (!ReadAddress(name.c_str(), SIOCGIFADDR, address)) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetGetVLANIPAddress() - %s\n", std::strerror(errno));
  }
  return address;
}

// With S_VLANLock held.
bool SetVLANAddress(uint8_t nic, uint32_t networkOrderAddress) {
  const std::string name = VLANName(nic);
  if (WriteAddress(name.c_str(), SIOCSIFADDR, networkOrderAddress)) return true;
  LAN_DEBUG_MSG(kLanDebugError, "Error at NetSetVLANIPAddress() - %s\n", std::strerror(errno));
  return false;
}

// With S_VLANLock held.
void SwitchVLAN(uint8_t nic, bool enable) {
  const char* ifName = G_apu8IFName[nic];
  const auto vlanId = static_cast<uint16_t>(S_au32VLANID[nic]);
  if (enable && S_au8VLANEnabled[nic] == 0) {
    const uint32_t address = NetGetIPAddress(nic);
    NetSetIPAddress(nic, 0);
    AddVLAN(ifName, vlanId);
    SetVLANAddress(nic, htonl(address));
    S_au8VLANEnabled[nic] = 1;
    VLANLinkUp(ifName, vlanId);
  } else if (!enable && S_au8VLANEnabled[nic] != 0) {
    const uint32_t address = GetVLANAddress(nic);
    RemoveVLAN(ifName, vlanId);
    NetSetIPAddress(nic, htonl(address));
    S_au8VLANEnabled[nic] = 0;
  }
}

}  // namespace

uint32_t NetGetIPAddress(uint8_t nic) {
  if (nic >= kMaxNICs) return 0;
  uint32_t address = 0;
  if (!ReadAddress(G_apu8IFName[nic], SIOCGIFADDR, address)) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetGetIPAddress() - %s\n", std::strerror(errno));
  }
  return address;
}

uint32_t NetGetNetMask(uint8_t nic) {
  if (nic >= kMaxNICs) return 0;
  uint32_t mask = 0;
  if (!ReadAddress(G_apu8IFName[nic], SIOCGIFNETMASK, mask)) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetGetNetMask() - %s\n", std::strerror(errno));
  }
  return mask;
}

uint32_t NetSetIPAddress(uint8_t nic, uint32_t networkOrderAddress) {
  if (nic >= kMaxNICs) return kNetFailure;
  if (WriteAddress(G_apu8IFName[nic], SIOCSIFADDR, networkOrderAddress)) return kNetOk;
  LAN_DEBUG_MSG(kLanDebugError, "Error at NetSetIPAddress() - %s\n", std::strerror(errno));
  return kNetFailure;
}

uint32_t NetGetMACAddress(uint8_t nic, uint8_t mac[kLANMACBytes]) {
  if (nic >= kMaxNICs || mac == nullptr) return kNetFailure;
  ifreq request = Request(G_apu8IFName[nic]);
  if (ioctl(G_Socket, SIOCGIFHWADDR, &request) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at VirtualGetMACAddress() - %s\n", std::strerror(errno));
    return kNetFailure;
  }
  std::memcpy(mac, request.ifr_hwaddr.sa_data, kLANMACBytes);
  return kNetOk;
}

uint32_t NetMACAddrSet(uint8_t nic, const uint8_t mac[kLANMACBytes]) {
  NICInfoTableEntry* block = NetNICBlock(nic);
  if (block == nullptr || mac == nullptr) return kNetFailure;
  std::memcpy(block->mac, mac, kLANMACBytes);
  return kNetOk;
}

uint32_t NetGetVLANIPAddress(uint8_t nic) {
  if (nic >= kMaxNICs) return 0;
  const std::lock_guard guard(S_VLANLock);
  return GetVLANAddress(nic);
}

uint32_t NetSetVLANIPAddress(uint8_t nic, uint32_t networkOrderAddress) {
  if (nic >= kMaxNICs) return kNetFailure;
  const std::lock_guard guard(S_VLANLock);
  return SetVLANAddress(nic, networkOrderAddress) ? kNetOk : kNetFailure;
}

uint32_t NetSetIPV4Header(uint8_t /*nic*/, uint8_t ttl, uint8_t /*flags*/, uint8_t precedence) {
  const int ttlValue = ttl;
  if (setsockopt(G_Socket, IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetSetIPV4Header(IP_TTL) - %s\n", std::strerror(errno));
    return kNetFailure;
  }
  const int tos = precedence;
  if (setsockopt(G_Socket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetSetIPV4Header(IP_TOS) - %s\n", std::strerror(errno));
    return kNetFailure;
  }
  return kNetOk;
}

uint32_t NetGetIPV4Header(void) {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(G_Socket, IPPROTO_IP, IP_TTL, &value, &length) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetGetIPV4Header(IP_TTL) - %s\n", std::strerror(errno));
    return kNetFailure;
  }
  LAN_DEBUG_MSG(kLanDebugTrace, "IP_TTL %d\n", value);
  length = sizeof value;
  if (getsockopt(G_Socket, IPPROTO_IP, IP_TOS, &value, &length) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetGetIPV4Header(IP_TOS) - %s\n", std::strerror(errno));
    return kNetFailure;
  }
  LAN_DEBUG_MSG(kLanDebugTrace, "IP_TOS %d\n", value);
  return kNetOk;
}

uint32_t NetIPConfigSet(uint8_t nic, uint32_t address, uint32_t mask, uint32_t gateway) {
  if (nic >= kMaxNICs) return kNetFailure;
  if (!WriteAddress(G_apu8IFName[nic], SIOCSIFADDR, htonl(address)) ||
      !WriteAddress(G_apu8IFName[nic], SIOCSIFNETMASK, htonl(mask))) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at NetIPConfigSet() - %s\n", std::strerror(errno));
    return kNetFailure;
  }
  NetClearRouteTable(nic);
  NetAddRouteEntry(nic, htonl(address), htonl(mask), 0);
  NetAddRouteEntry(nic, 0, 0, htonl(gateway));
  if (G_asLANIPCfgInfo != nullptr && nic < LANGetChannelInstNum()) {
    LANIPCfgInfo& info = G_asLANIPCfgInfo[nic];
    ARPPacketSend(nic, info.gatewayMAC, info.gatewayAddress);
  }
  return kNetOk;
}

uint32_t NetLinkUp(void) { return kNetOk; }
uint32_t NetLinkDown(void) { return kNetOk; }
uint32_t ARPHardwareAddrFind(void) { return kNetOk; }

uint32_t NetVLANEnable(uint8_t nic, uint32_t enable) {
  if (nic >= kMaxNICs) return kNetOk;
  const std::lock_guard guard(S_VLANLock);
  SwitchVLAN(nic, enable == 1);
  return kNetOk;
}

uint32_t NetVLANSetID(uint8_t nic, uint32_t vlanId) {
  if (NetNICBlock(nic) == nullptr) return kNetFailure;
  const std::lock_guard guard(S_VLANLock);
  if (S_au8VLANEnabled[nic] == 0) {
    S_au32VLANID[nic] = vlanId;
    return kNetOk;
  }
  SwitchVLAN(nic, false);
  S_au32VLANID[nic] = vlanId;
  SwitchVLAN(nic, true);
  return kNetOk;
}

uint32_t NetVLANSetPriority(uint8_t nic, uint8_t priority) {
  if (nic >= kMaxNICs) return kVLANFailure;
  const std::lock_guard guard(S_VLANLock);
  return SetVLANPriority(G_apu8IFName[nic], static_cast<uint16_t>(S_au32VLANID[nic]), priority);
}

uint32_t NetVLANId(uint8_t nic) {
  if (nic >= kMaxNICs) return 0;
  const std::lock_guard guard(S_VLANLock);
  return S_au32VLANID[nic];
}

bool NetVLANEnabled(uint8_t nic) {
  if (nic >= kMaxNICs) return false;
  const std::lock_guard guard(S_VLANLock);
  return S_au8VLANEnabled[nic] != 0;
}

uint32_t VLANLinkUp(const char* ifName, uint32_t vlanId) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LOG_TRACE(kLogSyslog, kLogError, "socket open error!\n");
    return kNetFailure;
  }
  ifreq request = Request(VLANInterfaceName(ifName, static_cast<uint16_t>(vlanId)).c_str());
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  if (ok) return kNetOk;
  LOG_TRACE(kLogSyslog, kLogError, "ioctl error!\n");
  return kNetFailure;
}
