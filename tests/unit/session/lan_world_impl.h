// Definitions of the LAN world; included by exactly one file of each test program that uses it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <thread>

#include "channel/channel_info.h"
#include "network/interface_map.h"
#include "network/lan_ip_config.h"
#include "network/lan_records.h"
#include "platform/host_lan_channel.h"
#include "rmcp/rmcp.h"
#include "session/payload_manager.h"
#include "session/session_events.h"
#include "session/v15.h"
#include "support/os_layer.h"
#include "support/wait_until.h"
#include "unit/session/datagrams.h"
#include "unit/session/lan_world.h"
#include "user/user_lockout.h"

// This program's LAN driver: the rows below are LAN channels by this send operation.
uint32_t LANChannelSendMsg(uint8_t, uint8_t, IPMIMsg*) { return kChannelFailure; }

namespace lan_world {

constexpr ChannelDriverOps kLanOps{nullptr, LANChannelSendMsg, nullptr, nullptr, nullptr};
constexpr ChannelInfo kUndefined{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr ChannelInfo kLan{"LAN", kChannelExists, 1,      0x01, kMediumLan, kMultiSession, kAuxNone, 4, 16,
                           5,     2000,           kLanOps};
// A serial row with no driver: its single session is published by the tests themselves.
constexpr ChannelInfo kSerial{"Serial", kChannelExists, 2, 0x01, kMediumSerial, kSingleSession, kAuxNone, 4, 4, 5,
                              500,      kNoChannelOps};
constexpr uint8_t kDevices = 4;
constexpr uint8_t kAccessAlways = 0x02;
constexpr uint8_t kLimitAdmin = 0x04;

std::array<LANAbsIfDesc, kDevices> descriptors{};
NICInfo nics[kDevices];
std::array<LANIPCfgInfo, kDevices> ipConfig{};

}  // namespace lan_world

const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    lan_world::kUndefined, lan_world::kLan,       lan_world::kLan,       lan_world::kLan,
    lan_world::kLan,       lan_world::kSerial,    lan_world::kUndefined, lan_world::kUndefined,
    lan_world::kUndefined, lan_world::kUndefined, lan_world::kUndefined, lan_world::kUndefined,
    lan_world::kUndefined, lan_world::kUndefined, lan_world::kUndefined, lan_world::kUndefined,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{};

void SetDeviceIPv4(uint8_t devId, uint32_t hostOrder) { lan_world::nics[devId].currentIPv4.store(hostOrder); }

void* NewTableMemory() {
  // Held here for the life of the program, as the host holds its tables.
  // Never destroyed: receive and reclaim threads use the tables until the process ends.
  static auto* held = new std::vector<SessionTable*>;
  const uint32_t size = IPMISessionCtrlQueryServiceMemSize();
  EXPECT_GE(size, sizeof(SessionTable));
  held->push_back(new SessionTable());
  return held->back();
}

void StartLanWorld() {
  static bool started = false;
  if (started) return;
  started = true;
  StartOsLayerWithTicks();
  for (uint8_t dev = 0; dev < lan_world::kDevices; ++dev) {
    lan_world::descriptors[dev].absIfId = static_cast<uint8_t>(dev + 1);
    std::strncpy(lan_world::descriptors[dev].ifName, "lo", kIfNameBytes - 1);
    lan_world::ipConfig[dev].ttl = 64;
    S_asLANAbsIfMap[dev].listenMode = kListenModeIPv4;
    S_asLANAbsIfMap[dev].ipv6Traffic = 0;
    S_asLANAbsIfMap[dev].rmcpPrimaryPort = kPortOf[dev];
  }
  S_asLANAbsIfMap[3].listenMode = kListenModeIPv6;
  S_asLANAbsIfMap[3].ipv6Traffic = 1;
  S_asLANAbsIfMap[3].ipv6ListenAddress = 255;
  lan_world::descriptors[3].ipv6Enabled = 1;
  lan_world::nics[3].ipv6Address[15] = 1;  // ::1
  SetDeviceIPv4(0, kLoopbackIPv4);
  SetDeviceIPv4(2, kLoopbackIPv4);
  G_psLANAbsIfDescTable = lan_world::descriptors.data();
  G_asNICInfo = lan_world::nics;
  G_asLANIPCfgInfo = lan_world::ipConfig.data();
  ASSERT_EQ(CreateSessEventAndSemaphore(), 0u);
  std::thread([] { SessEventHandlerTask(0); }).detach();
  ASSERT_EQ(RMCPInit(), 0u);
  ASSERT_EQ(IPMISessionCtrlInit(), 0u);
  ASSERT_EQ(PayloadMgrInit(), 0u);
  ASSERT_EQ(IPMISessionCtrlCreateService(kChannelMain, 0, 0, NewTableMemory()), 0u);
  ASSERT_EQ(IPMISessionCtrlSetChannelTraffic(kChannelMain, 1), 0u);
  ASSERT_EQ(IPMISessionCtrlSetChannelAccess(kChannelMain, lan_world::kAccessAlways, lan_world::kLimitAdmin), 0u);
}

Console::Console(bool v6) : v6_(v6) {
  fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (v6) {
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    return;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(kLoopbackIPv4);
  bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}
Console::~Console() {
  if (fd_ >= 0) close(fd_);
}
void Console::SendTo(uint16_t port, const std::vector<uint8_t>& datagram) const {
  if (v6_) {
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    to6.sin6_port = htons(port);
    to6.sin6_addr = in6addr_loopback;
    sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to6), sizeof to6);
    return;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(kLoopbackIPv4);
  sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
std::optional<std::vector<uint8_t>> Console::Receive(std::chrono::milliseconds limit) const {
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<uint8_t> bytes(1024);
  const ssize_t got = recv(fd_, bytes.data(), bytes.size(), 0);
  if (got < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}
std::vector<std::vector<uint8_t>> Console::RepliesTo(uint16_t port, const std::vector<uint8_t>& datagram) const {
  constexpr uint8_t kBarrierTag = 0x5B;
  constexpr size_t kPongBytes = 28;
  constexpr size_t kPongTagAt = 9;
  SendTo(port, datagram);
  SendTo(port, AsfPing(kBarrierTag));
  std::vector<std::vector<uint8_t>> replies;
  while (auto reply = Receive(kBarrierWait)) {
    if (reply->size() == kPongBytes && (*reply)[kPongTagAt] == kBarrierTag) return replies;
    replies.push_back(*reply);
  }
  ADD_FAILURE() << "no barrier pong";
  return replies;
}
uint16_t Console::Port() const {
  sockaddr_in6 local{};  // the port sits at the same place in both families
  socklen_t size = sizeof local;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
  return ntohs(local.sin6_port);
}

void ResetSlots(SessionTable& table) {
  _lx_SemaphoreGet(&table.semaphore, kLxWaitForever);
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    _lx_TimerDeactivate(&table.slots[k].timer);
    _lx_TimerDeactivate(&SetupSlot(table, k).timer);
    for (SessionSlot* slot : {&table.slots[k], &SetupSlot(table, k)}) {
      slot->type = kSlotTypeFree;
      slot->state = kSlotStateFree;
      slot->expired.store(0);
      slot->userIndex = kNoUser;
    }
  }
  table.activeCount = 0;
  _lx_SemaphorePut(&table.semaphore);
}

void MakeActiveV20(SessionTable& table, uint8_t k, uint8_t counter) {
  SessionSlot& slot = table.slots[k];
  slot.type = kSlotTypeV20;
  slot.state = kSlotStateActive;
  slot.sessionId = {k, counter, table.deviceByte, table.channelId};
  std::memset(slot.key, 0xA5, sizeof slot.key);
  std::memset(slot.v20.sik, 0x5A, sizeof slot.v20.sik);
  slot.lastActivity = IPMISessionCtrlMonotonicSeconds();
  IPMISessionCtrlRecountActive(table);
}
