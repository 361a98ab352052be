// The RMCP service of each LAN channel: creation over the interface map, the primary port, resets after
// network changes and the IPv6 traffic switch.
#include <cstring>

#include "core/utils.h"
#include "network/interface_map.h"
#include "network/lan_adapter.h"
#include "network/lan_records.h"
#include "rmcp/rmcp_internal.h"

std::atomic<RMCPService*> S_aRMCPServiceTable[kRMCPMaxChannels] = {};

namespace {

constexpr uint8_t kListenOwnAddress = 0;
constexpr uint8_t kListenAnyAddress = 255;
constexpr uint8_t kTrafficOff = 0;
constexpr uint8_t kTrafficOn = 1;

bool ReadMap(uint8_t channelId, uint8_t field, void* out) {
  return LanGetLanChannelMapPORLUXDataParam(kMapKeyChannelId, channelId, field, out) == kMapOk;
}

bool IPv6Enabled(const RMCPService& service) {
  const LANAbsIfDesc* desc = RMCPInterfaceOf(service);
  return desc != nullptr && desc->ipv6Enabled == 1;
}

void CopyInterfaceName(RMCPService& service) {
  std::memset(service.interfaceName, 0, sizeof service.interfaceName);
  const LANAbsIfDesc* desc = RMCPInterfaceOf(service);
  if (desc != nullptr) std::memcpy(service.interfaceName, desc->ifName, sizeof service.interfaceName - 1);
}

bool InitListener(RMCPListener& listener, uint8_t* buffer) {
  listener.state.store(kListenerRunning);
  listener.socket.store(kRMCPSocketNeverOpened);
  listener.receiveBuffer = buffer;
  return pthread_mutex_init(&listener.mutex, nullptr) == 0;
}

// Which sockets a channel's listen mode asks for at creation.
uint32_t OpenSockets(RMCPService& service, uint8_t listenMode, uint8_t traffic) {
  const char* fn = "RMCPCreateService";
  uint32_t result = kRMCPOk;
  if (listenMode == kListenModeIPv4) return RMCPCreateSocketInstance(&service);
  if (listenMode == kListenModeBoth) {
    uint8_t listenAddress = 0;
    if (!MapIPv6ListenAddress(service.channelId, &listenAddress)) {
      RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam IPv6 traffic fail!\n", fn);
      return kRMCPFailure;
    }
    if (listenAddress == kListenOwnAddress) {
      result = RMCPCreateSocketInstance(&service);
    } else if (listenAddress == kListenAnyAddress) {
      const uint32_t v6Enabled = IPv6Enabled(service) ? 1 : 0;
      RMCP_TRACE(kRMCPLogSource, "%s bIPv6Enable = %d, nIPv6Traffic = %d!\n", fn, v6Enabled, traffic);
      // With both set, the IPv6 socket on the any-address serves IPv4 peers too.
      if (v6Enabled == 0 || traffic == kTrafficOff) result = RMCPCreateSocketInstance(&service);
    }
  } else if (listenMode != kListenModeIPv6) {
    return kRMCPFailure;
  }
  if (traffic == kTrafficOn) return result | RMCPCreateSocketInstance_IPv6(&service);
  service.v6.socket.store(kRMCPSocketClosed);
  return result;
}

}  // namespace

RMCPService* RMCPServiceOf(uint8_t channelId) {
  return channelId < kRMCPMaxChannels ? S_aRMCPServiceTable[channelId].load() : nullptr;
}

bool MapListenMode(uint8_t channelId, uint8_t* out) { return ReadMap(channelId, kMapFieldListenMode, out); }
bool MapIPv6Traffic(uint8_t channelId, uint8_t* out) { return ReadMap(channelId, kMapFieldIPv6Traffic, out); }
bool MapIPv6ListenAddress(uint8_t channelId, uint8_t* out) {
  return ReadMap(channelId, kMapFieldIPv6ListenAddress, out);
}
bool MapPort(uint8_t channelId, uint16_t* out) { return ReadMap(channelId, kMapFieldPort, out); }

const LANAbsIfDesc* RMCPInterfaceOf(const RMCPService& service) {
  if (G_psLANAbsIfDescTable == nullptr || service.deviceIndex >= LANGetChannelInstNum()) return nullptr;
  const LANAbsIfDesc& desc = G_psLANAbsIfDescTable[service.deviceIndex];
  return desc.absIfId != kNoAbsIf ? &desc : nullptr;
}

// The sockets' bookkeeping in the network layer is sized into the service's memory as well.
uint32_t RMCPQueryServiceMemSize(void) {
  return RoundUp4(static_cast<uint32_t>(sizeof(RMCPService)) + QuerySocketInfoMemSize());
}

uint32_t RMCPCreateService(uint8_t deviceIndex, uint8_t channelId, RMCPService* service) {
  const char* fn = __func__;
  // Checked first, so that a second creation leaves the existing service exactly as it was.
  if (service == nullptr || channelId >= kRMCPMaxChannels || RMCPServiceOf(channelId) != nullptr) return kRMCPFailure;
  uint16_t port = 0;
  if (!MapPort(channelId, &port)) {
    RMCP_TRACE(kRMCPLogSource, "%s get PORLUXAbsIFMapPortNum fail!\n", fn);
    return kRMCPFailure;
  }
  service->deviceIndex = deviceIndex;
  service->channelId = channelId;
  service->primaryPort.store(port);
  if (!InitListener(service->v4, service->receiveIPv4)) {
    RMCP_TRACE(kRMCPLogSource, "%s, pthread_mutex_init fail!\n", fn);
    return kRMCPFailure;
  }
  CopyInterfaceName(*service);
  if (!InitListener(service->v6, service->receiveIPv6)) {
    RMCP_TRACE(kRMCPLogSource, "%s, IPv6 pthread_mutex_init fail!\n", fn);
    return kRMCPFailure;
  }
  S_aRMCPServiceTable[channelId].store(service);
  uint8_t listenMode = 0;
  uint8_t traffic = 0;
  if (!MapListenMode(channelId, &listenMode)) {
    RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam listen mode fail!\n", fn);
    return kRMCPFailure;
  }
  if (!MapIPv6Traffic(channelId, &traffic)) {
    RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam IPv6 traffic fail!\n", fn);
    return kRMCPFailure;
  }
  return OpenSockets(*service, listenMode, traffic);
}
