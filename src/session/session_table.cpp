// The session service's tables: one per LAN channel, created by the host's LAN channel driver in memory it
// provides, published once complete, and the channel settings kept in it (access, limit, enables, keys).
#include "session/session_table.h"

#include <cstring>
#include <ctime>

#include "os/guards.h"
#include "session/session_events.h"
#include "session/session_service_internal.h"

uint32_t G_u32SessionIdleTime = 60000;
uint32_t G_u32SessionIdleReclaimTime = 63000;
uint32_t G_u32SessionSetupTime = 29000;
uint32_t G_u32TempSessionIDWaitTime = 3000;
uint32_t G_u32AuthFailureTime = 3000;

std::atomic<SessionTable*> G_asSessionTables[kMaxSessionChannels] = {};

namespace {

constexpr uint32_t kTimerStartTicks = 1;
constexpr uint8_t kTrafficOn = 1;
// The access modes that open a channel to LAN traffic (always available, shared).
constexpr uint8_t kAccessModeOpensTraffic = 0x03;

uintptr_t TimerInput(uint8_t channelId, uint8_t k) { return k + 256u * channelId; }

const SessEventCallback kActiveTimeout = IPMISessionCtrlOnSessionTimeout;
const SessEventCallback kSetupTimeout = IPMISessionCtrlOnTempSessionTimeout;

// Both slots of pair k: state, index, timers (created idle) and their session events.
bool PrepareSlotPair(SessionTable& table, uint8_t k) {
  SessionSlot& active = table.slots[k];
  SessionSlot& setup = SetupSlot(table, k);
  active.state = kSlotStateFree;
  active.slotIndex = k;
  active.lastActivity = 0;
  setup.state = kSlotStateFree;
  setup.slotIndex = k;
  const uintptr_t input = TimerInput(table.channelId, k);
  if (_lx_TimerCreate(&active.timer, "SessTimer", IPMISessionCtrlOnSessionTimerExpiry, input, kTimerStartTicks, 0, 0) !=
      kLxSuccess) {
    return false;
  }
  if (_lx_TimerCreate(&setup.timer, "TempSessTimer", IPMISessionCtrlOnTempSessionsTimerExpiry, input, kTimerStartTicks,
                      0, 0) != kLxSuccess) {
    return false;
  }
  const int32_t setupEvent = RegisterSessEvent(&kSetupTimeout);
  const int32_t activeEvent = RegisterSessEvent(&kActiveTimeout);
  if (setupEvent == kSessEventNone || activeEvent == kSessEventNone) return false;
  setup.sessionEvent = static_cast<uint32_t>(setupEvent);
  active.sessionEvent = static_cast<uint32_t>(activeEvent);
  return true;
}

// The table, when the channel ID can name one and it is published.
template <typename Fn>
uint32_t WithTable(uint8_t channelId, LxWaitOption wait, Fn&& fn) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr) return kSessionNoTable;
  const SemaphoreGuard lock(table->semaphore, wait);
  if (!lock) return kSessionBusy;
  fn(*table);
  return kSessionOk;
}

}  // namespace

SessionTable* SessionTableOf(uint8_t channelId) {
  if (channelId >= kMaxSessionChannels) return nullptr;
  return G_asSessionTables[channelId].load(std::memory_order_acquire);
}

uint32_t IPMISessionCtrlMonotonicSeconds(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec);
}

uint8_t IPMISessionCtrlInit(void) {
  for (std::atomic<SessionTable*>& entry : G_asSessionTables) entry.store(nullptr);
  return kInitRowOk;
}

uint32_t IPMISessionCtrlQueryServiceMemSize(void) {
  return static_cast<uint32_t>(sizeof(SessionTable) - sizeof(RMCPService)) + RMCPQueryServiceMemSize();
}

