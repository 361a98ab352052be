// Rebinding an RMCP service: a new primary port, a reset after the interface or its addresses changed, the
// IPv4 header parameters and the IPv6 traffic switch; and the queries on the service's port.
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/platform_family.h"
#include "ipmistack/command.h"
#include "network/interface_map.h"
#include "network/lan_cfg_access.h"
#include "network/lan_ip_params.h"
#include "network/lan_records.h"
#include "rmcp/rmcp_internal.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kListenOwnAddress = 0;
constexpr uint8_t kListenAnyAddress = 255;
constexpr uint8_t kTrafficOff = 0;
constexpr uint8_t kTrafficOn = 1;
constexpr uint16_t kStandardPort = 623;
constexpr uint16_t kCmmMgntPort = 703;
constexpr uint8_t kForce = 1;

bool IPv6Enabled(const RMCPService& service) {
  const LANAbsIfDesc* desc = RMCPInterfaceOf(service);
  return desc != nullptr && desc->ipv6Enabled == 1;
}

bool IsOpen(const RMCPListener& listener) { return listener.socket.load() > 0; }

uint32_t CurrentIPv4(const RMCPService& service) {
  if (G_asNICInfo == nullptr || service.deviceIndex >= LANGetChannelInstNum()) return 0;
  return G_asNICInfo[service.deviceIndex].currentIPv4.load();
}

bool SameIPv6AsBound(const RMCPService& service) {
  if (G_asNICInfo == nullptr || service.deviceIndex >= LANGetChannelInstNum()) return false;
  return std::memcmp(G_asNICInfo[service.deviceIndex].ipv6Address, service.boundIPv6, sizeof service.boundIPv6) == 0;
}

// The IPv6 socket on the any-address serves both families when IPv6 is on for the interface and the channel.
bool IPv6ServesBoth(const RMCPService& service, uint8_t listenMode, uint8_t traffic, bool* failed) {
  *failed = false;
  if (listenMode != kListenModeBoth) return false;
  uint8_t listenAddress = 0;
  if (!MapIPv6ListenAddress(service.channelId, &listenAddress)) {
    RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam IPv6 traffic fail!\n", "RMCPSetPrimPortNum");
    *failed = true;
    return false;
  }
  return listenAddress == kListenAnyAddress && IPv6Enabled(service) && traffic == kTrafficOn;
}

}  // namespace

uint32_t RMCPSetPrimPortNum(uint8_t channelId, uint16_t port, uint8_t force) {
  const char* fn = __func__;
  RMCPService* service = RMCPServiceOf(channelId);
  if (service == nullptr) {
    RMCP_TRACE(kRMCPLogSource, "%s Service is NULL!\n", fn);
    return kRMCPFailure;
  }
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
  bool failed = false;
  const bool ipv6Only = IPv6ServesBoth(*service, listenMode, traffic, &failed);
  if (failed) return kRMCPFailure;
  if (ipv6Only && IsOpen(service->v4)) RMCPRemoveService(channelId);
  uint32_t result = kRMCPOk;
  if (listenMode == kListenModeIPv6 || listenMode == kListenModeBoth) {
    result = RMCPSetPrimPortNum_IPv6(service, port, force);
    if (result != kRMCPOk) {
      RMCP_TRACE(kRMCPLogSource, "%s RMCPSetPrimPortNum_IPv6 return failed!\n", fn);
      return result;
    }
  }
  if ((listenMode == kListenModeIPv4 || listenMode == kListenModeBoth) && !ipv6Only) {
    const ListenerLock lock(service->v4);
    const uint32_t v4 = RMCPSetPrimPortNum_IPv4_Imp(service, port, force);
    if (v4 != kRMCPOk) RMCP_TRACE(kRMCPLogSource, "%s RMCPSetPrimPortNum_IPv4_Imp return failed!\n", fn);
    result |= v4;
  }
  return result;
}

