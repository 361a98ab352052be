// ARP operations of the LAN configuration adapter: the kernel's ARP cache of a NIC's interface, ARP requests
// and gratuitous ARPs, the permanent entry of the default gateway, and the BMC's own ARP replies, which
// belong to the network manager.
#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ipmistack/network.h"
#include "network/lan_adapter.h"
#include "network/net_layer.h"

namespace {

std::mutex S_ARPLock;
uint32_t S_u32LastGatewayIP = 0;

arpreq Request(uint8_t nic, uint32_t address) {
  arpreq request{};
  sockaddr_in protocol{};
  protocol.sin_family = AF_INET;
  protocol.sin_addr.s_addr = htonl(address);
  std::memcpy(&request.arp_pa, &protocol, sizeof protocol);
  std::strncpy(request.arp_dev, G_apu8IFName[nic], sizeof request.arp_dev - 1);
  return request;
}

bool AllZero(const uint8_t mac[kLANMACBytes]) {
  for (uint32_t i = 0; i < kLANMACBytes; ++i) {
    if (mac[i] != 0) return false;
  }
  return true;
}

void AddressBytes(uint32_t hostOrder, uint8_t out[kIPv4Bytes]) { ConvertIPAddrDataToAu8MSB(hostOrder, out); }

}  // namespace

void ArpCacheFind(uint8_t nic, uint32_t address, uint8_t mac[kLANMACBytes]) {
  NICInfoTableEntry* block = NetNICBlock(nic);
  if (block == nullptr || mac == nullptr) return;
  arpreq request = Request(nic, address);
  if (ioctl(G_Socket, SIOCGARP, &request) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at ArpCacheFind() - %s\n", std::strerror(errno));
    return;
  }
  std::memcpy(mac, request.arp_ha.sa_data, kLANMACBytes);
  const std::lock_guard guard(S_ARPLock);
  if (address == block->ipv4Address) std::memcpy(block->mac, mac, kLANMACBytes);
}

void ArpCacheDel(uint8_t nic, uint32_t address) {
  if (nic >= kNICNameCount) return;
  arpreq request = Request(nic, address);
  request.arp_flags = ATF_PERM;
  if (ioctl(G_Socket, SIOCDARP, &request) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at ArpCacheDel() - %s\n", std::strerror(errno));
  }
}

void ArpCacheSet(uint8_t nic, uint32_t address, const uint8_t mac[kLANMACBytes]) {
  if (nic >= kNICNameCount || mac == nullptr || AllZero(mac)) return;
  arpreq request = Request(nic, address);
  request.arp_ha.sa_family = ARPHRD_ETHER;
  std::memcpy(request.arp_ha.sa_data, mac, kLANMACBytes);
  request.arp_flags = ATF_COM | ATF_PERM;
  if (ioctl(G_Socket, SIOCSARP, &request) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "Error at ArpCacheSet() - %s\n", std::strerror(errno));
  }
}

uint32_t NetARPSendARPPacket(uint8_t nic, uint32_t address) {
  NICInfoTableEntry* block = NetNICBlock(nic);
  if (block == nullptr) return kNetFailure;
  uint8_t bytes[kIPv4Bytes];
  AddressBytes(address, bytes);
  uint8_t found[kLANMACBytes] = {};
  if (ARPPacketSend(nic, found, bytes) == kARPOk && !AllZero(found)) {
    const std::lock_guard guard(S_ARPLock);
    std::memcpy(block->mac, found, kLANMACBytes);
  }
  return kNetOk;
}

uint32_t NetGetMACByIP(uint8_t nic, uint32_t address, uint8_t mac[kLANMACBytes]) {
  if (NetNICBlock(nic) == nullptr || mac == nullptr) return kNetFailure;
  const uint32_t networkOrder = htonl(address);
  if (GetMACFromARPEntry(G_apu8IFName[nic], networkOrder, mac) == kARPOk) return kNetOk;
  NetARPSendARPPacket(nic, address);
  return GetMACFromARPEntry(G_apu8IFName[nic], networkOrder, mac) == kARPOk ? kNetOk : kNetFailure;
}

uint32_t NetARPDeclareEntry(uint8_t nic, uint32_t address, const uint8_t mac[kLANMACBytes]) {
  NICInfoTableEntry* block = NetNICBlock(nic);
  if (block == nullptr || mac == nullptr) return kNetFailure;
  ArpCacheSet(nic, address, mac);
  const std::lock_guard guard(S_ARPLock);
  block->ipv4Address = address;
  std::memcpy(block->mac, mac, kLANMACBytes);
  return kNetOk;
}

uint32_t NetGatewayMACAddrSet(uint8_t nic, const uint8_t mac[kLANMACBytes]) {
  NICInfoTableEntry* block = NetNICBlock(nic);
  if (block == nullptr || mac == nullptr) return kNetFailure;
  const std::lock_guard guard(S_ARPLock);
  const uint32_t gateway = block->gateway;
  ArpCacheDel(nic, S_u32LastGatewayIP != 0 ? S_u32LastGatewayIP : gateway);
  ArpCacheSet(nic, gateway, mac);
  std::memcpy(block->gatewayMAC, mac, kLANMACBytes);
  S_u32LastGatewayIP = gateway;
  return kNetOk;
}

uint32_t NetARPRespControl(uint8_t devId, uint32_t enable) {
  if (devId >= LANGetChannelInstNum() || G_psLANAbsIfDescTable == nullptr) return kNetFailure;
  const uint8_t absIf = G_psLANAbsIfDescTable[devId].absIfId;
  if (absIf == kNoAbsIf) return kNetFailure;
  NetIfConfig config{};
  uint32_t size = sizeof config;
  if (qorv_porlux_ifconfdatainit(&config, &size) != kNetMgrOk) return kNetFailure;
  if (G_pu16CurrentMTU != nullptr) config.mtu = G_pu16CurrentMTU[devId];
  config.arpReply = enable != 0 ? kNetArpReplyOn : kNetArpReplyOff;
  std::memset(config.requester, 0, sizeof config.requester);
  return qorv_porlux_ifconfset(absIf, &config) == kNetMgrOk ? kNetOk : kNetFailure;
}