uint32_t IPMISessionCtrlCreateService(uint8_t channelId, uint8_t deviceByte, uintptr_t creator, void* memory) {
  if (channelId >= kMaxSessionChannels || memory == nullptr || SessionTableOf(channelId) != nullptr) {
    return kSessionFailed;
  }
  auto* table = static_cast<SessionTable*>(memory);
  table->channelId = channelId;
  table->deviceByte = deviceByte;
  table->creator = creator;
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    if (!PrepareSlotPair(*table, k)) return kSessionFailed;
  }
  if (_lx_SemaphoreCreate(&table->semaphore, nullptr, 1) != kLxSuccess) return kSessionFailed;
  RegisterSessionDataAccessOnce();
  if (!StartIdleReclaim(*table)) return kSessionFailed;
  // Published before the transport starts its receive threads, so that no datagram finds a half-made table.
  G_asSessionTables[channelId].store(table, std::memory_order_release);
  if (RMCPCreateService(deviceByte, channelId, &table->rmcp) != kRMCPOk) {
    G_asSessionTables[channelId].store(nullptr, std::memory_order_release);
    return kSessionFailed;
  }
  return kSessionOk;
}

uint32_t IPMISessionCtrlSetChannelAccess(uint8_t channelId, uint8_t access, uint8_t privilegeLimit) {
  bool trafficOff = false;
  const uint32_t result = WithTable(channelId, kLxWaitForever, [&](SessionTable& table) {
    table.channelAccess = access;
    table.privilegeLimit = privilegeLimit;
    trafficOff = table.trafficFlag == 0;
  });
  if (result != kSessionOk) return result;
  if ((access & kAccessModeOpensTraffic) != 0 && trafficOff) RMCPSetIPv6Traffic(channelId, kTrafficOn);
  return kSessionOk;
}

uint32_t IPMISessionCtrlGetChannelAccess(uint8_t channelId, uint8_t* access, uint8_t* privilegeLimit) {
  return WithTable(channelId, kSemaphoreTicks, [&](SessionTable& table) {
    uint8_t value = table.channelAccess;
    // A channel whose RMCP traffic is off is reported disabled, whatever access mode is stored.
    if (table.trafficFlag == 0) value &= static_cast<uint8_t>(~kAccessModeMask);
    if (access != nullptr) *access = value;
    if (privilegeLimit != nullptr) *privilegeLimit = table.privilegeLimit;
  });
}

uint32_t IPMISessionCtrlSetChannelTraffic(uint8_t channelId, uint8_t mode) {
  return WithTable(channelId, kLxWaitForever,
                   [&](SessionTable& table) { table.trafficFlag = mode == kTrafficOn ? 1 : 0; });
}

uint32_t IPMISessionCtrlSetAuthTypeEnables(uint8_t channelId, const uint8_t enables[5]) {
  if (enables == nullptr) return kSessionNoTable;
  return WithTable(channelId, kLxWaitForever,
                   [&](SessionTable& table) { std::memcpy(table.authTypeEnables, enables, kAuthTypeEnableBytes); });
}

uint32_t IPMISessionCtrlGetAuthTypeEnables(uint8_t channelId, uint8_t enables[kAuthTypeEnableBytes]) {
  if (enables == nullptr) return kSessionNoTable;
  return WithTable(channelId, kSemaphoreTicks,
                   [&](SessionTable& table) { std::memcpy(enables, table.authTypeEnables, kAuthTypeEnableBytes); });
}

uint32_t IPMISessionCtrlSetSecurityKey(uint8_t channelId, const uint8_t* kr, const uint8_t* kg) {
  return WithTable(channelId, kLxWaitForever, [&](SessionTable& table) {
    if (kr != nullptr) std::memcpy(table.kr, kr, kSessionKeyBytes);
    if (kg != nullptr) std::memcpy(table.kg, kg, kSessionKeyBytes);
  });
}

uint32_t IPMISessionCtrlGetSecurityKey(uint8_t channelId, uint8_t* kr, uint8_t* kg) {
  const SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr) return kSessionNoTable;
  if (kr != nullptr) std::memcpy(kr, table->kr, kSessionKeyBytes);
  if (kg != nullptr) std::memcpy(kg, table->kg, kSessionKeyBytes);
  return kSessionOk;
}

uint32_t IPMISessionCtrlSendRawData(uint8_t channelId, const UDPPeerAddress* peer, uint32_t length,
                                    const uint8_t* data) {
  if (SessionTableOf(channelId) == nullptr) return kSessionNoTable;
  return RMCPSendRawData(channelId, peer, length, data);
}
