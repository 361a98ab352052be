// What the RMCP transport's own files share: the service table, the listener lock and the socket steps.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/log.h"
#include "rmcp/rmcp.h"

inline constexpr uint8_t kRMCPMaxChannels = 16;
extern std::atomic<RMCPService*> S_aRMCPServiceTable[kRMCPMaxChannels];
RMCPService* RMCPServiceOf(uint8_t channelId);

// A family's mutex, taken by trying once every 300 ms until it is got; released by destruction.
class ListenerLock {
 public:
  explicit ListenerLock(RMCPListener& listener);
  ~ListenerLock();
  ListenerLock(const ListenerLock&) = delete;
  ListenerLock& operator=(const ListenerLock&) = delete;

 private:
  RMCPListener& listener_;
};

// The steps of service creation, port change and removal; the callers hold the family's mutex where the
// steps replace the socket.
uint32_t RMCPCreateSocketInstance(RMCPService* service);
uint32_t RMCPCreateSocketInstance_IPv6(RMCPService* service);
uint32_t RMCPRemoveService_Imp(RMCPService* service);
uint32_t RMCPRemoveService_IPv6_Imp(RMCPService* service);
uint32_t RMCPSetPrimPortNum_IPv4_Imp(RMCPService* service, uint16_t port, uint8_t force);
uint32_t RMCPSetPrimPortNum_IPv6(RMCPService* service, uint16_t port, uint8_t force);
uint32_t RMCPSetPrimPortNum_IPv6_Imp(RMCPService* service, uint16_t port, uint8_t force);

// Waits of the removal handshake (a parked thread has stopped reading) and of the socket lock.
inline constexpr uint32_t kRemovalRounds = 4;
inline constexpr uint32_t kRemovalRoundTicks = 50;
inline constexpr uint32_t kCloseSettleTicks = 120;
inline constexpr uint32_t kLockRetryTicks = 30;

// The transport's trace lines carry the unit names the firmware's log readers know.
inline constexpr const char* kRMCPLogSource = "../../src/cdf/rmcp/RMCP";
inline constexpr const char* kRMCPv6LogSource = "../../src/cdf/rmcp/RMCP_IPv6";
#define RMCP_TRACE(source, ...) \
  LogTrace(kLogSyslog, kLogError, (source), __func__, static_cast<int16_t>(__LINE__), LogFormat(__VA_ARGS__))

// Map fields of a channel, each a u8 but the port; false when the map cannot be read.
bool MapListenMode(uint8_t channelId, uint8_t* out);
bool MapIPv6Traffic(uint8_t channelId, uint8_t* out);
bool MapIPv6ListenAddress(uint8_t channelId, uint8_t* out);
bool MapPort(uint8_t channelId, uint16_t* out);
// The device's interface descriptor row when it names an interface, else null.
const struct LANAbsIfDesc* RMCPInterfaceOf(const RMCPService& service);
