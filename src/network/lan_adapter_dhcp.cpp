// The DHCP state of each NIC, its link notifications, and the pick-up of a DHCP interface's addresses from the
// network manager. The DHCP client itself belongs to the network manager: here only its state is recorded.
#include <arpa/inet.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "ipmistack/network.h"
#include "network/lan_adapter.h"
#include "network/net_layer.h"

namespace {

constexpr uint8_t kMaxNICs = kNICNameCount;
// Long enough for the interface's DHCP client to hold its address again after the link came up.
constexpr std::chrono::milliseconds kLeaseWait{4000};

std::mutex S_DHCPLock;
uint8_t S_au8DHCPState[kMaxNICs] = {kDHCPStopped, kDHCPStopped, kDHCPStopped, kDHCPStopped, kDHCPStopped};

uint32_t HostOrderOf(const char* text) {
  in_addr address{};
  if (inet_aton(text, &address) == 0) return 0;
  return ntohl(address.s_addr);
}

template <typename Action>
void ForNICsOfEvent(uint32_t bit, uint32_t NICInfoTableEntry::*event, Action action) {
  const uint8_t n = static_cast<uint8_t>(LANGetChannelInstNum());
  for (uint8_t nic = 0; nic < n; ++nic) {
    NICInfoTableEntry* block = NetNICBlock(nic);
    if (block == nullptr || block->*event != bit) continue;
    if (block->valid == 0) {
      LAN_DEBUG_MSG(kLanDebugError, "NIC block is invalid!\n");
      continue;
    }
    if (block->addressSource == kAddressSourceDHCP) action(nic);
  }
}

}  // namespace

uint8_t NetDHCPState(uint8_t nic) {
  if (nic >= kMaxNICs) return 0;
  const std::lock_guard guard(S_DHCPLock);
  return S_au8DHCPState[nic];
}

uint32_t PORLUX_NetDHCPStart(uint8_t devId) {
  if (devId >= LANGetChannelInstNum() || G_psLANAbsIfDescTable == nullptr) return kNetFailure;
  NetIfConfig config{};
  if (qorv_porlux_ifconfget(G_psLANAbsIfDescTable[devId].absIfId, &config) != kNetMgrOk) return kNetFailure;
  const uint32_t values[3] = {HostOrderOf(config.ipv4Address), HostOrderOf(config.ipv4Mask),
                              HostOrderOf(config.ipv4Gateway)};
  DHCPStateChangeSetIP(devId, values);
  PORLUX_UpdateNICInfoTable(devId, values[0], values[1], values[2]);
  return kNetOk;
}

uint32_t NetDHCPStart(uint8_t nic) {
  if (nic >= kMaxNICs) return kNetOk;
  {
    const std::lock_guard guard(S_DHCPLock);
    if (S_au8DHCPState[nic] != kDHCPRunning) {
      S_au8DHCPState[nic] = kDHCPRunning;
      return kNetOk;
    }
  }
  std::this_thread::sleep_for(kLeaseWait);
  NICInfoTableEntry* block = NetNICBlock(nic);
  if (block != nullptr) {
    block->ipv4Address = NetGetIPAddress(nic);
    block->gateway = static_cast<uint32_t>(NetGetGateWayAddress(nic));
  }
  return kNetOk;
}

uint32_t NetDHCPStop(uint8_t nic) {
  if (nic >= kMaxNICs) return kNetOk;
  const std::lock_guard guard(S_DHCPLock);
  if (S_au8DHCPState[nic] == kDHCPRunning) S_au8DHCPState[nic] = kDHCPStopped;
  return kNetOk;
}

uint32_t NetDHCPSetName(uint8_t nic, const char* name) {
  return nic >= kMaxNICs || name == nullptr ? kNetFailure : kNetOk;
}

void NetNICLinkUpNotify(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  ForNICsOfEvent(bit, &NICInfoTableEntry::linkUpEvent, NetDHCPStart);
}

void NetNICLinkDownNotify(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  ForNICsOfEvent(bit, &NICInfoTableEntry::linkDownEvent, NetDHCPStop);
}