uint32_t RMCPSetPrimPortNum_IPv4_Imp(RMCPService* service, uint16_t port, uint8_t force) {
  if (port == service->primaryPort.load() && CurrentIPv4(*service) == service->boundIPv4 && force == 0) {
    return kRMCPOk;
  }
  if (IsOpen(service->v4) && RMCPRemoveService_Imp(service) != kRMCPOk) return kRMCPFailure;
  service->primaryPort.store(port);
  return RMCPCreateSocketInstance(service);
}

uint32_t RMCPSetPrimPortNum_IPv6(RMCPService* service, uint16_t port, uint8_t force) {
  const char* fn = __func__;
  const uint8_t channelId = service->channelId;
  uint8_t traffic = 0;
  if (!MapIPv6Traffic(channelId, &traffic)) {
    RMCP_TRACE(kRMCPv6LogSource, "%s LanGetLanChannelMapPORLUXDataParam IPv6 traffic fail, channel id = %d!\n", fn,
               channelId);
    return kRMCPFailure;
  }
  if (traffic == kTrafficOff || !IPv6Enabled(*service)) {
    RMCP_TRACE(kRMCPv6LogSource, "%s disable RMCP for IPv6 access\n", fn);
    RMCPRemoveService_IPv6(channelId);
    return kRMCPOk;
  }
  if (traffic != kTrafficOn) return kRMCPOk;
  uint8_t listenAddress = 0;
  if (!MapIPv6ListenAddress(channelId, &listenAddress)) {
    RMCP_TRACE(kRMCPv6LogSource, "%s LanGetLanChannelMapPORLUXDataParam IP listen addr!, channel id = %d\n", fn,
               channelId);
    return kRMCPFailure;
  }
  if (listenAddress == kListenAnyAddress && IsOpen(service->v6) && port == service->primaryPort.load()) {
    return kRMCPOk;
  }
  const ListenerLock lock(service->v6);
  return RMCPSetPrimPortNum_IPv6_Imp(service, port, force);
}

uint32_t RMCPSetPrimPortNum_IPv6_Imp(RMCPService* service, uint16_t port, uint8_t force) {
  uint8_t listenAddress = kListenAnyAddress;
  MapIPv6ListenAddress(service->channelId, &listenAddress);
  if (listenAddress == kListenOwnAddress && port == service->primaryPort.load() && SameIPv6AsBound(*service) &&
      force == 0) {
    return kRMCPOk;
  }
  if (IsOpen(service->v6) && RMCPRemoveService_IPv6_Imp(service) != kRMCPOk) {
    RMCP_TRACE(kRMCPv6LogSource, "%s RMCPRemoveService_IPv6_Imp fail!\n", __func__);
    return kRMCPFailure;
  }
  service->primaryPort.store(port);
  return RMCPCreateSocketInstance_IPv6(service);
}

uint32_t RMCPResetService(uint8_t channelId, uint8_t force) {
  const char* fn = __func__;
  RMCPService* service = RMCPServiceOf(channelId);
  if (service == nullptr) {
    RMCP_TRACE(kRMCPLogSource, "%s channel %d is NULL!\n", fn, channelId);
    return kRMCPFailure;
  }
  uint8_t listenMode = 0;
  uint16_t port = 0;
  if (!MapListenMode(channelId, &listenMode)) {
    RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam listen mode fail!\n", fn);
    return kRMCPFailure;
  }
  if (!MapPort(channelId, &port)) {
    RMCP_TRACE(kRMCPLogSource, "%s get PORLUXAbsIFMapPortNum fail!\n", fn);
    return kRMCPFailure;
  }
  const LANAbsIfDesc* desc = RMCPInterfaceOf(*service);
  if (desc != nullptr) {
    {
      const ListenerLock lock(service->v4);
      std::memset(service->interfaceName, 0, sizeof service->interfaceName);
      std::memcpy(service->interfaceName, desc->ifName, sizeof service->interfaceName - 1);
    }
    return RMCPSetPrimPortNum(channelId, port, force);
  }
  // The interface is gone: close what listens on it.
  uint8_t listenAddress = kListenOwnAddress;
  MapIPv6ListenAddress(channelId, &listenAddress);
  if (listenMode == kListenModeIPv4 ||
      (listenMode == kListenModeBoth && (listenAddress == kListenOwnAddress || IsOpen(service->v4)))) {
    RMCPRemoveService(channelId);
  }
  if (listenMode == kListenModeIPv6 || listenMode == kListenModeBoth) RMCPRemoveService_IPv6(channelId);
  RMCP_TRACE(kRMCPLogSource, "%s can't get porlux ifdata!\n", fn);
  return kRMCPFailure;
}

