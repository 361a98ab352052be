// The sockets of an RMCP service: opening one with its receive thread, the removal handshake with that
// thread, and the lock that keeps sends and replacement of a socket apart.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "network/interface_map.h"
#include "network/lan_ip_config.h"
#include "network/net_layer.h"
#include "rmcp/rmcp_internal.h"

namespace {

constexpr uint32_t kReceiveTimeoutMs = 50;
constexpr uint16_t kThreadPriority = 1;
constexpr uint32_t kThreadTimeSlice = 4;

bool SetReuseAddress(int32_t socket) {
  const int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool SetReceiveTimeout(int32_t socket) {
  timeval timeout{};
  timeout.tv_usec = kReceiveTimeoutMs * 1000;
  return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

// Type of service and TTL of the device's IPv4 header parameters, one byte each at the IP level.
uint32_t ApplyIPHeader(const RMCPService& service, int32_t socket, const char* source) {
  if (G_asLANIPCfgInfo == nullptr) {
    RMCP_TRACE(source, "Error - Lan channel %d LANIPCfgInfo not exist!Not set IP header\n", service.channelId);
    return kRMCPFailure;
  }
  const LANIPCfgInfo& config = G_asLANIPCfgInfo[service.deviceIndex];
  uint32_t result = kRMCPOk;
  if (setsockopt(socket, IPPROTO_IP, IP_TOS, &config.typeOfService, 1) != 0) {
    RMCP_TRACE(source, "Lan channel %d socket set TOS failed!\n", service.channelId);
    result = kRMCPFailure;
  }
  if (setsockopt(socket, IPPROTO_IP, IP_TTL, &config.ttl, 1) != 0) {
    RMCP_TRACE(source, "Lan channel %d socket set TTL failed!\n", service.channelId);
    result = kRMCPFailure;
  }
  return result;
}

// Starts the family's receive thread, or wakes the one that parked itself at the last removal.
uint32_t StartListener(RMCPService& service, RMCPListener& listener, LxThreadEntry entry) {
  const uint32_t state = listener.state.load();
  if (state == kListenerParked) return _lx_ThreadResume(&listener.thread) == kLxSuccess ? kRMCPOk : kRMCPFailure;
  if (state != kListenerRunning) return kRMCPOk;
  if (_lx_ThreadCreate(&listener.thread, listener.threadName, entry, service.channelId, service.stack, kRMCPStackBytes,
                       kThreadPriority, kThreadPriority, kThreadTimeSlice, kLxStartAtOnce) != kLxSuccess) {
    S_aRMCPServiceTable[service.channelId].store(nullptr);
    return kRMCPFailure;
  }
  return kRMCPOk;
}

// A new socket could not be made: a service that never had one keeps going without (a later reset opens
// it); an old open socket is closed.
uint32_t CreationFailed(RMCPListener& listener, bool v6) {
  const int32_t old = listener.socket.load();
  if (old == kRMCPSocketNeverOpened) {
    listener.socket.store(kRMCPSocketClosed);
    return kRMCPOk;
  }
  if (old > 0) {
    if (!SetReuseAddress(old)) {
      if (v6) {
        std::printf("%s:%d\n", listener.threadName, __LINE__);
      } else {
        Close(old);
        listener.socket.store(kRMCPSocketClosed);
        return kRMCPFailure;
      }
    }
    _lx_ThreadSleep(kCloseSettleTicks);
    Close(old);
  }
  listener.socket.store(kRMCPSocketClosed);
  return kRMCPFailure;
}

// Steps after the socket exists: time-out, IP header, map port, thread.
uint32_t FinishInstance(RMCPService& service, RMCPListener& listener, int32_t socket, LxThreadEntry entry,
                        const char* source) {
  listener.socket.store(socket);
  if (!SetReceiveTimeout(socket)) {
    RMCP_TRACE(source, "Fatal error - Lan channel %d socket set timeout interval failed!\n", service.channelId);
    return kRMCPFailure;
  }
  uint32_t result = ApplyIPHeader(service, socket, source);
  LanSetPORLUXAbsIfMapPortNum(service.channelId, service.primaryPort.load());
  result |= StartListener(service, listener, entry);
  return result;
}

// The names carry the channel in place of their digit, so "ps" tells the channels' threads apart.
void NameThread(RMCPListener& listener, uint8_t channelId, bool v6) {
  constexpr size_t kDigit = 4;
  std::snprintf(listener.threadName, sizeof listener.threadName, "%s", v6 ? "RMCP0_v6" : "RMCP0");
  listener.threadName[kDigit] = static_cast<char>('0' + channelId);
}

uint32_t RemoveImp(RMCPListener& listener, void* boundAddress, size_t boundBytes) {
  const int32_t socket = listener.socket.load();
  if (socket <= 0) return kRMCPFailure;
  listener.state.store(kListenerRemovalRequested);
  for (uint32_t round = 0; round < kRemovalRounds; ++round) {
    _lx_ThreadSleep(kRemovalRoundTicks);
    if (listener.state.load() != kListenerParked) continue;
    if (!SetReuseAddress(socket)) {
      std::perror("setsockopt");
      Close(socket);
      listener.socket.store(kRMCPSocketClosed);
      return kRMCPFailure;
    }
    _lx_ThreadSleep(kCloseSettleTicks);
    Close(socket);
    listener.socket.store(kRMCPSocketClosed);
    std::memset(boundAddress, 0, boundBytes);
    return kRMCPOk;
  }
  listener.state.store(kListenerRunning);
  return kRMCPFailure;
}

}  // namespace

ListenerLock::ListenerLock(RMCPListener& listener) : listener_(listener) {
  while (pthread_mutex_trylock(&listener_.mutex) != 0) _lx_ThreadSleep(kLockRetryTicks);
}

ListenerLock::~ListenerLock() { pthread_mutex_unlock(&listener_.mutex); }

uint32_t RMCPCreateSocketInstance(RMCPService* service) {
  std::printf("[RMCP]: UDPCreateInstance, DevID = %d, ChannelID = %d, UDPPortNum = %d\n", service->deviceIndex,
              service->channelId, service->primaryPort.load());
  uint32_t bound = 0;
  const int32_t socket =
      UDPCreateInstance(service->deviceIndex, service->channelId, service->primaryPort.load(), &bound);
  if (socket < 0) return CreationFailed(service->v4, false);
  service->boundIPv4 = bound;
  NameThread(service->v4, service->channelId, false);
  return FinishInstance(*service, service->v4, socket, RMCPListenTask, kRMCPLogSource);
}

uint32_t RMCPCreateSocketInstance_IPv6(RMCPService* service) {
  std::printf("[RMCP]: UDPCreateInstance, DevID = %d, ChannelID = %d, UDPPortNum = %d\n", service->deviceIndex,
              service->channelId, service->primaryPort.load());
  const int32_t socket = UDPCreateInstance_IPv6(service->deviceIndex, service->channelId, service->primaryPort.load(),
                                                service->boundIPv6, sizeof service->boundIPv6);
  if (socket < 0) return CreationFailed(service->v6, true);
  NameThread(service->v6, service->channelId, true);
  return FinishInstance(*service, service->v6, socket, RMCPListenTask_IPv6, kRMCPv6LogSource);
}

uint32_t RMCPRemoveService_Imp(RMCPService* service) {
  return RemoveImp(service->v4, &service->boundIPv4, sizeof service->boundIPv4);
}

uint32_t RMCPRemoveService_IPv6_Imp(RMCPService* service) {
  return RemoveImp(service->v6, service->boundIPv6, sizeof service->boundIPv6);
}

uint32_t RMCPRemoveService(uint8_t channelId) {
  RMCPService* service = RMCPServiceOf(channelId);
  if (service == nullptr) return kRMCPFailure;
  const ListenerLock lock(service->v4);
  return RMCPRemoveService_Imp(service);
}

uint32_t RMCPRemoveService_IPv6(uint8_t channelId) {
  RMCPService* service = RMCPServiceOf(channelId);
  if (service == nullptr) return kRMCPFailure;
  const ListenerLock lock(service->v6);
  return RMCPRemoveService_IPv6_Imp(service);
}
