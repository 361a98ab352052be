// Get Session Info over the LAN session tables: the N-th active session, the session of a handle, or the
// session of an ID; read without the table semaphores, as every table is only ever published whole.
#include <cstring>
#include <optional>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "ipmistack/command.h"
#include "network/lan_channels.h"
#include "network/net_layer.h"
#include "serial/single_session.h"
#include "session/session_access.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kFirstNthIndex = 1;
constexpr uint8_t kLastNthIndex = 253;
constexpr uint8_t kRmcpPlusChannelBit = 0x10;
constexpr uint8_t kIdSlotByte = 0;
constexpr uint8_t kIdChannelByte = 3;
constexpr uint8_t kIPv4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr uint8_t kUnknownMac = 0xFF;

struct Located {
  uint8_t channelId;
  uint8_t slot;
};

std::optional<Located> NthActiveSession(uint8_t n) {
  uint8_t seen = 0;
  for (uint8_t channel = 0; channel < kMaxSessionChannels; ++channel) {
    const SessionTable* table = SessionTableOf(channel);
    if (table == nullptr || table->activeCount == 0) continue;
    for (uint8_t k = 0; k < kActiveSlots; ++k) {
      if (table->slots[k].state != kSlotStateActive) continue;
      if (++seen == n) return Located{channel, k};
    }
  }
  return std::nullopt;
}

bool HoldsId(const SessionSlot& slot, const uint8_t id[4]) {
  const uint8_t own[4] = {slot.sessionId.slotIndex, slot.sessionId.counter, slot.sessionId.deviceByte,
                          slot.sessionId.channelId};
  return slot.type != kSlotTypeFree && std::memcmp(own, id, sizeof own) == 0;
}

// The bytes of the ID are checked against the table's bounds before any of them indexes it; an ID that names
// no LAN slot (a serial single session's, slot byte FFh) simply finds nothing here.
std::optional<Located> SessionById(const uint8_t id[4]) {
  const uint8_t channel = id[kIdChannelByte];
  const SessionTable* table = SessionTableOf(channel);
  if (channel >= kMaxSessionChannels || table == nullptr) return std::nullopt;
  const uint8_t slot = id[kIdSlotByte];
  if (slot < kActiveSlots && HoldsId(table->slots[slot], id)) return Located{channel, slot};
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    if (table->slots[k].type == kSlotTypeV20 && HoldsId(table->slots[k], id)) return Located{channel, k};
  }
  return std::nullopt;
}

std::optional<Located> FindSession(uint8_t channelId, const SessInfoRequest& request) {
  const uint8_t index = request.sessionIndex;
  if (index >= kFirstNthIndex && index <= kLastNthIndex) return NthActiveSession(index);
  if (index == kSessInfoById) return SessionById(request.selector);
  // Index 0 (own session) and FEh name a handle.
  (void)channelId;
  const uint8_t handle = request.selector[0];
  return Located{ChannelHandleToChannelID(handle), ChannelHandleSessionSlot(handle)};
}

// The remote console's address as Get Session Info reports it: IPv4 most significant byte first with its MAC;
// an IPv4-mapped IPv6 address likewise; any other IPv6 address by its first four bytes reversed, no MAC.
void FillAddress(const SessionTable& table, const UDPPeerAddress& peer, SessInfoResponse& response) {
  uint32_t ipv4 = 0;
  bool isIPv4 = false;
  if (peer.family == kPeerFamilyIPv4) {
    ipv4 = UDPPeerIPv4(peer);
    isIPv4 = true;
  } else if (std::memcmp(peer.address, kIPv4MappedPrefix, sizeof kIPv4MappedPrefix) == 0) {
    ipv4 = static_cast<uint32_t>(peer.address[12]) << 24 | static_cast<uint32_t>(peer.address[13]) << 16 |
           static_cast<uint32_t>(peer.address[14]) << 8 | peer.address[15];
    isIPv4 = true;
  }
  if (!isIPv4) {
    for (int i = 0; i < 4; ++i) response.ipAddress[i] = peer.address[3 - i];
    std::memset(response.macAddress, kUnknownMac, sizeof response.macAddress);
    return;
  }
  for (int i = 0; i < 4; ++i) response.ipAddress[i] = static_cast<uint8_t>(ipv4 >> (24 - 8 * i));
  // The console has just spoken to the channel, so the kernel's neighbour cache of its interface knows it.
  if (table.rmcp.interfaceName[0] != '\0') {
    GetMACFromARPEntry(table.rmcp.interfaceName, HtoNL(ipv4), response.macAddress);
  }
}

}  // namespace

uint32_t IPMISessionCtrlGetSessionInfoImp(uint8_t channelId, void* in, void* out) {
  const auto& request = *static_cast<const SessInfoRequest*>(in);
  auto& response = *static_cast<SessInfoResponse*>(out);
  response = SessInfoResponse{};
  IPMISessionCtrlGetCommonSessInfo(&response.possibleSessions, &response.activeSessions);

  const std::optional<Located> where = FindSession(channelId, request);
  if (!where || where->channelId >= kMaxSessionChannels || where->slot >= kActiveSlots) return kDataAccessHandled;
  const SessionTable* table = SessionTableOf(where->channelId);
  if (table == nullptr) return kDataAccessHandled;
  const SessionSlot& slot = table->slots[where->slot];
  if (slot.state != kSlotStateActive) return kDataAccessHandled;

  response.sessionHandle = static_cast<uint8_t>(where->slot + 16 * where->channelId);
  response.found = 1;
  response.userId = static_cast<uint8_t>(slot.userIndex + 1);
  response.privilege = slot.privilege;
  response.channelByte = ChannelIDToChannelNum(where->channelId);
  if (slot.type == kSlotTypeV20) response.channelByte |= kRmcpPlusChannelBit;
  response.sessionDataLength = kSessInfoDataBytes;
  response.port[0] = static_cast<uint8_t>(slot.peer.port);
  response.port[1] = static_cast<uint8_t>(slot.peer.port >> 8);
  FillAddress(*table, slot.peer, response);
  return kDataAccessHandled;
}

// A LAN session found answers; otherwise the serial single sessions are searched. Both add their counts.
uint32_t IPMISessionCtrlGetSessionInfo(uint8_t channelId, void* in, void* out) {
  const uint32_t result = IPMISessionCtrlGetSessionInfoImp(channelId, in, out);
  auto& response = *static_cast<SessInfoResponse*>(out);
  if (response.found != 0) {
    SingleSessAddCommonSessInfo(response);
  } else {
    SingleSessGetSessInfo(*static_cast<const SessInfoRequest*>(in), response);
  }
  return result;
}