uint32_t RMCPSetIPv4Header(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response) {
  // A header the configuration refused (its code is in the response) was not stored: nothing to rebind for.
  if (LANIPConfigDataAccess(channelId, kDaSetLanConfigParam, request, response, 1) != 0 ||
      response->completionCode != 0) {
    return kRMCPFailure;
  }
  return RMCPResetService(channelId, kForce);
}

uint32_t RMCPSetIPv6Traffic(uint8_t channelId, uint8_t mode) {
  if (LanSetPORLUXAbsIfMapIPv6Traffic(channelId, mode) != kMapOk) return kRMCPFailure;
  uint8_t listenMode = 0;
  if (!MapListenMode(channelId, &listenMode)) {
    RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam listen mode fail!\n", __func__);
    return kRMCPFailure;
  }
  if (listenMode == kListenModeIPv4) return kRMCPOk;
  const uint8_t flag = mode == kTrafficOff && listenMode == kListenModeIPv6 ? kTrafficOff : kTrafficOn;
  if (IPMISessionCtrlSetChannelTraffic(channelId, flag) != kSessionOk) return kRMCPFailure;
  return RMCPResetService(channelId, 0);
}

uint32_t RMCPGetIPv6Traffic(uint8_t channelId, LANCfgAccessRequest* /*request*/, LANCfgAccessResponse* response) {
  if (response == nullptr) return kRMCPFailure;
  uint8_t traffic = 0;
  response->completionCode = 0;
  if (!MapIPv6Traffic(channelId, &traffic)) {
    RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam IPv6 traffic fail!\n", __func__);
    response->completionCode = kCcInvalidDataField;
    return kRMCPOk;
  }
  response->data[0] = traffic;
  return kRMCPOk;
}

uint32_t RMCPGetPrimaryPortNum(uint8_t channelId, uint16_t* port) {
  RMCPService* service = RMCPServiceOf(channelId);
  uint8_t listenMode = 0;
  if (service == nullptr || port == nullptr) return kRMCPFailure;
  if (!MapListenMode(channelId, &listenMode)) {
    RMCP_TRACE(kRMCPLogSource, "%s LanGetLanChannelMapPORLUXDataParam listen mode fail!\n", __func__);
    return kRMCPFailure;
  }
  bool open = false;
  if (listenMode == kListenModeIPv4) open = IsOpen(service->v4);
  if (listenMode == kListenModeIPv6) open = IsOpen(service->v6);
  if (listenMode == kListenModeBoth) open = IsOpen(service->v4) || IsOpen(service->v6);
  if (!open) return kRMCPFailure;
  *port = service->primaryPort.load();
  return kRMCPOk;
}

uint32_t RMCPIsPort623(uint8_t channelId) {
  uint16_t port = 0;
  if (LanGetPORLUXAbsIfMapPortNum(channelId, &port) != kMapOk) {
    RMCP_TRACE(kRMCPLogSource, "%s get PORLUXAbsIFMapPortNum fail!\n", __func__);
    return kRMCPPortNo;
  }
  return port == kStandardPort ? kRMCPPortYes : kRMCPPortNo;
}

uint32_t RMCPIsCmmMgntPort(uint8_t channelId) {
  if (!PlatformFamilyIs(PlatformFamily::kKelvane)) return kRMCPPortNo;
  uint16_t port = 0;
  if (LanGetPORLUXAbsIfMapPortNum(channelId, &port) != kMapOk || port != kCmmMgntPort) return kRMCPPortNo;
  return Is2ndLanChannel(channelId) != 0 ? kRMCPPortYes : kRMCPPortNo;
}
